/*
 * Provides text helpers for splitting around the first separator, removing characters, replacing
 * all matches, and normalising case and control characters. Each function returns a new string and
 * leaves its input unchanged.
 */
#include "TextHelpers.h"

namespace {

// An empty separator "occurs" at position 0, as a plain substring search finds it.
std::string::size_type Find(const std::string& text, const std::string& separator) {
    return text.find(separator);
}

}  // namespace

std::string TextBefore(const std::string& text, const std::string& separator) {
    const auto pos = Find(text, separator);
    // For example, TextBefore("a=b=c", "=") gives "a", while an empty separator gives an empty
    // text.
    return pos == std::string::npos ? text : text.substr(0, pos);
}

std::string TextBeforeOrEmpty(const std::string& text, const std::string& separator) {
    const auto pos = Find(text, separator);
    return pos == std::string::npos ? std::string() : text.substr(0, pos);
}

std::string TextAfter(const std::string& text, const std::string& separator) {
    const auto pos = Find(text, separator);
    // For example, TextAfter("a=b=c", "=") gives "b=c", while an empty separator gives the whole
    // text.
    return pos == std::string::npos ? text : text.substr(pos + separator.size());
}

std::string TextAfterOrEmpty(const std::string& text, const std::string& separator) {
    const auto pos = Find(text, separator);
    return pos == std::string::npos ? std::string() : text.substr(pos + separator.size());
}

std::string RemoveChars(const std::string& text, std::string_view set) {
    // An empty set returns an unchanged copy.
    if (set.empty()) return text;
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (set.find(c) == std::string_view::npos) out += c;
    return out;
}

std::string ReplaceAllText(const std::string& replacement, const std::string& pattern,
                           const std::string& source) {
    // An empty pattern would match at every position, so the source is returned as it is.
    if (pattern.empty()) return source;
    std::string out;
    std::string::size_type start = 0;
    // Each search resumes after the previous match, so overlapping matches are skipped. For
    // example, "aaa" with pattern "aa" and replacement "b" gives "ba".
    for (auto pos = source.find(pattern); pos != std::string::npos;
         pos = source.find(pattern, start)) {
        out.append(source, start, pos - start);
        out += replacement;
        start = pos + pattern.size();
    }
    // Appends whatever follows the last match, or the whole source when nothing matched.
    out.append(source, start, std::string::npos);
    return out;
}

std::string EnsureEndsWith(const std::string& text, char c) {
    // Empty text gets c, so "" becomes "c".
    if (!text.empty() && text.back() == c) return text;
    return text + c;
}

std::string UpperText1252(std::string text, std::string::size_type from) {
    // A from beyond the end of the text leaves it unchanged.
    for (auto i = from; i < text.size(); ++i)
        text[i] = static_cast<char>(UpperChar1252(static_cast<unsigned char>(text[i])));
    return text;
}

std::string BlankControlChars(std::string text) {
    // The length is unchanged because each control byte is swapped for one blank.
    for (char& c : text)
        if (IsControlChar(c)) c = ' ';
    return text;
}
