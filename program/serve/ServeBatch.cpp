#include "ServeBatch.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "DateUtils.h"
#include "TextHelpers.h"
#include "platform/Paths.h"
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

TBatchReader::TBatchReader(std::shared_ptr<std::FILE> body, uint64_t begin, uint64_t end,
                           bool first)
    : m_body(std::move(body)), m_first(first), m_at(begin), m_end(end) {
    if (fseeko(m_body.get(), static_cast<off_t>(begin), SEEK_SET) != 0)
        throw EServeBatch("cannot read the batch's body");
}

bool TBatchReader::Next(TBatchLine& entry) {
    // The lines were measured before (FirstLongBatchLine), so the buffer
    // stays within a line's bound; a NUL read from the file is kept.
    char* raw = nullptr;
    size_t capacity = 0;
    const std::unique_ptr<char*, void (*)(char**)> owned(&raw, [](char** p) { std::free(*p); });
    for (ssize_t got;;) {
        if (m_end && m_at >= *m_end) return false;
        if ((got = getline(&raw, &capacity, m_body.get())) < 0) return false;
        m_at += static_cast<uint64_t>(got);
        const bool first = m_first;
        m_first = false;
        if (ParseBatchLine(std::string(raw, static_cast<size_t>(got)), first, entry)) return true;
    }
}

// ---- Parts over helper processes ----------------------------------------------------

