// POST /v1/batch: the lines of a request body as yarvel-lookup --batch reads
// them, looked up one at a time while the answer streams.
//
// A line asks for a lookup unless it is empty or starts with '#': a VIN,
// then optionally a date after a comma, a tab or blanks (yyyy-mm-dd or the
// short date format). A body saved by a Windows editor may start with a
// byte-order mark; carriage returns go with the trimming.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "BatchLines.h"

// The longest line a batch may hold, line end excluded.
constexpr size_t kMaxBatchLineBytes = 4 * 1024;

// The number (from 1) of the first line longer than kMaxBatchLineBytes, or
// nothing. Reads the file through and rewinds it.
std::optional<size_t> FirstLongBatchLine(std::FILE* body);

// Reads the lines that ask for a lookup, one at a time, from a rewound file
// whose lines are all within kMaxBatchLineBytes.
class TBatchReader {
public:
    explicit TBatchReader(std::shared_ptr<std::FILE> body) : m_body(std::move(body)) {}
    // The next line that asks for a lookup; false at the end.
    bool Next(TBatchLine& line);

private:
    std::shared_ptr<std::FILE> m_body;
    bool m_first = true;
};
