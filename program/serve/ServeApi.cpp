/*
 * Turns one decoded request into a JSON answer. Answer wraps Route and turns any escaping
 * exception into a 500 answer. Route matches the path against a fixed set of resources and checks
 * the method; it answers health, openapi.json and data itself and hands lookups to Lookup and
 * /v1/batch to Batch, where EBadRequest becomes 400. All lookups share one engine session, made
 * lazily by Session(), which retries StartEngine at most every kRetrySeconds; while there is none,
 * m_startFailure is the message sent with 503. A batch answer streams through a closure that
 * captures this, so the TServeApi must outlive the answer's Stream.
 */
#include "ServeApi.h"

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <nlohmann/json.hpp>
#include <string_view>
#include <thread>

#include "DateUtils.h"
#include "LookupByName.h"
#include "LookupJson.h"
#include "LookupSession.h"
#include "ServeBatch.h"
#include "TextHelpers.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/TextCodec.h"
#include "xbase.h"

// openapi.json, built in (ServeOpenApi.cpp.in).
extern const std::string_view kServeOpenApiJson;

namespace {

using nlohmann::json;

// 500 is written as a literal where it is used.
constexpr unsigned kOk = 200, kBadRequest = 400, kNotFound = 404, kNotAllowed = 405,
                   kContentTooLarge = 413, kUnavailable = 503;

// The dump is compact (indent -1). The content type stays the TServeAnswer default, JSON in UTF-8.
TServeAnswer JsonAnswer(unsigned status, const json& body) {
    TServeAnswer answer;
    answer.Status = status;
    // Texts that are not UTF-8 are replaced, never a failed answer.
    answer.Body = body.dump(-1, ' ', false, json::error_handler_t::replace);
    return answer;
}

// Always UTC through gmtime_r; a time of 0 gives "1970-01-01T00:00:00Z", 20 characters, well
// within the 32-byte buffer.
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
    // The engine is opened read-only with auto-open off and is used only to read each header's
    // record count; when code4initP fails, the tables are still listed, just without "records".
    json tables = json::array();
    XBENGINE* engine = code4initP();
    if (engine) {
        code4readOnly(engine, 1);
        code4autoOpen(engine, 0);
    }
    for (const char* name : {"Yarvel.dbf", "VinTrans.dbf", "AutoMake.dbf"}) {
        json table = {{"table", name}};
        // An empty path means the table is reported as not present, just as when stat fails.
        const std::string path = platform::FindFileNoCase(folder, name);
        struct stat st {};
        if (path.empty() || stat(path.c_str(), &st) != 0) {
            table["present"] = false;
        } else {
            table["present"] = true;
            // Only the name after the last '/' is kept; with no '/', find_last_of gives npos, npos
            // + 1 wraps to 0, and the whole path is used.
            table["file"] = platform::AnsiToUtf8(path.substr(path.find_last_of('/') + 1));
            table["bytes"] = static_cast<long long>(st.st_size);
            table["modified"] = IsoTime(st.st_mtime);
            // A table that exists but that d4open cannot open keeps "present": true with no
            // "records" member.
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

// The lookup object of the one encoder; the status follows its outcome.
TServeAnswer LookupAnswer(const TJson& object, TLookupOutcome outcome) {
    // Only Invalid gives 400 and Error gives 500; every other outcome, NotFound included, is 200
    // with the outcome in the body.
    TServeAnswer answer;
    answer.Status = outcome == TLookupOutcome::Invalid ? kBadRequest
                    : outcome == TLookupOutcome::Error ? 500
                                                       : kOk;
    answer.Body = JsonText(object);
    return answer;
}

// The query's parameters, each known to the resource; a missing one is "".
// Throws EBadRequest naming an unknown or a missing required one.
class EBadRequest : public Exception {
public:
    using Exception::Exception;
};

// A value of only blanks counts as missing, so "?make=%20" on a required parameter throws; the
// returned value is trimmed.
std::string Param(const TServeRequest& request, const std::string& name, bool required) {
    const auto found = request.Query.find(name);
    if (found == request.Query.end() || platform::TrimBlanks(found->second).empty()) {
        if (required) throw EBadRequest("the parameter " + name + " is required");
        return {};
    }
    return platform::TrimBlanks(found->second);
}

// Checks names only: a known parameter may still be absent, and any name outside the list throws
// on first sight.
void OnlyParams(const TServeRequest& request, std::initializer_list<const char*> known) {
    for (const auto& [name, value] : request.Query) {
        bool ok = false;
        for (const char* k : known) ok = ok || name == k;
        if (!ok) throw EBadRequest("unknown parameter " + name);
    }
}

// ?date=yyyy-mm-dd, today when absent.
double DateParam(const TServeRequest& request) {
    // The shape is checked before parsing: exactly ten characters, dashes at positions 4 and 7,
    // digits elsewhere; a month or day without its leading zero fails the length test.
    const std::string text = Param(request, "date", false);
    if (text.empty()) return NowDayCount();
    std::optional<double> date;
    if (text.size() == 10 && text[4] == '-' && text[7] == '-' &&
        text.find_first_not_of("0123456789-") == std::string::npos)
        date = ParseDateText(text, "yyyy-M-d");
    if (!date) throw EBadRequest("the date must be yyyy-mm-dd: " + text);
    return *date;
}

// At most four digits, so "19999" and "19a9" throw; an empty year passes when not required.
std::string YearParam(const TServeRequest& request, bool required) {
    const std::string year = Param(request, "year", required);
    if (!year.empty() &&
        (year.size() > 4 || year.find_first_not_of("0123456789") != std::string::npos))
        throw EBadRequest("the year must be a number: " + year);
    return year;
}

}  // namespace

TServeAnswer ErrorAnswer(unsigned status, const std::string& utf8Message) {
    return JsonAnswer(status, json{{"message", utf8Message}});
}

TServeApi::TServeApi(std::string dataFolder) : m_dataFolder(std::move(dataFolder)) {}

TServeApi::~TServeApi() = default;

// The try time is recorded first, so a failed start also delays the next try. EYarvelStart reports
// its cause; any other Exception gives its message plus the load detail when there is one.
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
        if (!YarvelLoadErrorDetail().empty())
            m_startFailure += " (" + YarvelLoadErrorDetail() + ")";
    }
}

