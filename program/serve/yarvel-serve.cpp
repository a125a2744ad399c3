// yarvel-serve: the vehicle lookups as an HTTP/JSON service for web raters.
// A supervisor opens the listening socket (or takes the one systemd hands
// over) and runs worker processes on it, each with its own engine session
// (README.md beside this file says why).

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "Helpers.h"
#include "PrivateHostIni.h"
#include "ServeApi.h"
#include "ServeSupervisor.h"
#include "ServeWorker.h"
#include "platform/Files.h"
#include "platform/Paths.h"

namespace {

// The exit status for every failure caught in main.
constexpr int kExitUsage = 2;

// The socket systemd handed over (socket activation), or -1.
int InheritedSocket() {
    // Socket activation: systemd sets LISTEN_PID to the receiving process and LISTEN_FDS to the
    // count of sockets, handed over from descriptor 3 on. The pid check keeps a process that
    // merely inherited the variables from taking descriptor 3; they are removed so the workers do
    // not see them. Only the first socket is used.
    const char* pid = std::getenv("LISTEN_PID");
    const char* fds = std::getenv("LISTEN_FDS");
    if (!pid || !fds || std::atol(pid) != static_cast<long>(getpid()) || std::atoi(fds) < 1)
        return -1;
    unsetenv("LISTEN_PID");
    unsetenv("LISTEN_FDS");
    unsetenv("LISTEN_FDNAMES");
    return 3;
}

// ADDR:PORT, the address IPv4, a name, or IPv6 in brackets. Throws EServe.
int OpenListeningSocket(const std::string& listen) {
    // The last colon splits host from port, so "[::1]:8080" gives the host "[::1]", then "::1",
    // and the port "8080"; a missing host or port is refused.
    const size_t colon = listen.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == listen.size())
        throw EServe("--listen wants ADDR:PORT, not " + listen);
    std::string host = listen.substr(0, colon);
    const std::string port = listen.substr(colon + 1);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // AI_NUMERICSERV makes the port a number only; only the first address found is bound.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (const int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0)
        throw EServe("cannot listen on " + listen + ": " + gai_strerror(rc));
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> guard(found, freeaddrinfo);
    const int fd = socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, 0);
    if (fd < 0) throw EServe(std::string("socket: ") + std::strerror(errno));
    const int on = 1;
    // SO_REUSEADDR lets a restarted service bind while old connections on the port linger.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, found->ai_addr, found->ai_addrlen) != 0 || ::listen(fd, 1024) != 0) {
        const std::string why = std::strerror(errno);
        close(fd);
        throw EServe("cannot listen on " + listen + ": " + why);
    }
    return fd;
}

// The address the socket is bound to, as ADDR:PORT (the port chosen when 0
// was asked).
std::string BoundAddress(int fd) {
    // Used for the startup log line; an unknown family or a failed getsockname gives "?".
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    char host[INET6_ADDRSTRLEN] = "?";
    int port = 0;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return "?";
    if (address.ss_family == AF_INET) {
        const auto* a = reinterpret_cast<sockaddr_in*>(&address);
        inet_ntop(AF_INET, &a->sin_addr, host, sizeof host);
        port = ntohs(a->sin_port);
        return std::string(host) + ":" + std::to_string(port);
    }
    if (address.ss_family == AF_INET6) {
        const auto* a = reinterpret_cast<sockaddr_in6*>(&address);
        inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof host);
        port = ntohs(a->sin6_port);
        return "[" + std::string(host) + "]:" + std::to_string(port);
    }
    return "?";
}

bool IsLoopback(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return false;
    if (address.ss_family == AF_UNIX) return true;
    if (address.ss_family == AF_INET)
        return (ntohl(reinterpret_cast<sockaddr_in*>(&address)->sin_addr.s_addr) >> 24) == 127;
    if (address.ss_family == AF_INET6) {
        const in6_addr& a = reinterpret_cast<sockaddr_in6*>(&address)->sin6_addr;
        return IN6_IS_ADDR_LOOPBACK(&a) || (IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr[12] == 127);
    }
    return false;
}

