/*
 * Runs a program as a child process with posix_spawnp, stdin from /dev/null and stdout and stderr
 * written to two files in a private temporary folder, then waits for it and reports its status,
 * timing, CPU time and captured text. Environment builds the child's variables from the caller's
 * and the options' entries, and Pointers turns string vectors into the null-terminated char*
 * arrays that spawning needs. Those arrays borrow the strings, so the string vectors must outlive
 * the spawn call. The output files are read only after the child has been reaped, and the
 * TCaptureFolder destructor removes them when RunProgram returns.
 */
#include "platform/RunProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/Paths.h"

// POSIX leaves the declaration of environ to the program; Environment walks it to copy the
// caller's variables.
extern char** environ;

namespace platform::testing {

namespace {

// CLOCK_MONOTONIC is not moved by changes to the wall clock, so differences stay true durations;
// for example, 2 s and 500 ns gives 2000000500.
int64_t NowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Reads the whole file as bytes; a file that cannot be opened yields an empty string, not an
// error.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The part before the first '=', so "PATH=/bin" gives "PATH"; an entry without '=' is its own
// name, since find gives npos.
std::string NameOf(const std::string& entry) {
    return entry.substr(0, entry.find('='));
}

// The child's environment: the given entries, over the caller's when asked.
std::vector<std::string> Environment(const TRunOptions& options) {
    // The caller's entries keep their order unless a given entry has the same name (compared
    // case-sensitively); the given entries follow at the end. For example, caller A=1 B=2 with
    // given B=3 gives A=1 B=3.
    std::vector<std::string> env;
    if (options.inheritEnvironment) {
        for (char** e = environ; e && *e; ++e) {
            const std::string entry = *e;
            bool replaced = false;
            for (const std::string& given : options.environment)
                replaced = replaced || NameOf(given) == NameOf(entry);
            if (!replaced) env.push_back(entry);
        }
    }
    env.insert(env.end(), options.environment.begin(), options.environment.end());
    return env;
}

// Each pointer aims into a string of `strings`, so it is valid only while that vector lives
// unchanged; the final nullptr ends the array as exec-style calls expect.
std::vector<char*> Pointers(const std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (const std::string& s : strings) pointers.push_back(const_cast<char*>(s.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

// A private folder for the two capture files, removed with them.
class TCaptureFolder {
public:
    // mkdtemp rewrites the XXXXXX in place, so afterwards `pattern` is the name of the folder it
    // made; the trailing slash lets File append a bare name.
    TCaptureFolder() {
        std::string pattern = platform::TempFolder() + "ondrik-run-XXXXXX";
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("RunProgram: cannot create a folder for the output");
        m_path = pattern + "/";
    }
    // The error_code overload keeps the destructor from throwing; the two capture files go with
    // the folder.
    ~TCaptureFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TCaptureFolder(const TCaptureFolder&) = delete;
    TCaptureFolder& operator=(const TCaptureFolder&) = delete;
    std::string File(const char* name) const { return m_path + name; }

private:
    std::string m_path;
};

}  // namespace

// Everything that allocates (folder, paths, environment and argument arrays) is done before
// startNs, so the measured time covers only the spawn, whileRunning and the wait.
TRun RunProgram(const std::vector<std::string>& argv, const TRunOptions& options) {
    if (argv.empty()) throw std::invalid_argument("RunProgram: no program");
    const TCaptureFolder capture;
    const std::string outPath = capture.File("out"), errPath = capture.File("err");
    const std::vector<std::string> environment = Environment(options);
    std::vector<char*> args = Pointers(argv);
    std::vector<char*> env = Pointers(environment);
    posix_spawn_file_actions_t actions;
    // The actions run in the child before the program starts: fd 0 reads /dev/null, and fds 1 and
    // 2 are created or truncated as owner-only files.
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);

    TRun run;
    pid_t pid = 0;
    run.startNs = NowNs();
    // posix_spawnp returns an error number instead of setting errno; it searches PATH when args[0]
    // has no slash.
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
    run.startedNs = NowNs();
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        // 127 marks a program that could not be started; pid stays 0, out stays empty and err
        // holds the reason.
        run.status = 127;
        run.err = "cannot start " + argv[0] + ": " + std::strerror(spawned);
        return run;
    }
    // Called before any wait, so the time limit is checked only once it returns; a child that ends
    // meanwhile waits unreaped.
    if (options.whileRunning) options.whileRunning();

    int status = 0;
    rusage usage{};
    if (options.timeLimit.count() > 0) {
        // The limit is in microseconds and counts from startNs: 250000 µs gives startNs +
        // 250000000 ns.
        const int64_t deadline = run.startNs + options.timeLimit.count() * 1000;
        for (;;) {
            // WNOHANG returns 0 while the child runs and pid once it has ended; EINTR just polls
            // again.
            const pid_t done = wait4(pid, &status, WNOHANG, &usage);
            if (done == pid) break;
            if (done < 0 && errno != EINTR) throw std::runtime_error("RunProgram: wait failed");
            const int64_t now = NowNs();
            if (now >= deadline) {
                kill(pid, SIGKILL);  // it may have ended just now: not reaped yet, still ours
                run.timedOut = true;
                // The blocking reap after the kill retries on EINTR only; the status it gives may
                // still be a normal exit, checked below.
                while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
                }
                break;
            }
            // Sleeps until the deadline but at most 1 ms, so with 300 µs left it sleeps 300 µs.
            std::this_thread::sleep_for(
                std::chrono::nanoseconds(std::min<int64_t>(deadline - now, 1000000)));
        }
    } else {
        // Without a limit the wait blocks, retrying only when a signal interrupts it.
        while (wait4(pid, &status, 0, &usage) < 0) {
            if (errno != EINTR) throw std::runtime_error("RunProgram: wait failed");
        }
    }
    run.wallMs = static_cast<double>(NowNs() - run.startNs) / 1e6;
    // The usage comes from wait4 for this child alone; for example, 1 s user plus 250000 µs user
    // and 50000 µs system gives 1000 + 300 = 1300 ms.
    run.cpuMs = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    run.pid = pid;
    // A child killed by signal 9 reports 137.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // A child that ended on its own just before the kill was not timed out.
    if (run.timedOut && !(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)) run.timedOut = false;
    // Read after the reap, when the child can no longer write to the files.
    run.out = Slurp(outPath);
    run.err = Slurp(errPath);
    return run;
}

}  // namespace platform::testing