// The gap is in days, scaled by 86400 to seconds, so with kRetrySeconds 2 a retry needs about
// 0.0000231 days to have passed.
TLookupSession* TServeApi::Session() {
    if (!m_session && (NowDayCount() - m_lastStartTry) * 86400.0 >= kRetrySeconds) StartEngine();
    return m_session.get();
}

// std::bad_alloc must be caught before std::exception, which it derives from, or it would become a
// 500 answer instead of propagating.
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
    const std::string vinPrefix = "/v1/vin/";
    // "/v1/vin/ABC" matches; "/v1/vin/" (nothing after the prefix) and "/v1/vin/A/B" (another
    // slash) do not, and both end as 404.
    const bool vin = path.rfind(vinPrefix, 0) == 0 && path.size() > vinPrefix.size() &&
                     path.find('/', vinPrefix.size()) == std::string::npos;
    const bool known = vin || path == "/v1/health" || path == "/v1/data" ||
                       path == "/v1/vehicles" || path == "/v1/makes" || path == "/v1/models" ||
                       path == "/v1/batch" || path == "/v1/openapi.json";
    // The path is checked before the method, so a wrong method on an unknown path answers 404, not
    // 405.
    if (!known) return ErrorAnswer(kNotFound, "no such resource: " + path);
    const char* method = path == "/v1/batch" ? "POST" : "GET";
    if (request.Method != method) {
        TServeAnswer refused =
            ErrorAnswer(kNotAllowed, request.Method + " is not allowed here; use " + method);
        refused.Allow = method;
        return refused;
    }

    // Calling Session() here may start the engine, so a health check is itself a retry.
    if (path == "/v1/health") {
        TLookupSession* session = Session();
        json body = {{"status", session ? "ready" : "unavailable"}, {"pid", getpid()}};
        if (!session) body["message"] = m_startFailure;
        return JsonAnswer(session ? kOk : kUnavailable, body);
    }
    // Default status 200 and JSON content type; the built-in text is copied unchanged.
    if (path == "/v1/openapi.json") {
        TServeAnswer answer;
        answer.Body = kServeOpenApiJson;
        return answer;
    }
    if (path == "/v1/data") {
        return JsonAnswer(kOk, json{{"folder", platform::AnsiToUtf8(m_dataFolder)},
                                    {"engine", Session() ? "ready" : "unavailable"},
                                    {"tables", DataTables(m_dataFolder)}});
    }
    // EBadRequest derives from Exception, so it must be caught here; left to Answer it would
    // become 500.
    try {
        if (path == "/v1/batch") return Batch(request);
        return Lookup(request, vin ? path.substr(vinPrefix.size()) : std::string());
    } catch (const EBadRequest& e) {
        return ErrorAnswer(kBadRequest, e.Message());
    }
}

