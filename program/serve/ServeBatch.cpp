#include "ServeBatch.h"

#include <stdio.h>

#include <cstdlib>

#include "DateUtils.h"
#include "TextHelpers.h"
#include "platform/Services.h"
#include "platform/Text.h"
#include "platform/TextCodec.h"

std::optional<size_t> FirstLongBatchLine(std::FILE* body) {
    std::optional<size_t> found;
    size_t line = 1, length = 0;
    char block[64 * 1024];
    for (size_t got; !found && (got = std::fread(block, 1, sizeof block, body)) > 0;) {
        for (size_t i = 0; i < got; ++i) {
            if (block[i] == '\n') {
                ++line;
                length = 0;
            } else if (++length > kMaxBatchLineBytes) {
                found = line;
                break;
            }
        }
    }
    std::rewind(body);
    return found;
}

bool TBatchReader::Next(TBatchLine& entry) {
    // The lines were measured before (FirstLongBatchLine), so the buffer
    // stays within a line's bound; a NUL read from the file is kept.
    char* raw = nullptr;
    size_t capacity = 0;
    const std::unique_ptr<char*, void (*)(char**)> owned(&raw, [](char** p) { std::free(*p); });
    for (ssize_t got; (got = getline(&raw, &capacity, m_body.get())) >= 0;) {
        std::string text(raw, static_cast<size_t>(got));
        if (!text.empty() && text.back() == '\n') text.pop_back();
        if (m_first && text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
        m_first = false;
        const std::string line = platform::TrimBlanks(text);
        if (line.empty() || line[0] == '#') continue;
        const auto cut = line.find_first_of(" \t,");
        entry.Vin = UpperText1252(platform::Utf8ToAnsi(line.substr(0, cut)));
        entry.DateText = cut == std::string::npos ? "" : platform::TrimBlanks(line.substr(cut + 1));
        if (!entry.DateText.empty() && entry.DateText[0] == ',')
            entry.DateText = platform::TrimBlanks(entry.DateText.substr(1));
        return true;
    }
    return false;
}

std::optional<double> ReadBatchDate(const std::string& text) {
    const std::string t = platform::TrimBlanks(text);
    if (t.size() >= 8 && t[4] == '-' && t.find_first_not_of("0123456789-") == std::string::npos) {
        if (const auto d = ParseDateText(t, "yyyy-M-d")) return d;
    }
    return ParseDateText(t, platform::ShortDateFormat());
}