// The token: the file's first line, without blanks around it.
std::string ReadToken(const std::string& file) {
    std::string contents, error;
    if (!platform::ReadWholeFile(file, contents, &error))
        throw EServe("cannot read the token file " + file + ": " + error);
    // Keeps the text up to the first CR or LF, then trims spaces and tabs; a token under 16
    // characters after trimming is refused.
    contents = contents.substr(0, contents.find_first_of("\r\n"));
    const size_t first = contents.find_first_not_of(" \t");
    const size_t last = contents.find_last_not_of(" \t");
    const std::string token =
        first == std::string::npos ? "" : contents.substr(first, last - first + 1);
    if (token.size() < 16) throw EServe("the token in " + file + " is shorter than 16 characters");
    return token;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "Serves the vehicle lookups over HTTP/1.1 as JSON: GET /v1/vin/{VIN}, /v1/vehicles,\n"
        "/v1/makes, /v1/models, /v1/health, /v1/data, /v1/openapi.json and POST /v1/batch.\n"
        "Worker processes, each with its own lookup engine, share one listening socket;\n"
        "SIGTERM finishes the requests in flight and exits, SIGHUP restarts the workers\n"
        "one at a time (a new data edition is then served).",
        "yarvel-serve"};
    std::string listen = "127.0.0.1:8080";
    std::string dataDir = platform::ProgramFolder() + "Data";
    std::optional<std::string> tokenFile;
    // hardware_concurrency may answer 0; the default is then one worker.
    unsigned workers = std::max(1u, std::thread::hardware_concurrency());
    unsigned maxConnections = 256, idleSeconds = 10;
    // What each worker's engine may keep of the tables: lookups at random
    // over a large master then find most of what they need in memory.
    unsigned cacheMb = 256;
    // Zero means the process environment's YARVEL_CACHE_MB stays as it is, unless --cache-mb gives
    // a value of 1 or more, which is then set in the environment for every worker.
    if (std::getenv("YARVEL_CACHE_MB") != nullptr) cacheMb = 0;  // the environment decides
    bool version = false;
    app.add_option("--listen", listen,
                   "ADDR:PORT to listen on (ignored when systemd hands a socket over)")
        ->capture_default_str();
    app.add_option("--data", dataDir, "the folder of the master tables")->capture_default_str();
    app.add_option("--token-file", tokenFile,
                   "file whose first line is the bearer token every request must carry; "
                   "required beyond the loopback");
    app.add_option("--workers", workers, "worker processes (default: the number of cores)")
        ->check(CLI::Range(1u, 256u));
    app.add_option("--max-connections", maxConnections, "open connections per worker")
        ->capture_default_str()
        ->check(CLI::Range(1u, 100000u));
    app.add_option("--idle-timeout", idleSeconds,
                   "seconds an idle connection or a stalled request is kept")
        ->capture_default_str()
        ->check(CLI::Range(1u, 3600u));
    app.add_option("--cache-mb", cacheMb,
                   "MiB of the tables each worker's engine may keep in memory (default 256, "
                   "or YARVEL_CACHE_MB from the environment); it grows only with what is read")
        ->check(CLI::Range(1u, 65536u));
    app.add_flag("--version", version, "print the version and exit");
    CLI11_PARSE(app, argc, argv);
    if (version) {
        const std::string v = GetVersionString(platform::ProgramFileName(), 2);
        std::printf("yarvel-serve %s\n", v.empty() ? "(no version)" : v.c_str());
        return 0;
    }

    // Read through signalfds by the supervisor and the workers alike.
    sigset_t blocked;
    // Blocked before the supervisor exists and before any fork, so every worker inherits the mask
    // its signalfds rely on.
    sigemptyset(&blocked);
    for (int s : {SIGTERM, SIGINT, SIGHUP, SIGCHLD}) sigaddset(&blocked, s);
    sigprocmask(SIG_BLOCK, &blocked, nullptr);
    // A write to a connection the client closed then fails with an error instead of killing the
    // worker.
    signal(SIGPIPE, SIG_IGN);

    // Read by each worker's engine as it starts.
    if (cacheMb != 0) setenv("YARVEL_CACHE_MB", std::to_string(cacheMb).c_str(), 1);

    try {
        const TPrivateHostIni hostIni(dataDir, "yarvel-serve");
        int fd = InheritedSocket();
        if (fd < 0) fd = OpenListeningSocket(listen);
        // Every worker accepts on it: a worker that lost the race for a
        // connection must not block in accept.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        TServeWorkerOptions options;
        options.ListenFd = fd;
        options.MaxConnections = maxConnections;
        options.IdleSeconds = idleSeconds;
        if (tokenFile) options.Token = ReadToken(*tokenFile);
        // An inherited socket is held to the same rule: without a token only loopback or Unix
        // sockets are served.
        if (options.Token.empty() && !IsLoopback(fd))
            throw EServe("listening beyond the loopback needs --token-file");

        std::fprintf(stderr, "yarvel-serve: listening on %s, %u workers, data %s\n",
                     BoundAddress(fd).c_str(), workers, hostIni.DataFolder().c_str());
        // Runs in each forked child: the child's copy of the options gets its own readiness fd,
        // and the engine is started there, so every process holds its own session. An exception
        // here ends the child with status 1 in Spawn.
        TServeSupervisor supervisor(static_cast<int>(workers), [&](int readyFd) {
            TServeWorkerOptions mine = options;
            mine.ReadyFd = readyFd;
            TServeApi api(hostIni.DataFolder());
            api.StartEngine();
            RunServeWorker(mine, api);
            return 0;
        });
        // 0 after a stop, 1 when the first workers cannot be forked.
        return supervisor.Run();
    } catch (const Exception& e) {
        // Failures before the supervisor runs, such as a bad listen address or token file, are
        // reported and end with status 2.
        std::fprintf(stderr, "yarvel-serve: %s\n", e.Message().c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "yarvel-serve: %s\n", e.what());
    }
    return kExitUsage;
}