TServeAnswer TServeApi::Lookup(const TServeRequest& request, const std::string& vinText) {
    const std::string& path = request.Path;
    // Parameters are checked, and the date parsed, before the session, so a bad query answers 400
    // even while the engine is down.
    if (!vinText.empty()) {
        OnlyParams(request, {"date", "explain"});
    } else if (path == "/v1/vehicles") {
        OnlyParams(request, {"year", "make", "model", "date"});
    } else if (path == "/v1/makes") {
        OnlyParams(request, {"year"});
    } else {
        OnlyParams(request, {"year", "make"});
    }
    const double date = DateParam(request);
    const std::string isoDate = FormatDateText(date, "yyyy-MM-dd");
    TLookupSession* session = Session();
    if (!session) return ErrorAnswer(kUnavailable, m_startFailure);

    if (!vinText.empty()) {
        // The VIN is converted from UTF-8 to the engine's 8-bit text, trimmed and uppercased
        // before the lookup.
        const std::string vin = UpperText1252(platform::TrimBlanks(platform::Utf8ToAnsi(vinText)));
        // explain=1 adds how the answer came about, as yarvel-lookup --explain.
        const std::string explainText = Param(request, "explain", false);
        // Only absent, "0" or "1" is accepted; any other value is a 400.
        if (!explainText.empty() && explainText != "0" && explainText != "1")
            throw EBadRequest("explain must be 0 or 1: " + explainText);
        const bool explain = explainText == "1";
        const TLookupResult result =
            GuardedLookup([&] { return LookupVinText(*session, vin, date, explain); });
        return LookupAnswer(VinLookupJson(result, VinQueryJson(vin, isoDate), vin), result.Outcome);
    }
    if (path == "/v1/vehicles") {
        const std::string year = YearParam(request, true);
        const std::string make = platform::Utf8ToAnsi(Param(request, "make", true));
        const std::string model = platform::Utf8ToAnsi(Param(request, "model", true));
        const TLookupResult result =
            GuardedLookup([&] { return LookupYmmNames(*session, year, make, model, date); });
        return LookupAnswer(LookupResultJson(result, YmmQueryJson(year, make, model, isoDate)),
                            result.Outcome);
    }
    // The lists the window offers.
    const bool makes = path == "/v1/makes";
    // For /v1/makes the year may be absent; for /v1/models both year and make are required.
    const std::string year = YearParam(request, !makes);
    const std::string make =
        makes ? std::string() : platform::Utf8ToAnsi(Param(request, "make", true));
    std::optional<std::vector<std::string>> names;
    // The lambda reports Found itself, so only the Error outcome from GuardedLookup counts as a
    // failure; a list left unset is handled below.
    const TLookupResult failed = GuardedLookup([&] {
        names = makes ? session->MakeNames(year) : session->ModelNames(year, make);
        TLookupResult found;
        found.Outcome = TLookupOutcome::Found;
        return found;
    });
    if (failed.Outcome == TLookupOutcome::Error)
        return LookupAnswer(ToolErrorJson(platform::AnsiToUtf8(failed.Message)), failed.Outcome);
    // An unset list answers NotFound, which is status 200, with every known make joined by ", " in
    // the message.
    if (!names) {
        std::string known;
        for (const std::string& n : session->MakeNames()) known += (known.empty() ? "" : ", ") + n;
        return LookupAnswer(NotFoundJson(YmmQueryJson(year, make, "", ""),
                                         "No make " + make + "; the makes are: " + known),
                            TLookupOutcome::NotFound);
    }
    return LookupAnswer(makes ? MakesJson(year, *names) : ModelsJson(year, make, *names),
                        TLookupOutcome::Found);
}

