/*
 * Runs one HTTP server on the shared listening socket with libmicrohttpd, driven from an external
 * epoll loop on the calling thread. OnRequest is called first once the headers are complete, where
 * oversize headers and missing tokens are refused, then once per body chunk, which is spooled to a
 * temporary file, then once with no upload, which builds a TServeRequest, calls the API and hands
 * its answer to Queue. A TRequestState lives from that first call until OnCompleted deletes it;
 * OnConnection keeps the set of open connections so that draining can shorten every one's timeout.
 * SIGTERM or SIGINT quiesces the daemon, and the loop ends once no connection is open or 30 s have
 * passed.
 */
#include "ServeWorker.h"

#include <microhttpd.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <set>

namespace {

// What one request has gathered between the library's calls.
struct TRequestState {
    // Set once an answer is queued, so later body chunks are consumed unread and the final call
    // does not answer twice.
    bool Answered = false;
    // Created on the first non-empty chunk and closed through fclose by its last owner; moved into
    // the request when answered.
    std::shared_ptr<std::FILE> Body;
    size_t BodyBytes = 0;
};

struct TWorker {
    const TServeWorkerOptions& Options;
    TServeApi& Api;
    MHD_Daemon* Daemon = nullptr;
    bool Draining = false;
    // Kept current by OnConnection; draining walks it to set a 1-second timeout on every open
    // connection.
    std::set<MHD_Connection*> Connections;
};

MHD_Result Queue(TWorker& worker, MHD_Connection* connection, TServeAnswer&& answer) {
    MHD_Response* response;
    if (answer.Stream) {
        // Pieces are handed over as the library asks for them; what does
        // not fit its buffer waits for the next call.
        struct TStream {
            std::function<bool(std::string&)> Next;
            std::string Pending;
            size_t Offset = 0;
            bool Ended = false;
        };
        // The callback keeps calling Next until it yields bytes or reports the end, so an empty
        // piece is not taken as the end. Example: Next appends 100 KiB and the library offers 64
        // KiB; the first call copies 65536 bytes, the next the remaining 36864, the one after asks
        // Next again. An exception from Next ends the response with an error.
        auto* stream = new TStream{std::move(answer.Stream), {}, 0, false};
        response = MHD_create_response_from_callback(
            MHD_SIZE_UNKNOWN, 64 * 1024,
            [](void* cls, uint64_t, char* buf, size_t max) -> ssize_t {
                auto* s = static_cast<TStream*>(cls);
                while (s->Pending.size() - s->Offset == 0 && !s->Ended) {
                    s->Pending.clear();
                    s->Offset = 0;
                    try {
                        s->Ended = !s->Next(s->Pending);
                    } catch (...) {
                        return MHD_CONTENT_READER_END_WITH_ERROR;
                    }
                }
                const size_t left = s->Pending.size() - s->Offset;
                if (left == 0) return MHD_CONTENT_READER_END_OF_STREAM;
                const size_t n = std::min(left, max);
                std::memcpy(buf, s->Pending.data() + s->Offset, n);
                s->Offset += n;
                return static_cast<ssize_t>(n);
            },
            stream, [](void* cls) { delete static_cast<TStream*>(cls); });
        if (!response) delete stream;  // the library frees it only with a response
    } else {
        // The library sends the answer's own buffer and frees it with the
        // response: no copy of the body.
        auto* body = new std::string(std::move(answer.Body));
        response = MHD_create_response_from_buffer_with_free_callback_cls(
            body->size(), body->data(), [](void* cls) { delete static_cast<std::string*>(cls); },
            body);
        if (!response) delete body;
    }
    if (!response) return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, answer.ContentType);
    if (answer.Status == MHD_HTTP_UNAUTHORIZED)
        MHD_add_response_header(response, MHD_HTTP_HEADER_WWW_AUTHENTICATE, "Bearer");
    if (!answer.Allow.empty())
        MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, answer.Allow.c_str());
    // While draining, clients are told not to reuse the connection, so keep-alive connections
    // close after this answer.
    if (worker.Draining) MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    const MHD_Result queued = MHD_queue_response(connection, answer.Status, response);
    // Releases this function's reference only; the queued response stays with the connection until
    // it is sent.
    MHD_destroy_response(response);
    return queued;
}

// Estimates the request line plus headers. Example: GET /v1/health with one header Host: a gives 3
// + 10 + 11 for the line and 4 + 1 + 4 for the header, 33 bytes.
size_t HeaderBytes(MHD_Connection* connection, const char* url, const char* method) {
    size_t bytes = std::strlen(url) + std::strlen(method) + 11;  // " HTTP/1.1\r\n"
    MHD_get_connection_values(
        connection, MHD_HEADER_KIND,
        [](void* cls, MHD_ValueKind, const char* key, const char* value) -> MHD_Result {
            *static_cast<size_t*>(cls) +=
                std::strlen(key) + (value ? std::strlen(value) : 0) + 4;  // ": ", CRLF
            return MHD_YES;
        },
        &bytes);
    return bytes;
}

