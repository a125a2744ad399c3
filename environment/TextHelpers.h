// Text helpers. Comparisons are exact and case-sensitive; UpperChar1252 is the
// one letter-case rule of the tables' text.
#pragma once

#include <string>
#include <string_view>

#include "platform/Upper1252.h"

// Before / after the first occurrence of the separator; the whole text when
// it does not occur (the ...OrEmpty forms give an empty text then).
std::string TextBefore(const std::string& text, const std::string& separator);
std::string TextBeforeOrEmpty(const std::string& text, const std::string& separator);
std::string TextAfter(const std::string& text, const std::string& separator);
std::string TextAfterOrEmpty(const std::string& text, const std::string& separator);

// The text without any character of the set.
std::string RemoveChars(const std::string& text, std::string_view set);

// Every occurrence of the pattern replaced, left to right; inserted text is
// never rescanned. An empty pattern leaves the source as it is.
std::string ReplaceAllText(const std::string& replacement, const std::string& pattern,
                           const std::string& source);

// A control character: a byte below the blank, or DEL.
constexpr bool IsControlChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
}

// The text with every control character replaced by a blank.
std::string BlankControlChars(std::string text);

// The text with `c` appended unless it already ends with it.
std::string EnsureEndsWith(const std::string& text, char c);

// Windows-1252 upper case of one byte (see platform/Upper1252.h).
using platform::UpperChar1252;

// The text with every byte from `from` on upper-cased by UpperChar1252.
std::string UpperText1252(std::string text, std::string::size_type from = 0);