TServeAnswer TServeApi::Batch(const TServeRequest& request) {
    OnlyParams(request, {"date"});
    const double defaultDate = DateParam(request);
    // Checked before the body is read, so with no engine nothing of the batch is looked up.
    if (!Session()) return ErrorAnswer(kUnavailable, m_startFailure);
    TServeAnswer answer;
    answer.ContentType = "application/x-ndjson; charset=utf-8";
    // An empty body is a batch of no lines, as an empty batch file is.
    std::shared_ptr<std::FILE> body = request.Body;
    // A batch with no body answers 200 with an empty NDJSON body.
    if (!body) return answer;
    // Refused whole before any answer goes out: once the lines stream, the
    // status is sent.
    if (const auto line = FirstLongBatchLine(body.get()))
        return ErrorAnswer(kContentTooLarge, "line " + std::to_string(*line) + " is longer than " +
                                                 std::to_string(kMaxBatchLineBytes) + " bytes");
    // Only the reader's place and one piece of answers are held, whatever
    // the number of lines; a long batch is shared with helper processes.
    struct stat st {};
    // When fstat fails the size counts as 0, so BatchParts keeps the whole batch in this process.
    const uint64_t bytes =
        fstat(fileno(body.get()), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    auto parts = std::make_shared<TBatchParts>(
        std::move(body), BatchParts(bytes, std::thread::hardware_concurrency()),
        [this, defaultDate](const TBatchLine& line, std::string& out) {
            // A line's own date overrides the query's date; a line whose date cannot be read
            // answers Error instead of falling back to the query's date.
            const std::optional<double> date =
                line.DateText.empty() ? defaultDate : ReadBatchDate(line.DateText);
            TLookupResult result;
            // m_session is read directly, not through Session(), so looking up a line never
            // restarts the engine.
            TLookupSession* session = m_session.get();
            if (!date) {
                result.Outcome = TLookupOutcome::Error;
                result.Message = "not a date: " + platform::Utf8ToAnsi(line.DateText);
            } else if (!session) {
                result.Outcome = TLookupOutcome::Error;
                result.Message = "the engine is not ready";
            } else {
                result = GuardedLookup([&] { return LookupVinText(*session, line.Vin, *date); });
            }
            // An unreadable date is shown as it was given, never as today's.
            const std::string shownDate =
                date ? FormatDateText(*date, "yyyy-MM-dd") : platform::Utf8ToAnsi(line.DateText);
            // Each line's answer is one JSON object ending in '\n', the NDJSON framing.
            AppendJsonText(VinLookupJson(result, VinQueryJson(line.Vin, shownDate), line.Vin), out);
            out += '\n';
        });
    // The closure holds the parts by shared_ptr, keeping the body and any helper processes alive
    // until the stream is dropped.
    answer.Stream = [parts](std::string& out) { return parts->Next(out); };
    return answer;
}
