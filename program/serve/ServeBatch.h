// POST /v1/batch: the lines of a request body as yarvel-lookup --batch reads
// them, looked up one at a time while the answer streams.
//
// A line asks for a lookup unless it is empty or starts with '#': a VIN,
// then optionally a date after a comma, a tab or blanks (yyyy-mm-dd or the
// short date format). A body saved by a Windows editor may start with a
// byte-order mark; carriage returns go with the trimming.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BatchLines.h"
#include "Exception.h"

// A batch whose answers cannot be handed on whole.
class EServeBatch : public Exception {
public:
    using Exception::Exception;
};

// The longest line a batch may hold, line end excluded.
constexpr size_t kMaxBatchLineBytes = 4 * 1024;

// The number (from 1) of the first line longer than kMaxBatchLineBytes, or
// nothing. Reads the file through and rewinds it.
std::optional<size_t> FirstLongBatchLine(std::FILE* body);

// Reads the lines that ask for a lookup, one at a time, from a file whose
// lines are all within kMaxBatchLineBytes: the whole file, or the lines that
// start in [begin, end) of it (begin at a line's start; `first` when that is
// the file's first line, which may carry a byte-order mark).
class TBatchReader {
public:
    explicit TBatchReader(std::shared_ptr<std::FILE> body) : m_body(std::move(body)) {}
    TBatchReader(std::shared_ptr<std::FILE> body, uint64_t begin, uint64_t end, bool first);
    // The next line that asks for a lookup; false at the end.
    bool Next(TBatchLine& line);

private:
    std::shared_ptr<std::FILE> m_body;
    bool m_first = true;
    uint64_t m_at = 0;  // where the next line starts
    std::optional<uint64_t> m_end;
};

// A long batch shared with helper processes. The body is cut at line
// starts into parts, one a process; a helper is a copy of this process
// (forked, its engine session with it) that looks its part up into an
// unlinked file of its own and ends, and dies with this process. This
// process looks the first part up itself while the answers stream, then
// hands on each helper's answers in turn, waiting for the helper to end
// (a wait of about nothing: its part is no longer than the first). A helper
// that could not start or did not end well has its part looked up here
// instead, so the answers never depend on one. Memory stays one piece of
// answers; the helpers' answers wait on disk.
class TBatchParts {
public:
    // Appends a line's answer (its JSON object and a line end) to `out`.
    using TLineAnswer = std::function<void(const TBatchLine& line, std::string& out)>;
    // `body`: the whole request body, rewound; `parts` of at least 1.
    TBatchParts(std::shared_ptr<std::FILE> body, size_t parts, TLineAnswer answer);
    // Stops and waits for the helpers still running; removes their files.
    ~TBatchParts();
    TBatchParts(const TBatchParts&) = delete;
    TBatchParts& operator=(const TBatchParts&) = delete;

    // Appends the next piece of answers, in input order, to `out`; false
    // when nothing follows what it appended. Throws EServeBatch when a
    // helper's answers cannot be read once some were handed on.
    bool Next(std::string& out);

private:
    struct TPart {
        uint64_t Begin = 0, End = 0;
        pid_t Helper = -1;  // running, not yet waited for
        int Answers = -1;   // the helper's file of answers
        uint64_t HandedOn = 0;
        bool Here = false;  // looked up by this process
    };
    void StartHelper(TPart& part);
    void Drop(TPart& part);

    std::shared_ptr<std::FILE> m_body;
    TLineAnswer m_answer;
    std::vector<TPart> m_parts;
    size_t m_current = 0;
    std::unique_ptr<TBatchReader> m_reader;
};

// How many parts a body of `bytes` is cut into for `cores` processors: one
// below a few hundred KiB, where starting helpers costs more than it saves.
size_t BatchParts(uint64_t bytes, unsigned cores);
