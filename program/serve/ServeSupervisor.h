// The supervisor of yarvel-serve's worker processes. The engine keeps one
// session per process, so the service is N processes, each with its own
// engine, all accepting on one listening socket the supervisor opened (or
// systemd handed over) before it forked them.
//
//  - A worker that dies is started again (after a second when it died within
//    a second of its start, so that a worker that cannot run does not spin).
//  - SIGTERM or SIGINT: every worker finishes its requests in flight and
//    exits; Run returns 0 once they all have.
//  - SIGHUP: the workers are replaced one at a time, each new one started
//    and ready before the old one stops accepting, so that a new data
//    edition is served without a refused connection.
#pragma once

#include <sys/types.h>

#include <functional>
#include <vector>

class TServeSupervisor {
public:
    // `runWorker` runs in each child with the write end of its readiness
    // pipe (one byte when it accepts) and answers the child's exit status.
    // SIGTERM, SIGINT, SIGHUP and SIGCHLD must be blocked by the caller
    // before this is constructed; children inherit that mask.
    TServeSupervisor(int workers, std::function<int(int readyFd)> runWorker);
    ~TServeSupervisor();
    TServeSupervisor(const TServeSupervisor&) = delete;
    TServeSupervisor& operator=(const TServeSupervisor&) = delete;

    int Run();

private:
    struct TChild {
        pid_t Pid = 0;
        double Started = 0;
    };
    pid_t Spawn(int& readyFd);
    // Waits up to timeoutMs for a signal and reaps children; answers the
    // pids that ended.
    std::vector<pid_t> Pump(int timeoutMs);
    void Replace(size_t slot, const std::vector<pid_t>& ended);
    bool Reload();
    void StopAll();

    int m_count;
    std::function<int(int)> m_runWorker;
    std::vector<TChild> m_children;
    int m_signals = -1;
    bool m_stop = false;
    bool m_reload = false;
};
