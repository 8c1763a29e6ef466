#pragma once
// Reading a line of the log file: "HH:MM:SS:<ms> T:<thread> <tag and text>".
#include <cctype>
#include <string>

namespace logline {

struct Line {
    std::string time;   // HH:MM:SS
    std::string millis; // decimal digits
    std::string thread; // decimal digits
    std::string rest;   // tag and text
};

inline bool Digits(const std::string& s, size_t from, size_t count)
{
    if (from + count > s.size())
        return false;
    for (size_t i = from; i < from + count; ++i)
        if (!std::isdigit(static_cast<unsigned char>(s[i])))
            return false;
    return true;
}

// False when `text` is not a log line.
inline bool Parse(const std::string& text, Line* line)
{
    if (!(Digits(text, 0, 2) && text.size() > 9 && text[2] == ':' && Digits(text, 3, 2) &&
          text[5] == ':' && Digits(text, 6, 2) && text[8] == ':'))
        return false;
    size_t pos = 9, start = pos;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])))
        ++pos;
    if (pos == start || text.compare(pos, 3, " T:") != 0)
        return false;
    line->time = text.substr(0, 8);
    line->millis = text.substr(start, pos - start);
    pos += 3;
    start = pos;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])))
        ++pos;
    if (pos == start || pos >= text.size() || text[pos] != ' ')
        return false;
    line->thread = text.substr(start, pos - start);
    line->rest = text.substr(pos + 1);
    return true;
}

} // namespace logline
