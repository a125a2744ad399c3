// One worker of yarvel-serve: an HTTP/1.1 server (libmicrohttpd) on a
// listening socket it shares with its sibling workers, answering through a
// TServeApi. Everything runs on the calling thread: one event loop drives the
// connections and every call into the API, so the worker's one engine
// session is only ever used from one thread, one call at a time.
//
// Bounds, each answered with a JSON error or a closed connection while every
// other connection goes on being served:
//  - request line and headers: at most kMaxHeaderBytes (431 past it);
//  - a connection idle or a request arriving with no byte for IdleSeconds:
//    closed;
//  - open connections per worker: MaxConnections; one more is closed at once;
//  - bearer token: when Token is not empty every request must carry
//    "Authorization: Bearer <Token>" (compared in constant time; 401).
//
// SIGTERM and SIGINT stop accepting, let requests in flight finish (idle
// keep-alive connections are closed within a second), then Run returns.
#pragma once

#include <functional>
#include <string>

#include "ServeApi.h"

constexpr size_t kMaxHeaderBytes = 8 * 1024;

struct TServeWorkerOptions {
    int ListenFd = -1;  // bound, listening, non-blocking; not closed by the worker
    unsigned MaxConnections = 256;
    unsigned IdleSeconds = 10;
    std::string Token;
    // Written once the worker accepts connections (-1: none); its sibling
    // is the supervisor, which starts the next worker of a restart then.
    int ReadyFd = -1;
};

class EServe : public Exception {
public:
    using Exception::Exception;
};

// Serves until SIGTERM or SIGINT; the signals must be blocked by the caller
// (they are read through a signalfd). Throws EServe when the server cannot
// start.
void RunServeWorker(const TServeWorkerOptions& options, TServeApi& api);

// Whether two texts are equal, taking the same time for every text of a
// given length of `expected` whatever `given` holds.
bool SameSecret(const std::string& given, const std::string& expected);