bool Authorized(const TWorker& worker, MHD_Connection* connection) {
    // An empty token turns authentication off; otherwise the header must begin with exactly
    // "Bearer " (case as written) and the rest is compared by SameSecret.
    if (worker.Options.Token.empty()) return true;
    const char* given =
        MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_AUTHORIZATION);
    const std::string prefix = "Bearer ";
    if (!given || std::strncmp(given, prefix.c_str(), prefix.size()) != 0) return false;
    return SameSecret(given + prefix.size(), worker.Options.Token);
}

std::map<std::string, std::string> QueryOf(MHD_Connection* connection) {
    std::map<std::string, std::string> query;
    MHD_get_connection_values(
        connection, MHD_GET_ARGUMENT_KIND,
        [](void* cls, MHD_ValueKind, const char* key, const char* value) -> MHD_Result {
            // emplace keeps the first value of a repeated key; a key without a value maps to an
            // empty text.
            static_cast<std::map<std::string, std::string>*>(cls)->emplace(key, value ? value : "");
            return MHD_YES;
        },
        &query);
    return query;
}

MHD_Result OnRequest(void* cls, MHD_Connection* connection, const char* url, const char* method,
                     const char*, const char* uploadData, size_t* uploadSize, void** requestCls) {
    TWorker& worker = *static_cast<TWorker*>(cls);
    try {
        auto* state = static_cast<TRequestState*>(*requestCls);
        if (!state) {
            // Headers complete: refuse what must be refused before a body
            // is read.
            state = new TRequestState;
            *requestCls = state;
            // Refusals here set Answered so the body that follows is consumed without being
            // stored.
            if (HeaderBytes(connection, url, method) > kMaxHeaderBytes) {
                state->Answered = true;
                return Queue(worker, connection,
                             ErrorAnswer(MHD_HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE,
                                         "the request line and headers exceed 8 KiB"));
            }
            if (!Authorized(worker, connection)) {
                state->Answered = true;
                return Queue(worker, connection,
                             ErrorAnswer(MHD_HTTP_UNAUTHORIZED,
                                         "this service needs the header "
                                         "\"Authorization: Bearer <token>\" with its token"));
            }
            return MHD_YES;
        }
        // Setting *uploadSize to 0 tells the library the chunk was consumed; a failed spool
        // answers 500 and the rest of the body is dropped.
        if (*uploadSize != 0) {
            if (!state->Answered) {
                if (!state->Body) {
                    std::FILE* spool = std::tmpfile();
                    if (!spool) {
                        state->Answered = true;
                        return Queue(worker, connection,
                                     ErrorAnswer(MHD_HTTP_INTERNAL_SERVER_ERROR,
                                                 "cannot keep the request body"));
                    }
                    state->Body.reset(spool, std::fclose);
                }
                if (std::fwrite(uploadData, 1, *uploadSize, state->Body.get()) != *uploadSize) {
                    state->Answered = true;
                    return Queue(worker, connection,
                                 ErrorAnswer(MHD_HTTP_INTERNAL_SERVER_ERROR,
                                             "cannot keep the request body"));
                }
                state->BodyBytes += *uploadSize;
            }
            *uploadSize = 0;
            return MHD_YES;
        }
        if (state->Answered) return MHD_YES;
        state->Answered = true;
        TServeRequest request;
        request.Method = method;
        request.Path = url;
        request.Query = QueryOf(connection);
        // Flushed and rewound so the API reads the spooled body from its first byte.
        if (state->Body) {
            std::fflush(state->Body.get());
            std::rewind(state->Body.get());
            request.Body = std::move(state->Body);
        }
        return Queue(worker, connection, worker.Api.Answer(request));
    } catch (const std::exception& e) {
        return Queue(
            worker, connection,
            ErrorAnswer(MHD_HTTP_INTERNAL_SERVER_ERROR, std::string("failed: ") + e.what()));
    }
}

// Deleting the state closes a body spool the request did not take; a tmpfile is removed when
// closed.
void OnCompleted(void*, MHD_Connection*, void** requestCls, MHD_RequestTerminationCode) {
    delete static_cast<TRequestState*>(*requestCls);
    *requestCls = nullptr;
}

void OnConnection(void* cls, MHD_Connection* connection, void**,
                  MHD_ConnectionNotificationCode code) {
    TWorker& worker = *static_cast<TWorker*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        worker.Connections.insert(connection);
        // A connection accepted while draining gets the same 1-second timeout as those already
        // open.
        if (worker.Draining)
            MHD_set_connection_option(connection, MHD_CONNECTION_OPTION_TIMEOUT, 1u);
    } else {
        worker.Connections.erase(connection);
    }
}