namespace {

// A body below this is looked up by the worker alone.
constexpr uint64_t kPartedBatchBytes = 256 * 1024;
// Answers are written and handed on in pieces of about this size.
constexpr size_t kAnswerPieceBytes = 64 * 1024;

// The start of the line that holds byte `at` or starts after it: the file's
// end when no line starts there.
uint64_t LineStartFrom(int fd, uint64_t at, uint64_t size) {
    if (at == 0) return 0;
    char block[4096];
    // A line starts at `at` when the byte before it ends one.
    for (uint64_t from = at - 1; from < size;) {
        const ssize_t got = pread(fd, block, sizeof block, static_cast<off_t>(from));
        if (got <= 0) return size;
        for (ssize_t i = 0; i < got; ++i)
            if (block[i] == '\n') return from + static_cast<uint64_t>(i) + 1;
        from += static_cast<uint64_t>(got);
    }
    return size;
}

// In a helper: closes the worker's sockets and pipes but the standard
// streams (its clients' and listening sockets, its line to the
// supervisor), so that a connection the worker closes while the helper
// runs is closed indeed.
void CloseWorkersChannels() {
    DIR* fds = opendir("/proc/self/fd");
    if (fds == nullptr) return;
    std::vector<int> found;
    while (const dirent* entry = readdir(fds)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // The standard streams stay (the engine may report on stderr).
        if (*end == '\0' && end != entry->d_name && fd > 2 && fd != dirfd(fds))
            found.push_back(static_cast<int>(fd));
    }
    closedir(fds);
    for (const int fd : found) {
        struct stat st {};
        if (fstat(fd, &st) == 0 && (S_ISSOCK(st.st_mode) || S_ISFIFO(st.st_mode))) close(fd);
    }
}

bool WriteAll(int fd, const std::string& text) {
    for (size_t put = 0; put < text.size();) {
        const ssize_t n = write(fd, text.data() + put, text.size() - put);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        put += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

size_t BatchParts(uint64_t bytes, unsigned cores) {
    if (bytes < kPartedBatchBytes || cores < 2) return 1;
    return std::min<size_t>(cores, 16);
}

TBatchParts::TBatchParts(std::shared_ptr<std::FILE> body, size_t parts, TLineAnswer answer)
    : m_body(std::move(body)), m_answer(std::move(answer)) {
    const int fd = fileno(m_body.get());
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) throw EServeBatch("cannot read the batch's body");
    const auto size = static_cast<uint64_t>(st.st_size);
    parts = std::max<size_t>(parts, 1);
    uint64_t begin = 0;
    for (size_t i = 0; i < parts; ++i) {
        const uint64_t end = i + 1 == parts
                                 ? size
                                 : std::max(begin, LineStartFrom(fd, size * (i + 1) / parts, size));
        if (end > begin || i == 0) m_parts.push_back(TPart{begin, end});
        begin = end;
    }
    m_parts.front().Here = true;
    for (size_t i = 1; i < m_parts.size(); ++i) StartHelper(m_parts[i]);
}

TBatchParts::~TBatchParts() {
    for (TPart& part : m_parts) Drop(part);
}

void TBatchParts::Drop(TPart& part) {
    if (part.Helper > 0) {
        kill(part.Helper, SIGKILL);
        while (waitpid(part.Helper, nullptr, 0) < 0 && errno == EINTR) {
        }
        part.Helper = -1;
    }
    if (part.Answers >= 0) close(part.Answers);
    part.Answers = -1;
}

void TBatchParts::StartHelper(TPart& part) {
    std::string name = platform::TempFolder() + "yarvel-serve-batch.XXXXXX";
    part.Answers = mkostemp(name.data(), O_CLOEXEC);
    if (part.Answers < 0) {
        part.Here = true;
        return;
    }
    unlink(name.c_str());
    const pid_t parent = getpid();
    const int bodyFd = fileno(m_body.get());
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        Drop(part);
        part.Here = true;
        return;
    }
    if (pid > 0) {
        part.Helper = pid;
        return;
    }
    // The helper: nothing of the worker's own (its connections, its event
    // loop, its destructors) is touched, and it leaves with _exit.
    int status = 1;
    try {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        CloseWorkersChannels();
        if (getppid() == parent) {
            // A reading place of its own: the worker's stays where it is.
            const std::string self = "/proc/self/fd/" + std::to_string(bodyFd);
            std::FILE* own = std::fopen(self.c_str(), "rb");
            if (own != nullptr) {
                TBatchReader reader(std::shared_ptr<std::FILE>(own, std::fclose), part.Begin,
                                    part.End, false);
                std::string out;
                TBatchLine line;
                bool written = true;
                while (written && reader.Next(line)) {
                    m_answer(line, out);
                    if (out.size() >= kAnswerPieceBytes) {
                        written = WriteAll(part.Answers, out);
                        out.clear();
                    }
                }
                if (written && WriteAll(part.Answers, out)) status = 0;
            }
        }
    } catch (...) {
        status = 1;
    }
    _exit(status);
}

bool TBatchParts::Next(std::string& out) {
    while (m_current < m_parts.size()) {
        TPart& part = m_parts[m_current];
        if (part.Here) {
            if (!m_reader)
                m_reader =
                    std::make_unique<TBatchReader>(m_body, part.Begin, part.End, m_current == 0);
            TBatchLine line;
            while (out.size() < kAnswerPieceBytes && m_reader->Next(line)) m_answer(line, out);
            if (out.size() >= kAnswerPieceBytes) return true;
            m_reader.reset();
            ++m_current;
            continue;
        }
        if (part.Helper > 0) {
            int status = 0;
            pid_t got;
            while ((got = waitpid(part.Helper, &status, 0)) < 0 && errno == EINTR) {
            }
            part.Helper = -1;
            if (got < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                // Its answers are not whole: the part is looked up here.
                Drop(part);
                part.Here = true;
                continue;
            }
        }
        char piece[kAnswerPieceBytes];
        const ssize_t got =
            pread(part.Answers, piece, sizeof piece, static_cast<off_t>(part.HandedOn));
        if (got < 0) throw EServeBatch("cannot read a batch helper's answers");
        if (got == 0) {
            Drop(part);
            ++m_current;
            continue;
        }
        out.append(piece, static_cast<size_t>(got));
        part.HandedOn += static_cast<uint64_t>(got);
        return true;
    }
    return false;
}
