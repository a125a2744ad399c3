/*
 * Splits a batch line into its VIN and date text, and reads a batch date, trying yyyy-M-d before
 * the short date format.
 */
#include "BatchLines.h"

#include "DateUtils.h"
#include "TextHelpers.h"
#include "platform/Services.h"
#include "platform/Text.h"
#include "platform/TextCodec.h"

bool ParseBatchLine(std::string text, bool first, TBatchLine& entry) {
    // rfind at 0 is a starts-with test; the byte-order mark is dropped only on the first line.
    if (first && text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    const std::string line = platform::TrimBlanks(text);
    if (line.empty() || line[0] == '#') return false;
    // Cuts at the first blank, tab or comma. For "1ABC , 2024-01-05" the VIN is "1ABC" and the
    // rest trims to ", 2024-01-05", whose leading comma is dropped below.
    const auto cut = line.find_first_of(" \t,");
    entry.Vin = UpperText1252(platform::Utf8ToAnsi(line.substr(0, cut)));
    entry.DateText = cut == std::string::npos ? "" : platform::TrimBlanks(line.substr(cut + 1));
    if (!entry.DateText.empty() && entry.DateText[0] == ',')
        entry.DateText = platform::TrimBlanks(entry.DateText.substr(1));
    return true;
}

std::optional<double> ReadBatchDate(const std::string& text) {
    const std::string t = platform::TrimBlanks(text);
    // The ISO form is tried only for text made of digits and dashes, at least 8 long with a dash
    // at index 4, such as "2024-1-5"; if that parse fails, the short format gets its turn.
    if (t.size() >= 8 && t[4] == '-' && t.find_first_not_of("0123456789-") == std::string::npos) {
        if (const auto d = ParseDateText(t, "yyyy-M-d")) return d;
    }
    return ParseDateText(t, platform::ShortDateFormat());
}