void ErrorLog(void*, const char* format, va_list args) {
    std::fprintf(stderr, "yarvel-serve[%d]: ", static_cast<int>(getpid()));
    std::vfprintf(stderr, format, args);
}

}  // namespace

// The loop runs over the length of expected whatever given holds; missing bytes compare as 0 and a
// length difference alone already sets differ. Example: given "abc", expected "abcd": differ is 1
// from the sizes and four bytes are still compared.
bool SameSecret(const std::string& given, const std::string& expected) {
    // Every byte of `expected` is compared, whatever `given` holds.
    unsigned char differ = given.size() != expected.size() ? 1 : 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        const unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
        differ |= static_cast<unsigned char>(g ^ static_cast<unsigned char>(expected[i]));
    }
    return differ == 0;
}

void RunServeWorker(const TServeWorkerOptions& options, TServeApi& api) {
    TWorker worker{options, api, nullptr, false, {}};
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // Only SIGTERM and SIGINT are read here; SIGHUP and SIGCHLD stay blocked as inherited from the
    // supervisor.
    const int signals = signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signals < 0) throw EServe(std::string("signalfd: ") + std::strerror(errno));

    // With MHD_USE_EPOLL and no internal thread the library runs only when MHD_run is called, from
    // this loop.
    worker.Daemon = MHD_start_daemon(
        MHD_USE_EPOLL | MHD_USE_ITC | MHD_USE_ERROR_LOG, 0, nullptr, nullptr, OnRequest, &worker,
        MHD_OPTION_EXTERNAL_LOGGER, ErrorLog, nullptr,        //
        MHD_OPTION_LISTEN_SOCKET, options.ListenFd,           //
        MHD_OPTION_CONNECTION_LIMIT, options.MaxConnections,  //
        MHD_OPTION_CONNECTION_TIMEOUT, options.IdleSeconds,   //
        // Room for the request line and headers past our own limit, so
        // that the limit answers rather than the library's pool. No more:
        // the library zeroes the whole pool between two requests of a
        // keep-alive connection.
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<size_t>(2 * kMaxHeaderBytes),  //
        MHD_OPTION_NOTIFY_COMPLETED, OnCompleted, &worker,                             //
        MHD_OPTION_NOTIFY_CONNECTION, OnConnection, &worker,                           //
        MHD_OPTION_END);
    if (!worker.Daemon) {
        close(signals);
        throw EServe("the HTTP server did not start on the listening socket");
    }
    const MHD_DaemonInfo* info = MHD_get_daemon_info(worker.Daemon, MHD_DAEMON_INFO_EPOLL_FD);
    const int events = info ? info->epoll_fd : -1;
    // The readiness byte is written only after the daemon accepts on the socket; the write's
    // result is ignored.
    if (options.ReadyFd >= 0) {
        const char ready = 'R';
        [[maybe_unused]] const ssize_t n = write(options.ReadyFd, &ready, 1);
    }

    using TClock = std::chrono::steady_clock;
    TClock::time_point drainDeadline{};
    for (;;) {
        // The drain ends when no connection is left or 30 s after the signal, whichever comes
        // first.
        if (worker.Draining) {
            const MHD_DaemonInfo* open =
                MHD_get_daemon_info(worker.Daemon, MHD_DAEMON_INFO_CURRENT_CONNECTIONS);
            if ((open && open->num_connections == 0) || TClock::now() > drainDeadline) break;
        }
        MHD_UNSIGNED_LONG_LONG timeout = 0;
        int waitMs = 1000;
        // Polls no longer than the library's next timeout and never more than a second, so the
        // drain checks run at least once a second. Example: a timeout of 250 ms polls for 250 ms.
        // A missing epoll fd is ignored by poll, leaving the signalfd and the timeout.
        if (MHD_get_timeout(worker.Daemon, &timeout) == MHD_YES && timeout < 1000)
            waitMs = static_cast<int>(timeout);
        pollfd fds[2] = {{events, POLLIN, 0}, {signals, POLLIN, 0}};
        // Any poll failure other than an interrupt ends the worker.
        if (poll(fds, 2, waitMs) < 0 && errno != EINTR) break;
        if (fds[1].revents & POLLIN) {
            signalfd_siginfo si;
            while (read(signals, &si, sizeof si) == sizeof si) {
            }
            if (!worker.Draining) {
                worker.Draining = true;
                // The listening socket stays open: it is the siblings' too.
                MHD_quiesce_daemon(worker.Daemon);
                for (MHD_Connection* c : worker.Connections)
                    MHD_set_connection_option(c, MHD_CONNECTION_OPTION_TIMEOUT, 1u);
                drainDeadline = TClock::now() + std::chrono::seconds(30);
            }
        }
        // Handles whatever is ready without blocking, including timeouts that came due.
        MHD_run(worker.Daemon);
    }
    // Closes the connections still open after the drain deadline.
    MHD_stop_daemon(worker.Daemon);
    close(signals);
}
