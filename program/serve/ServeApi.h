// The service's resources: what yarvel-serve answers to a request, apart from
// HTTP itself (ServeWorker.h). Every answer is JSON (UTF-8), an error one an
// object with "message"; the lookup objects are yarvel-lookup --json's.
//
// The engine session is started on first need and again after a failed
// start (at most every kRetrySeconds); while there is none, lookups answer
// 503. Single thread, like the session under it.
#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "Exception.h"

class TLookupSession;

struct TServeRequest {
    std::string Method;  // "GET", "POST", ...
    std::string Path;    // decoded, without the query
    std::map<std::string, std::string> Query;
    // The request body spooled to a file, rewound; null when there is none.
    // An answer may take it over (a batch reads it while it streams).
    std::shared_ptr<std::FILE> Body;
};

struct TServeAnswer {
    unsigned Status = 200;
    const char* ContentType = "application/json; charset=utf-8";  // a literal
    std::string Body;
    // The method the resource takes, with 405.
    std::string Allow;
    // When set, the body is streamed instead: each call appends the next
    // piece to `out` and answers false once there is no more.
    std::function<bool(std::string& out)> Stream;
};

// A JSON error answer: {"message": ...} with the status.
TServeAnswer ErrorAnswer(unsigned status, const std::string& utf8Message);

class TServeApi {
public:
    static constexpr int kRetrySeconds = 2;
    // The data folder the engine answers from (its Pollark.Ini says so).
    explicit TServeApi(std::string dataFolder);
    ~TServeApi();
    TServeApi(const TServeApi&) = delete;
    TServeApi& operator=(const TServeApi&) = delete;

    // Starts the engine session now (a worker does so before it accepts).
    void StartEngine();
    bool EngineReady() const { return m_session != nullptr; }

    // The answer to a request; never throws but std::bad_alloc.
    TServeAnswer Answer(const TServeRequest& request);

private:
    TServeAnswer Route(const TServeRequest& request);
    TServeAnswer Lookup(const TServeRequest& request, const std::string& vinText);
    // The answer streams while its lines are looked up (ServeBatch.h).
    TServeAnswer Batch(const TServeRequest& request);
    TLookupSession* Session();

    std::string m_dataFolder;
    std::unique_ptr<TLookupSession> m_session;
    std::string m_startFailure;
    double m_lastStartTry = 0;
};
