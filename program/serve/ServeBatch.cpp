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
        const bool first = m_first;
        m_first = false;
        if (ParseBatchLine(std::string(raw, static_cast<size_t>(got)), first, entry)) return true;
    }
    return false;
}
