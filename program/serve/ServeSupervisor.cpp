/*
 * Runs a fixed number of worker processes forked from this one and keeps them alive, learning of
 * stop, reload and child exits through one signalfd. Run forks every slot, then loops on Pump,
 * which waits up to a second for a signal, turns SIGTERM/SIGINT into m_stop and SIGHUP into
 * m_reload, and reaps every child that ended; Replace then restarts each slot whose pid was
 * reaped. On reload, Reload swaps slots one by one, waiting for each new worker's readiness byte
 * before sending SIGTERM to the old. Spawn is the only place that forks.
 */
#include "ServeSupervisor.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

// Steady-clock seconds, unaffected by changes of the wall clock; only differences of these values
// are used (start times and deadlines).
double Seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool Contains(const std::vector<pid_t>& pids, pid_t pid) {
    return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

}  // namespace

// A count of 0 or less still gives one worker; the signalfd is non-blocking so Pump's read loop
// stops once the queued signals are drained.
TServeSupervisor::TServeSupervisor(int workers, std::function<int(int readyFd)> runWorker)
    : m_count(std::max(1, workers)), m_runWorker(std::move(runWorker)) {
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGTERM, SIGINT, SIGHUP, SIGCHLD}) sigaddset(&set, s);
    m_signals = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (m_signals < 0) throw std::runtime_error(std::string("signalfd: ") + std::strerror(errno));
}

TServeSupervisor::~TServeSupervisor() {
    if (m_signals >= 0) close(m_signals);
}

// The pipe is the readiness channel: the child keeps only the write end, so the parent's read end
// reports a hangup once the child ends. Buffered stdio is flushed first so the child does not
// write the parent's pending output a second time.
pid_t TServeSupervisor::Spawn(int& readyFd) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        close(m_signals);
        // Status 1 when runWorker throws; _exit skips the static destructors and atexit handlers
        // of objects the child inherited from the parent.
        int status = 1;
        try {
            status = m_runWorker(pipeFds[1]);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "yarvel-serve[%d]: %s\n", static_cast<int>(getpid()), e.what());
        }
        std::fflush(nullptr);
        _exit(status);
    }
    // Closing the parent's write end is what lets the read end see a hangup when the child ends;
    // on a failed fork both ends are closed and -1 is answered.
    close(pipeFds[1]);
    if (pid < 0) {
        close(pipeFds[0]);
        return -1;
    }
    readyFd = pipeFds[0];
    return pid;
}

