/*
 * Builds the file under a temporary name beside the target and renames it over the target in
 * Commit, so the target changes only as a whole file. Write gathers bytes in a buffer that starts
 * at m_flushed, the count already on disk; WriteAt can patch earlier bytes on disk or in the
 * buffer. Live temporary paths sit in fixed slots, and the handler that InstallTempCleanup sets
 * for SIGINT, SIGTERM and SIGHUP unlinks them. Discard, which the destructor also runs, drops the
 * temporary unless Commit has renamed it.
 */
#include "FileOut.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <set>

#include "WriteError.h"

namespace {

// Write gathers up to this many bytes before it writes them; a single write of at least this size
// goes past the buffer.
constexpr std::size_t kBufferSize = 1 << 20;

// Temporaries alive right now, kept in plain arrays so that the signal
// handler can read them without allocating.
constexpr int kSlots = 16;
constexpr std::size_t kPathMax = 4096;
char g_tempPaths[kSlots][kPathMax];
volatile std::sig_atomic_t g_slotUsed[kSlots];

// Returns the slot index, or -1 when the path is too long or all 16 slots are taken; that
// temporary is then not removed on a signal. The path is copied before the flag is set, so the
// handler never sees a used slot without its path.
int ClaimSlot(const std::string& path) {
    if (path.size() >= kPathMax) return -1;
    for (int i = 0; i < kSlots; ++i) {
        if (!g_slotUsed[i]) {
            std::memcpy(g_tempPaths[i], path.c_str(), path.size() + 1);
            g_slotUsed[i] = 1;
            return i;
        }
    }
    return -1;
}

void ReleaseSlot(int slot) {
    if (slot >= 0) g_slotUsed[slot] = 0;
}

// Unlinks every temporary still listed, then restores the default action and raises the signal
// again, so the process ends as that signal would have ended it.
void RemoveTempsAndDie(int sig) {
    for (int i = 0; i < kSlots; ++i) {
        if (g_slotUsed[i]) unlink(g_tempPaths[i]);
    }
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

std::string SystemError(const char* what, const std::string& path) {
    return std::string(what) + " '" + path + "': " + std::strerror(errno);
}

// Mode of the file being replaced, or what a new file would get.
mode_t TargetMode(const std::string& finalPath) {
    struct stat st;
    if (stat(finalPath.c_str(), &st) == 0) return st.st_mode & 07777;
    // umask can be read only by setting it, so it is set to 0 and put straight back; a mask of 022
    // gives 0644.
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// "<target>.tmp<pid>.<6 characters>": the pid of a writer that is gone.
pid_t DeadWriter(const std::string& name) {
    const auto mark = name.rfind(".tmp");
    if (mark == std::string::npos) return 0;
    const auto dot = name.find('.', mark + 4);
    // Refuses an empty pid part, and any name that does not end in exactly six characters after
    // the dot, the length of mkstemp's XXXXXX.
    if (dot == std::string::npos || dot == mark + 4 || name.size() != dot + 7) return 0;
    pid_t pid = 0;
    for (std::size_t i = mark + 4; i < dot; ++i) {
        // The size check stops the pid before it can overflow; "t.dbf.tmp4211.aB3xYz" gives 4211.
        if (name[i] < '0' || name[i] > '9' || pid > 99999999) return 0;
        pid = pid * 10 + (name[i] - '0');
    }
    if (pid <= 0 || pid == getpid()) return 0;
    // ESRCH from the null signal means there is no such process; a live process that cannot be
    // signalled gives EPERM and keeps its temporary.
    return kill(pid, 0) != 0 && errno == ESRCH ? pid : 0;
}

}  // namespace

void RemoveStaleTemporaries(const std::string& folder) {
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return;
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (DeadWriter(name) != 0) unlink((folder.empty() ? name : folder + "/" + name).c_str());
    }
    closedir(dir);
}

namespace {

void SweepOnce(const std::string& finalPath) {
    // Folders already swept in this process, with "" standing for the current directory; only the
    // first writer into a folder sweeps it.
    static std::set<std::string> swept;
    const auto slash = finalPath.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : finalPath.substr(0, slash);
    if (swept.insert(folder).second) RemoveStaleTemporaries(folder);
}

}  // namespace

TFileOut::TFileOut(std::string finalPath) : m_finalPath(std::move(finalPath)) {
    SweepOnce(m_finalPath);
    // The pid in the name is what lets DeadWriter tell a later run's leftovers apart.
    std::string pattern = m_finalPath + ".tmp" + std::to_string(getpid()) + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    m_fd = mkstemp(name.data());
    if (m_fd < 0) throw EXbaseWrite(SystemError("Cannot create a file beside", m_finalPath));
    m_tempPath = name.data();
    m_slot = ClaimSlot(m_tempPath);
    fchmod(m_fd, TargetMode(m_finalPath));
    m_buffer.reserve(kBufferSize);
}

TFileOut::~TFileOut() {
    Discard();
}

void TFileOut::Discard() noexcept {
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
    if (!m_tempPath.empty()) {
        unlink(m_tempPath.c_str());
        m_tempPath.clear();
    }
    ReleaseSlot(m_slot);
    m_slot = -1;
}

void TFileOut::PutAll(const std::uint8_t* bytes, std::size_t size, std::uint64_t offset) {
    while (size > 0) {
        ssize_t n = pwrite(m_fd, bytes, size, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw EXbaseWrite(SystemError("Cannot write", m_tempPath));
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
}

void TFileOut::CheckOpen() const {
    if (m_fd < 0) throw EXbaseWrite("Write to a closed file '" + m_finalPath + "'");
}

void TFileOut::Write(const void* data, std::size_t size) {
    CheckOpen();
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // Flushing first keeps the bytes in order: a write of kBufferSize or more reaches disk
    // directly only once the buffer is empty.
    if (m_buffer.size() + size > kBufferSize) Flush();
    if (size >= kBufferSize) {
        PutAll(bytes, size, m_flushed);
        m_flushed += size;
        return;
    }
    m_buffer.insert(m_buffer.end(), bytes, bytes + size);
}

void TFileOut::WriteAt(std::uint64_t offset, const void* data, std::size_t size) {
    CheckOpen();
    if (offset + size > Size()) throw EXbaseWrite("Write past the end of '" + m_tempPath + "'");
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // The part that lies before the buffer goes to disk, the rest into the buffer.
    if (offset < m_flushed) {
        std::size_t chunk =
            static_cast<std::size_t>(std::min<std::uint64_t>(size, m_flushed - offset));
        PutAll(bytes, chunk, offset);
        bytes += chunk;
        size -= chunk;
        offset += chunk;
    }
    // For example, with m_flushed 100, WriteAt(90, 20 bytes) writes 10 bytes to disk at 90 and
    // copies the other 10 to buffer index 0.
    if (size > 0) std::memcpy(m_buffer.data() + (offset - m_flushed), bytes, size);
}

void TFileOut::Flush() {
    CheckOpen();
    PutAll(m_buffer.data(), m_buffer.size(), m_flushed);
    m_flushed += m_buffer.size();
    m_buffer.clear();
}

void TFileOut::Commit() {
    Flush();
    if (fsync(m_fd) != 0) throw EXbaseWrite(SystemError("Cannot write", m_tempPath));
    // The descriptor is marked closed before close, so Discard never closes it a second time, even
    // when close fails.
    int fd = m_fd;
    m_fd = -1;
    if (close(fd) != 0) throw EXbaseWrite(SystemError("Cannot write", m_tempPath));
    // fsync has already put the data on disk, so the target name only ever shows a complete file;
    // on failure m_tempPath stays for Discard to remove.
    if (rename(m_tempPath.c_str(), m_finalPath.c_str()) != 0)
        throw EXbaseWrite(SystemError("Cannot replace", m_finalPath));
    m_tempPath.clear();
    ReleaseSlot(m_slot);
    m_slot = -1;
}

void InstallTempCleanup() {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, RemoveTempsAndDie);
}
