#pragma once

#include <QLatin1String>

#include <cstddef>

// A QLatin1String constant: its constructor from a bare pointer measures the
// text with strlen, which not every compiler evaluates at compile time.
constexpr QLatin1String operator""_latin1(const char *text, std::size_t size)
{
    return QLatin1String(text, int(size));
}
