#pragma once
// JSON values written as text in the model tests.
#include <cpprest/json.h>

inline web::json::value json(const char* text)
{
    return web::json::value::parse(utility::conversions::to_string_t(text));
}
