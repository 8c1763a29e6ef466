#pragma once
// The program's exception for a failure that carries a message for the user.
#include <exception>
#include <string>
#include <utility>

class msg_exception : public std::exception
{
public:
    // `message` is UTF-8 text.
    explicit msg_exception(std::string message) : m_message(std::move(message)) {}

    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};
