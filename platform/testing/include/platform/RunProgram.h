// Test support: runs a program with its output captured. The program and
// its arguments are an argument vector, never a shell line.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform::testing {

struct TRunOptions {
    // "NAME=value" entries. With `inheritEnvironment` they are set over the
    // caller's environment, each replacing a variable of the same name;
    // without it they are the child's whole environment.
    std::vector<std::string> environment;
    bool inheritEnvironment = true;
    // Above zero: the child is killed (SIGKILL) when it has not ended this
    // long after it started, and the run is reported as timed out. A kill
    // test passes a random moment here.
    std::chrono::microseconds timeLimit{0};
    // Runs in the caller once the child has started (a script answering its
    // windows, say); the time limit is enforced when it returns.
    std::function<void()> whileRunning;
};

struct TRun {
    int status = -1;        // exit status, or 128 + signal; 127 when it could not start
    bool timedOut = false;  // killed at the time limit
    int pid = 0;            // of the finished process; 0 when it could not start
    std::string out;
    std::string err;  // or, when it could not start, why
    // Monotonic clock (ns) just before the start, and when the start had
    // returned (the child is running the program by then).
    int64_t startNs = 0;
    int64_t startedNs = 0;
    double wallMs = 0;  // from startNs until the child was reaped
    double cpuMs = 0;   // the child's user and system time
};

// Runs argv[0] (a path, or a name looked up in the caller's PATH) with the
// arguments, stdin from /dev/null, stdout and stderr captured, and waits for
// it. Only the start and the wait fall between startNs and the reaping: the
// argument and environment vectors and the output files are made before, the
// output read after. Without a time limit or `whileRunning` the wait blocks;
// with a limit it wakes at least once a millisecond. Throws
// std::invalid_argument for an empty argv, std::runtime_error when the
// capture files cannot be made.
TRun RunProgram(const std::vector<std::string>& argv, const TRunOptions& options = {});

}  // namespace platform::testing
