#include "ServeApi.h"

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <nlohmann/json.hpp>

#include "DateUtils.h"
#include "LookupSession.h"
#include "platform/Files.h"
#include "platform/TextCodec.h"
#include "xbase.h"

namespace {

using nlohmann::json;

constexpr unsigned kOk = 200, kBadRequest = 400, kNotFound = 404, kNotAllowed = 405,
                   kUnavailable = 503;

TServeAnswer JsonAnswer(unsigned status, const json& body) {
    TServeAnswer answer;
    answer.Status = status;
    // Texts that are not UTF-8 are replaced, never a failed answer.
    answer.Body = body.dump(-1, ' ', false, json::error_handler_t::replace);
    return answer;
}

std::string IsoTime(time_t t) {
    char buf[32];
    std::tm tm{};
    gmtime_r(&t, &tm);
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// The master tables as they lie in the data folder: file, size, time and
// the record count the table's header states.
json DataTables(const std::string& folder) {
    json tables = json::array();
    XBENGINE* engine = code4initP();
    if (engine) {
        code4readOnly(engine, 1);
        code4autoOpen(engine, 0);
    }
    for (const char* name : {"Yarvel.dbf", "VinTrans.dbf", "AutoMake.dbf"}) {
        json table = {{"table", name}};
        const std::string path = platform::FindFileNoCase(folder, name);
        struct stat st {};
        if (path.empty() || stat(path.c_str(), &st) != 0) {
            table["present"] = false;
        } else {
            table["present"] = true;
            table["file"] = platform::AnsiToUtf8(path.substr(path.find_last_of('/') + 1));
            table["bytes"] = static_cast<long long>(st.st_size);
            table["modified"] = IsoTime(st.st_mtime);
            if (XBDATA* data = engine ? d4open(engine, path.c_str()) : nullptr) {
                table["records"] = d4recCount(data);
                d4close(data);
            }
        }
        tables.push_back(std::move(table));
    }
    if (engine) code4initUndo(engine);
    return tables;
}

}  // namespace

TServeAnswer ErrorAnswer(unsigned status, const std::string& utf8Message) {
    return JsonAnswer(status, json{{"message", utf8Message}});
}

TServeApi::TServeApi(std::string dataFolder) : m_dataFolder(std::move(dataFolder)) {}

TServeApi::~TServeApi() = default;

void TServeApi::StartEngine() {
    m_lastStartTry = NowDayCount();
    m_startFailure.clear();
    try {
        m_session = std::make_unique<TLookupSession>();
        m_session->SuppressMessages(true);
    } catch (const EYarvelStart& e) {
        m_startFailure = "the engine did not start: " + platform::AnsiToUtf8(e.Cause());
    } catch (const Exception& e) {
        m_startFailure = platform::AnsiToUtf8(e.Message());
        if (!YarvelLoadErrorDetail().empty()) m_startFailure += " (" + YarvelLoadErrorDetail() + ")";
    }
}

TLookupSession* TServeApi::Session() {
    if (!m_session && (NowDayCount() - m_lastStartTry) * 86400.0 >= kRetrySeconds) StartEngine();
    return m_session.get();
}

TServeAnswer TServeApi::Answer(const TServeRequest& request) {
    try {
        return Route(request);
    } catch (const Exception& e) {
        return ErrorAnswer(500, platform::AnsiToUtf8(e.Message()));
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        return ErrorAnswer(500, e.what());
    }
}

TServeAnswer TServeApi::Route(const TServeRequest& request) {
    const std::string& path = request.Path;
    // Every resource answers one method; HEAD is not offered.
    const bool known = path == "/v1/health" || path == "/v1/data";
    if (!known) return ErrorAnswer(kNotFound, "no such resource: " + path);
    const char* method = "GET";
    if (request.Method != method) {
        TServeAnswer refused =
            ErrorAnswer(kNotAllowed, request.Method + " is not allowed here; use " + method);
        refused.Allow = method;
        return refused;
    }

    if (path == "/v1/health") {
        TLookupSession* session = Session();
        json body = {{"status", session ? "ready" : "unavailable"}, {"pid", getpid()}};
        if (!session) body["message"] = m_startFailure;
        return JsonAnswer(session ? kOk : kUnavailable, body);
    }
    if (path == "/v1/data") {
        return JsonAnswer(kOk, json{{"folder", platform::AnsiToUtf8(m_dataFolder)},
                                    {"engine", Session() ? "ready" : "unavailable"},
                                    {"tables", DataTables(m_dataFolder)}});
    }
    return ErrorAnswer(kNotFound, "no such resource: " + path);
}