std::vector<pid_t> TServeSupervisor::Pump(int timeoutMs) {
    pollfd fd{m_signals, POLLIN, 0};
    poll(&fd, 1, timeoutMs);
    signalfd_siginfo si;
    // Reads until the non-blocking signalfd runs dry; repeated signals of one kind may arrive
    // merged, which the flags absorb.
    while (read(m_signals, &si, sizeof si) == sizeof si) {
        if (si.ssi_signo == SIGTERM || si.ssi_signo == SIGINT) m_stop = true;
        if (si.ssi_signo == SIGHUP) m_reload = true;
    }
    std::vector<pid_t> ended;
    for (;;) {
        int status = 0;
        // Reaps with WNOHANG until no ended child is left, including old workers that Reload
        // stopped on purpose.
        const pid_t pid = waitpid(-1, &status, WNOHANG);
        if (pid <= 0) break;
        ended.push_back(pid);
        // Exits with status 0 and every end during shutdown are not logged.
        if (!m_stop && (WIFSIGNALED(status) || WEXITSTATUS(status) != 0))
            std::fprintf(stderr, "yarvel-serve: worker %d ended (%s %d)\n", static_cast<int>(pid),
                         WIFSIGNALED(status) ? "signal" : "status",
                         WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
    }
    return ended;
}

// Only a slot whose pid is among the reaped ones is restarted. Example: started at 10.0 s and
// reaped at 10.4 s, it waits in Pump for up to a second (less if a signal arrives) before forking
// again. The readiness pipe is closed unread: a restart does not wait for readiness.
void TServeSupervisor::Replace(size_t slot, const std::vector<pid_t>& ended) {
    if (!Contains(ended, m_children[slot].Pid)) return;
    if (Seconds() - m_children[slot].Started < 1.0) Pump(1000);
    int readyFd = -1;
    m_children[slot].Pid = Spawn(readyFd);
    m_children[slot].Started = Seconds();
    if (readyFd >= 0) close(readyFd);
}

bool TServeSupervisor::Reload() {
    for (size_t slot = 0; slot < m_children.size() && !m_stop; ++slot) {
        int readyFd = -1;
        const pid_t fresh = Spawn(readyFd);
        if (fresh < 0) return false;
        // The new worker first accepts beside the old one ...
        bool ready = false, freshEnded = false;
        const double deadline = Seconds() + 60;
        while (!ready && !freshEnded && !m_stop && Seconds() < deadline) {
            pollfd fds[2] = {{readyFd, POLLIN, 0}, {m_signals, POLLIN, 0}};
            poll(fds, 2, 1000);
            char byte;
            if ((fds[0].revents & POLLIN) && read(readyFd, &byte, 1) == 1) ready = true;
            if (fds[0].revents & POLLHUP) freshEnded = true;
            const std::vector<pid_t> ended = Pump(0);
            freshEnded = freshEnded || Contains(ended, fresh);
            for (size_t other = 0; other < m_children.size(); ++other) Replace(other, ended);
        }
        close(readyFd);
        // On failure the remaining slots keep their old workers and Reload answers false.
        if (!ready) {
            kill(fresh, SIGTERM);
            std::fprintf(stderr, "yarvel-serve: a new worker did not start; reload stopped\n");
            return false;
        }
        // ... then the old one finishes what it has and goes.
        const pid_t old = m_children[slot].Pid;
        // The slot takes the new pid before SIGTERM goes out, so the old worker's end is not
        // mistaken by Replace for a crash to restart.
        m_children[slot] = {fresh, Seconds()};
        kill(old, SIGTERM);
        for (bool gone = false; !gone;) {
            const std::vector<pid_t> ended = Pump(1000);
            // The old worker counts as gone once reaped here or once kill(pid, 0) reports that no
            // such process exists.
            gone = Contains(ended, old) || (kill(old, 0) != 0 && errno == ESRCH);
            for (size_t other = 0; other < m_children.size(); ++other) Replace(other, ended);
            if (m_stop) break;
        }
    }
    return true;
}

// Sends SIGTERM to every started child, then blocks in waitpid until ECHILD says none is left,
// retrying after EINTR.
void TServeSupervisor::StopAll() {
    for (const TChild& c : m_children)
        if (c.Pid > 0) kill(c.Pid, SIGTERM);
    for (;;) {
        int status;
        const pid_t pid = waitpid(-1, &status, 0);
        if (pid < 0 && errno == ECHILD) break;
        if (pid < 0 && errno != EINTR) break;
    }
}

int TServeSupervisor::Run() {
    m_children.resize(static_cast<size_t>(m_count));
    for (TChild& c : m_children) {
        int readyFd = -1;
        c.Pid = Spawn(readyFd);
        c.Started = Seconds();
        // A fork failure at startup stops the workers already started and exits with status 1.
        if (c.Pid < 0) {
            StopAll();
            std::fprintf(stderr, "yarvel-serve: cannot start a worker: %s\n", std::strerror(errno));
            return 1;
        }
        close(readyFd);
    }
    while (!m_stop) {
        const std::vector<pid_t> ended = Pump(1000);
        // Checked right after Pump so that no worker is restarted once a stop was asked.
        if (m_stop) break;
        for (size_t slot = 0; slot < m_children.size(); ++slot) Replace(slot, ended);
        if (m_reload) {
            m_reload = false;
            Reload();
        }
    }
    StopAll();
    return 0;
}
