// yarvel-lookup: a vehicle lookup from the command line, for people who
// integrate the host or support an installation. It loads the engine through
// the program's own binding, looks the vehicle up the way the program's silent
// lookup does, and prints the property lines the output data file would hold.
// It runs the program's own lookup procedures; where they would ask the user
// to choose, it prints the choice the program's dialog shows instead.

#include <malloc.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "BatchLines.h"
#include "DateUtils.h"
#include "Helpers.h"
#include "LookupByName.h"
#include "LookupJson.h"
#include "LookupSession.h"
#include "OndrikData.h"
#include "PrivateHostIni.h"
#include "TextHelpers.h"
#include "VehDets.h"
#include "YarvelPortal.h"
#include "platform/Files.h"
#include "platform/IniText.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "platform/Services.h"
#include "platform/TextCodec.h"

namespace {

constexpr int kExitFound = 0;
constexpr int kExitNotFound = 1;
constexpr int kExitSeveral = 2;
constexpr int kExitError = 3;

const char kSynopsis[] =
    "Usage: yarvel-lookup [OPTIONS] VIN\n"
    "       yarvel-lookup [OPTIONS] --year YEAR --make MAKE --model MODEL\n"
    "       yarvel-lookup [OPTIONS] --batch FILE\n"
    "       yarvel-lookup [OPTIONS] --list-makes [--year YEAR]\n"
    "       yarvel-lookup [OPTIONS] --list-models --year YEAR --make MAKE\n";

const char kDescription[] =
    "Looks a vehicle up through the lookup engine (libYarvel.so in this program's\n"
    "folder) the way Ondrik's silent lookup does, and prints the lines Ondrik would\n"
    "write to its output data file. Where Ondrik would ask which of several\n"
    "vehicle descriptions is meant, the choice is printed as its dialog shows\n"
    "it: the caption, the columns in which the descriptions differ, one row each.\n"
    "A VIN is upper-cased, as Ondrik's VIN edit does.\n";

const char kNotes[] =
    "Text is printed in UTF-8; the output data file itself holds Windows-1252.\n"
    "\n"
    "Memory: a batch of 10,000 lines or more lets each process's engine keep\n"
    "what it read of the tables, up to a quarter of the machine's memory between\n"
    "them, so that each part of the tables is read once. YARVEL_CACHE_MB in the\n"
    "environment (MiB per process) sets that bound instead.\n"
    "\n"
    "Exit status:\n"
    "  0  one vehicle found (--batch: every line was looked up without error)\n"
    "  1  no vehicle found, or the VIN is shorter than the engine's minimum\n"
    "  2  several vehicle descriptions in effect\n"
    "  3  error: bad command line, engine or data not usable, batch file unreadable,\n"
    "     a batch line whose result is error\n";

// A command line that cannot be run.
class EUsage : public Exception {
public:
    using Exception::Exception;
};

// The help as it has always read: the synopsis, the description, then each
// option with its value's name and its description (written with its own
// line breaks) in a column beside it, then the notes.
class THelpLayout : public CLI::Formatter {
public:
    std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const override {
        std::string out = std::string(kSynopsis) + "\n" + app->get_description() + "\nOptions:\n";
        for (const CLI::Option* option :
             app->get_options([](const CLI::Option* o) { return o->nonpositional(); }))
            out += make_option(option, false);
        return out + "\n" + app->get_footer();
    }
    std::string make_option(const CLI::Option* option, bool) const override {
        std::string names;
        for (const auto& n : option->get_snames()) names += (names.empty() ? "-" : ", -") + n;
        for (const auto& n : option->get_lnames()) names += (names.empty() ? "--" : ", --") + n;
        if (!option->get_option_text().empty()) names += " " + option->get_option_text();
        constexpr size_t kColumn = 17;
        std::string out = "  " + names;
        // A long name puts its description on the next line.
        out += out.size() + 1 > kColumn ? "\n" + std::string(kColumn, ' ')
                                        : std::string(kColumn - out.size(), ' ');
        for (const char c : option->get_description())
            out += c == '\n' ? "\n" + std::string(kColumn, ' ') : std::string(1, c);
        return out + "\n";
    }
};

struct TOptions {
    std::string Vin;
    std::optional<std::string> Year, Make, Model;
    std::optional<std::string> Date;
    std::optional<std::string> DataDir;
    std::optional<std::string> BatchFile;
    bool Json = false;
    bool Version = false;
    bool ListMakes = false;
    bool ListModels = false;
    bool Explain = false;
    bool Hints = false;
    size_t Jobs = 1;
};

// The options on CLI11; the rules between them are checked after parsing.
// Nothing when the help was asked for (it is printed then).
std::optional<TOptions> ParseCommandLine(int argc, char** argv) {
    TOptions options;
    std::vector<std::string> vins;
    options.Jobs = std::max<size_t>(1, std::thread::hardware_concurrency());
    std::string year, make, model, date, data, batch;
    CLI::App app(kDescription, "yarvel-lookup");
    app.formatter(std::make_shared<THelpLayout>());
    app.footer(kNotes);
    // A flag never takes a value (--json=yes is refused); an option given
    // twice takes the last value.
    app.option_defaults()->disable_flag_override()->multi_option_policy(
        CLI::MultiOptionPolicy::TakeLast);
    app.add_option("vin", vins)->expected(0, -1);
    const auto* dateOption =
        app.add_option("--date", date,
                       "lookup date, in the short date format (M/d/yyyy) or as\n"
                       "yyyy-mm-dd; default today. 1/1/1950 asks for the original\n"
                       "symbol. With --batch, the date of lines that give none.")
            ->option_text("DATE");
    const auto* dataOption =
        app.add_option("--data", data,
                       "use the master tables in DIR. The engine finds its data\n"
                       "folder through the host ini Pollark.Ini in the Windows\n"
                       "directory ($WINDIR); with --data, $WINDIR points at a private\n"
                       "temporary folder holding a Pollark.Ini whose section\n"
                       "[DataPath] sets UseAltDataPath=1 and AlternateDataPath=DIR.\n"
                       "Without it the engine reads the installation's Pollark.Ini,\n"
                       "and without that uses the Data folder beside this program.")
            ->option_text("DIR");
    const auto* yearOption =
        app.add_option("--year", year,
                       "look up by model year, make (name or abbreviation) and\n"
                       "model name instead of a VIN; letter case does not matter.")
            ->option_text("YEAR");
    const auto* makeOption =
        app.add_option("--make", make, "the make, with --year and --model.")->option_text("MAKE");
    const auto* modelOption = app.add_option("--model", model, "the model, with --year and --make.")
                                  ->option_text("MODEL");
    const auto* batchOption =
        app.add_option("--batch", batch,
                       "one VIN per line, optionally followed by a date (separated\n"
                       "by a comma, tab or blanks); empty lines and lines starting\n"
                       "with # are skipped. Prints one result line per VIN: VIN,\n"
                       "date, result and details, separated by tabs (with --json one\n"
                       "JSON object per line). The file may be UTF-8 with a byte-order\n"
                       "mark and have CRLF line ends.")
            ->option_text("FILE");
    const auto* jobsOption =
        app.add_option("--jobs", options.Jobs,
                       "with --batch: look the lines up in N processes at once\n"
                       "(default: the number of processors); the output keeps\n"
                       "the order of the lines.")
            ->option_text("N")
            ->check(CLI::Range(1, 1024));
    app.add_flag("--list-makes", options.ListMakes,
                 "print the makes the window offers, one a line; with --year\n"
                 "only those with a model in that year.");
    app.add_flag("--list-models", options.ListModels,
                 "print the models the window offers for --year and --make.");
    app.add_flag("--json", options.Json,
                 "print JSON (UTF-8) instead of text: one object for every\n"
                 "outcome, errors included ({\"result\":\"error\",...}).");
    const auto* explainOption =
        app.add_flag("--explain", options.Explain,
                     "tell how a VIN lookup's answer came about: the VIN pattern and\n"
                     "the mask that found it, every candidate with its effective\n"
                     "month and whether it is in effect on the date, and which one\n"
                     "was taken and why; on stderr (with --json in the object, and\n"
                     "so with --batch only with --json).");
    const auto* hintsOption =
        app.add_flag("--hints", options.Hints,
                     "say when the VIN's check digit (position 9) is not the one\n"
                     "its other characters give, or when the model year that\n"
                     "position 10 codes is not the vehicle's: on stderr, and with\n"
                     "--batch as a last \"hints:\" cell of the lines that have one.\n"
                     "Hints never change a result (JSON always carries them).");
    app.add_flag("--version", options.Version, "print the version and exit.");
    app.set_help_flag("-h,--help", "print this help and exit.");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        return std::nullopt;
    } catch (const CLI::ExtrasError&) {
        const std::vector<std::string> left = app.remaining();
        throw EUsage("unknown option " + (left.empty() ? std::string("?") : left.front()));
    } catch (const CLI::ArgumentMismatch& e) {
        // CLI11 says "json was given a disallowed flag override" for a flag
        // given a value, else names the option first: "--date: 1 required
        // DATE missing".
        const std::string what = e.what();
        if (what.find(" was given a disallowed flag override") != std::string::npos)
            throw EUsage("option --" + what.substr(0, what.find(' ')) + " takes no value");
        throw EUsage("option " + what.substr(0, what.find(':')) + " needs a value");
    } catch (const CLI::ParseError& e) {
        throw EUsage(e.what());
    }
    auto given = [](const CLI::Option* option, const std::string& value) {
        return option->count() ? std::optional<std::string>(value) : std::nullopt;
    };
    options.Date = given(dateOption, date);
    options.DataDir = given(dataOption, data);
    options.Year = given(yearOption, year);
    options.Make = given(makeOption, make);
    options.Model = given(modelOption, model);
    options.BatchFile = given(batchOption, batch);
    if (options.Version) return options;

    if (vins.size() > 1) throw EUsage("only one VIN can be given: " + vins[1]);
    const bool vinGiven = !vins.empty();
    if (vinGiven) options.Vin = vins.front();
    const bool lists = options.ListMakes || options.ListModels;
    const bool ymm = !lists && (options.Year || options.Make || options.Model);
    if (ymm && !(options.Year && options.Make && options.Model))
        throw EUsage("--year, --make and --model go together");
    const int searches = (vinGiven ? 1 : 0) + (ymm ? 1 : 0) + (options.BatchFile ? 1 : 0) +
                         (options.ListMakes ? 1 : 0) + (options.ListModels ? 1 : 0);
    if (searches == 0)
        throw EUsage("give a VIN, --year/--make/--model, --batch, --list-makes or --list-models");
    if (searches > 1)
        throw EUsage(
            "give only one of a VIN, --year/--make/--model, --batch, --list-makes and "
            "--list-models");
    if (options.ListMakes && (options.Make || options.Model))
        throw EUsage("--list-makes takes only --year");
    if (options.ListModels && (!options.Year || !options.Make || options.Model))
        throw EUsage("--list-models needs --year and --make, and no --model");
    if (jobsOption->count() && !options.BatchFile) throw EUsage("--jobs applies to --batch");
    if (hintsOption->count() && !(vinGiven || options.BatchFile))
        throw EUsage("--hints applies to a VIN lookup or --batch");
    if (explainOption->count() && !(vinGiven || (options.BatchFile && options.Json)))
        throw EUsage("--explain applies to a VIN lookup (with --batch, to --json)");
    if (options.Year && !IsIntegerText(platform::TrimBlanks(*options.Year)))
        throw EUsage("the year must be a number: " + *options.Year);
    if (vinGiven && platform::TrimBlanks(options.Vin).empty()) throw EUsage("the VIN is empty");
    return options;
}

std::string IsoDate(double dayCount) {
    return FormatDateText(dayCount, "yyyy-MM-dd");
}

// ---- Output -----------------------------------------------------------------

std::string Utf8(const std::string& ansi) {
    return platform::AnsiToUtf8(ansi);
}

// One cell of a tab-separated line.
// Text for a terminal or a line reader, in UTF-8: every control character
// (C0, DEL and the C1 ones that Windows-1252 leaves unassigned) becomes a
// blank; with `layout`, tabs and line feeds are kept.
std::string Printable(const std::string& ansi, bool layout = false) {
    std::string text = ansi;
    for (char& ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        const bool control =
            c < 0x20 || c == 0x7F || c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D;
        if (control && !(layout && (c == '\t' || c == '\n'))) ch = ' ';
    }
    return Utf8(text);
}

std::string Cell(const std::string& ansi) {
    return Printable(ansi);
}

// ---- Engine messages ----------------------------------------------------------

// The engine's boxes are written to stderr as without a handler; whether a
// lookup met an error the session tells, not the boxes. While the engine
// starts they are held back: a start that fails is reported once. Within one
// lookup a box is written once: the lookup takes several steps over the
// same records (the engine's own load, then the candidate walk), and each
// step that meets a damaged record or index page raises the same report
// again.
bool g_holdBoxes = false;
std::vector<std::string> g_heldBoxes;
std::set<std::string> g_boxesOfThisLookup;

int StderrBox(const platform::MessageBoxRequest& request) {
    const std::string line = request.caption + ": " + request.text;
    if (g_holdBoxes)
        g_heldBoxes.push_back(line);
    else if (g_boxesOfThisLookup.insert(line).second)
        std::fprintf(stderr, "%s\n", platform::AnsiToUtf8(line).c_str());
    return platform::DefaultAnswer(request);
}

// An error the tool reports (a UTF-8 message): on stderr for people, and with
// --json as the one JSON object on stdout, so that a script always has
// something to read.
void ReportError(bool json, const std::string& message, bool usage = false) {
    if (usage)
        std::fprintf(stderr, "yarvel-lookup: %s\n%sRun yarvel-lookup --help for the options.\n",
                     message.c_str(), kSynopsis);
    else
        std::fprintf(stderr, "yarvel-lookup: %s\n", message.c_str());
    if (json) std::printf("%s\n", JsonText(ToolErrorJson(message, usage)).c_str());
}

// The lookup session of the tool's run, its boxes held back while the engine
// starts, and the engine's informational boxes off for the run. Null when the
// engine did not start; Failure then holds the engine's own report, on one
// line (its message may hold line breaks).
std::unique_ptr<TLookupSession> StartSession(std::string& failure) {
    g_holdBoxes = true;
    g_heldBoxes.clear();
    std::unique_ptr<TLookupSession> session;
    try {
        session = std::make_unique<TLookupSession>();
        session->SuppressMessages(true);
    } catch (const EYarvelStart& e) {
        for (const char c : e.Cause()) {
            if (c != '\r' && c != '\n')
                failure += c;
            else if (!failure.empty() && failure.back() != ' ')
                failure += ' ';
        }
    } catch (...) {
        g_holdBoxes = false;
        throw;
    }
    g_holdBoxes = false;
    if (session) {
        for (const std::string& line : g_heldBoxes)
            std::fprintf(stderr, "%s\n", platform::AnsiToUtf8(line).c_str());
    }
    g_heldBoxes.clear();
    return session;
}

// ---- Lookups --------------------------------------------------------------------

int ExitStatus(TLookupOutcome outcome) {
    switch (outcome) {
        case TLookupOutcome::Found:
            return kExitFound;
        case TLookupOutcome::Several:
            return kExitSeveral;
        case TLookupOutcome::NotFound:
        case TLookupOutcome::Invalid:
            return kExitNotFound;
        case TLookupOutcome::Error:
            return kExitError;
    }
    return kExitError;
}

std::string JoinNames(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

// Runs one lookup; an engine error reported anywhere in it (the make and
// model lists included) makes it an error whatever it answered.
template <typename F>
TLookupResult Guarded(F&& lookup) {
    g_boxesOfThisLookup.clear();
    TLookupResult result = GuardedLookup(lookup);
    // The engine's own boxes are printed already, one line each.
    if (result.Outcome == TLookupOutcome::Error && !result.Errors.empty())
        result.Message = "the engine reported an error (see above)";
    g_boxesOfThisLookup.clear();
    return result;
}

// ---- Printing ---------------------------------------------------------------------

void PrintText(const TLookupResult& r) {
    switch (r.Outcome) {
        case TLookupOutcome::Found: {
            // Exactly the output data file's lines, with the terminal's line ends.
            std::string text = VehiclePropertiesText(*r.Vehicle);
            std::erase(text, '\r');
            std::fputs(Printable(text, true).c_str(), stdout);
            break;
        }
        case TLookupOutcome::Several:
            // What the program's choice dialog shows (and writes when headless).
            std::printf("%s\n", Printable(ChoiceText(r.Choice), true).c_str());
            break;
        case TLookupOutcome::NotFound:
        case TLookupOutcome::Invalid:
            std::printf("%s\n", Printable(r.Message).c_str());
            break;
        case TLookupOutcome::Error:
            std::fprintf(stderr, "yarvel-lookup: %s\n", Printable(r.Message).c_str());
    }
}

// How a VIN lookup's answer came about, on stderr: stdout keeps exactly
// the lines of the answer.
void PrintExplain(const TVinExplain& e) {
    auto say = [](const std::string& ansi) {
        std::fprintf(stderr, "yarvel-lookup: explain: %s\n", Printable(ansi).c_str());
    };
    if (!e.Pattern.empty()) {
        const int mask = e.MaskPosition.value_or(-1);
        say("VIN pattern " + e.Pattern + ": " +
            (mask == 0  ? std::string("the VIN with its check digit (position 9) masked")
             : mask > 0 ? "the VIN with its check digit (position 9) and position " +
                              std::to_string(mask) + " masked"
                        : std::string("no mask of the VIN gives it")));
    }
    for (size_t i = 0; i < e.Candidates.size(); ++i) {
        const TVinCandidate& c = e.Candidates[i];
        const std::string month = EffectiveMonthText(c.EffectiveFrom);
        say("candidate " + std::to_string(i + 1) + ": " + c.Pattern + " " +
            std::to_string(c.ModelYear) + " " + c.Model + ", effective " +
            (c.EffectiveFrom == 0 ? "always (blank)" : month) + ", " +
            (c.InEffect ? "in effect" : "not in effect") + " on the date" +
            (c.Row >= 0 ? ", choice row " + std::to_string(c.Row + 1) : std::string()) +
            (static_cast<int>(i) == e.Taken ? ", taken" : ""));
    }
    std::string taken = "taken: none, ";
    if (e.Taken >= 0)
        taken = "taken: candidate " + std::to_string(e.Taken + 1) + ", ";
    else if (e.Reason == TExplainReason::LastMask)
        taken = "taken: ";
    say(taken + ExplainReasonText(e.Reason));
}

// What the VIN says of itself where it disagrees (VinHintsJson's rules:
// the check digit, the model year against the vehicle found); empty when
// it does not.
std::string HintText(const std::string& vin, const TLookupResult& result) {
    const TJson hints = VinHintsJson(vin, result);
    std::string text;
    if (hints.contains("checkDigit") && !hints["checkDigit"]["valid"].get<bool>())
        text = "check digit " + hints["checkDigit"]["given"].get<std::string>() + ", expected " +
               hints["checkDigit"]["expected"].get<std::string>();
    if (hints.contains("modelYear") && hints["modelYear"].value("differs", false)) {
        const TVinRecord* vehicle = result.Vehicle.get();
        for (const auto& row : result.Vehicles)
            if (!vehicle && row) vehicle = row.get();
        text += (text.empty() ? "" : "; ") + std::string("position 10 codes model year ") +
                std::to_string(hints["modelYear"]["year"].get<int>()) +
                ", the vehicle found is of " + std::to_string(vehicle->ModelYear);
    }
    return text;
}

std::string JoinCells(const std::vector<std::string>& cells, const char* separator) {
    std::string out;
    for (size_t i = 0; i < cells.size(); ++i) out += (i ? separator : "") + Cell(cells[i]);
    return out;
}

std::string BatchTextLine(const std::string& vin, const std::string& dateText,
                          const TLookupResult& r, bool hints) {
    std::string line = Cell(vin) + "\t" + Cell(dateText) + "\t" + LookupOutcomeWord(r.Outcome);
    if (r.Outcome == TLookupOutcome::Found) {
        for (const auto& property : GetVehicleProperties(*r.Vehicle, true, "=", true))
            line += "\t" + Cell(property);
    } else if (r.Outcome == TLookupOutcome::Several) {
        // The columns in which the descriptions differ, then each row's values.
        line += "\t" + std::to_string(r.Choice.Rows.size()) + " descriptions differing in " +
                JoinCells(r.Choice.Titles, ", ") + ":";
        for (size_t i = 0; i < r.Choice.Rows.size(); ++i)
            line += (i ? " | " : " ") + JoinCells(r.Choice.Rows[i], ", ");
    } else if (!r.Message.empty()) {
        line += "\t" + Cell(r.Message);
    }
    if (hints) {
        if (const std::string hint = HintText(vin, r); !hint.empty())
            line += "\thints: " + Cell(hint);
    }
    return line;
}

// ---- Batches ---------------------------------------------------------------------

// Output goes out in blocks: one write per 64 KiB, never one per line.
constexpr size_t kOutputBlock = 64 * 1024;
// A worker process pays for starting its own engine: fewer lines than this
// each are not worth another one.
constexpr size_t kLinesPerWorker = 64;

// The lines of the file that ask for a lookup. Throws Exception when it
// cannot be read.
std::vector<TBatchLine> ReadBatch(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in || platform::DirectoryExists(path)) throw Exception("cannot read " + path);
    std::vector<TBatchLine> lines;
    std::string raw;
    for (bool first = true; std::getline(in, raw); first = false) {
        TBatchLine entry;
        if (ParseBatchLine(raw, first, entry)) lines.push_back(std::move(entry));
    }
    if (in.bad()) throw Exception("cannot read " + path);
    return lines;
}

// A progress line on stderr, "lines done of all, rate, time left", kept up
// to date on one terminal line while a batch runs; shown only when stderr is
// a terminal and the batch has taken more than a second, and wiped at the end.
class TProgress {
public:
    explicit TProgress(size_t total)
        : m_total(total), m_start(Clock::now()), m_terminal(isatty(STDERR_FILENO) == 1) {}
    ~TProgress() {
        if (m_shown) std::fputs("\r\033[K", stderr);
    }
    TProgress(const TProgress&) = delete;
    TProgress& operator=(const TProgress&) = delete;

    void Update(size_t done) {
        if (!m_terminal) return;
        const auto now = Clock::now();
        const double elapsed = std::chrono::duration<double>(now - m_start).count();
        if (elapsed <= 1.0 || (m_shown && now - m_last < std::chrono::milliseconds(200))) return;
        m_last = now;
        m_shown = true;
        const double rate = done / elapsed;
        const long left = rate > 0 ? std::lround((m_total - done) / rate) : 0;
        std::fprintf(stderr, "\r\033[K%zu of %zu lines, %.0f lines/s, %ld:%02ld left", done,
                     m_total, rate, left / 60, left % 60);
    }

private:
    using Clock = std::chrono::steady_clock;
    size_t m_total;
    Clock::time_point m_start, m_last;
    bool m_terminal;
    bool m_shown = false;
};

// Looks the lines [begin, end) up and writes one result line each to `out`;
// `done` counts the lines finished. The batch's exit status.
int LookupLines(TLookupSession& session, const TOptions& options,
                const std::vector<TBatchLine>& lines, size_t begin, size_t end, std::FILE* out,
                std::atomic<size_t>& done, const std::function<void()>& tick) {
    int status = kExitFound;
    const double today = NowDayCount();
    std::optional<double> defaultDate = today;
    if (options.Date) defaultDate = ReadBatchDate(*options.Date);
    std::string line;  // one buffer for every line's text
    for (size_t i = begin; i < end; ++i) {
        const std::string& vin = lines[i].Vin;
        const std::string& dateText = lines[i].DateText;
        const std::optional<double> date = dateText.empty() ? defaultDate : ReadBatchDate(dateText);
        TLookupResult result;
        if (!date) {
            result.Outcome = TLookupOutcome::Error;
            result.Message = "not a date: " + platform::Utf8ToAnsi(dateText);
        } else {
            result = Guarded([&] { return LookupVinText(session, vin, *date, options.Explain); });
        }
        if (result.Outcome == TLookupOutcome::Error) status = kExitError;
        // An unreadable date is shown as it was given, never as today's.
        const std::string shownDate = date ? IsoDate(*date) : platform::Utf8ToAnsi(dateText);
        // Written whole: a NUL read from the file must not cut the line.
        line.clear();
        if (options.Json)
            AppendJsonText(VinLookupJson(result, VinQueryJson(vin, shownDate), vin), line);
        else
            line = BatchTextLine(vin, dateText.empty() ? shownDate : platform::Utf8ToAnsi(dateText),
                                 result, options.Hints);
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), out);
        done.fetch_add(1, std::memory_order_relaxed);
        if ((i - begin) % 256 == 255) tick();
    }
    return status;
}

// Copies the whole file to stdout: in the kernel where it can (a file or a
// pipe), else in blocks.
bool CopyToStdout(int fd) {
    std::fflush(stdout);
    if (lseek(fd, 0, SEEK_SET) != 0) return false;
    for (;;) {
        const ssize_t sent = sendfile(STDOUT_FILENO, fd, nullptr, size_t{1} << 30);
        if (sent > 0) continue;
        if (sent == 0) return true;
        if (errno == EINTR) continue;
        // Not for this kind of output: copy what is left by hand.
        if (errno != EINVAL && errno != ENOSYS) return false;
        break;
    }
    std::vector<char> block(kOutputBlock);
    for (;;) {
        const ssize_t got = read(fd, block.data(), block.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        for (ssize_t put = 0; put < got;) {
            const ssize_t n =
                write(STDOUT_FILENO, block.data() + put, static_cast<size_t>(got - put));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            put += n;
        }
    }
}

// The batch over worker processes, each with its own engine (the engine
// keeps one session per process) and a contiguous share of the lines; each
// writes to an unnamed temporary file, and the files are copied to stdout in
// input order once all are done.
int RunWorkers(const TOptions& options, const std::vector<TBatchLine>& lines, size_t workers) {
    // The lines done by each worker, shared with them.
    void* shared = mmap(nullptr, workers * sizeof(std::atomic<size_t>), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) throw Exception("cannot share memory with the batch's workers");
    auto* done = static_cast<std::atomic<size_t>*>(shared);
    for (size_t w = 0; w < workers; ++w) new (&done[w]) std::atomic<size_t>(0);
    struct TWorker {
        pid_t Pid = -1;
        int File = -1;
        int Status = kExitError;
    };
    std::vector<TWorker> pool(workers);
    auto cleanup = [&] {
        for (TWorker& w : pool) {
            if (w.Pid > 0) waitpid(w.Pid, nullptr, 0);
            if (w.File >= 0) close(w.File);
        }
        munmap(shared, workers * sizeof(std::atomic<size_t>));
    };
    std::fflush(stdout);
    std::fflush(stderr);
    for (size_t w = 0; w < workers; ++w) {
        std::string name = platform::TempFolder() + "yarvel-lookup-out.XXXXXX";
        pool[w].File = mkstemp(name.data());
        if (pool[w].File < 0) {
            cleanup();
            throw Exception("cannot create a temporary file in " + platform::TempFolder());
        }
        unlink(name.c_str());
        const size_t begin = lines.size() * w / workers;
        const size_t end = lines.size() * (w + 1) / workers;
        pool[w].Pid = fork();
        if (pool[w].Pid < 0) {
            cleanup();
            throw Exception("cannot start the batch's workers");
        }
        if (pool[w].Pid == 0) {
            int status = kExitError;
            try {
                std::string failure;
                const std::unique_ptr<TLookupSession> session = StartSession(failure);
                std::FILE* out = fdopen(pool[w].File, "w");
                if (session && out) {
                    static char buffer[kOutputBlock];
                    std::setvbuf(out, buffer, _IOFBF, sizeof buffer);
                    status = LookupLines(*session, options, lines, begin, end, out, done[w], [] {});
                    if (std::fflush(out) != 0) status = kExitError;
                }
            } catch (const std::exception& e) {
                std::fprintf(stderr, "yarvel-lookup: %s\n", e.what());
            }
            std::fflush(stderr);
            _exit(status);
        }
    }
    TProgress progress(lines.size());
    int status = kExitFound;
    bool complete = true;
    for (size_t running = workers; running > 0;) {
        int wstatus = 0;
        const pid_t pid = waitpid(-1, &wstatus, WNOHANG);
        if (pid == 0) {
            size_t sum = 0;
            for (size_t w = 0; w < workers; ++w) sum += done[w].load(std::memory_order_relaxed);
            progress.Update(sum);
            usleep(50 * 1000);
            continue;
        }
        if (pid < 0 && errno == EINTR) continue;
        if (pid < 0) break;
        for (TWorker& w : pool) {
            if (w.Pid != pid) continue;
            w.Pid = -1;
            --running;
            if (WIFEXITED(wstatus))
                w.Status = WEXITSTATUS(wstatus);
            else
                complete = false;
        }
    }
    for (const TWorker& w : pool) status = std::max(status, w.Status);
    if (complete) {
        for (const TWorker& w : pool)
            if (!CopyToStdout(w.File)) complete = false;
    }
    cleanup();
    if (!complete) {
        std::fprintf(stderr,
                     "yarvel-lookup: a batch worker did not finish; the output is not whole\n");
        return kExitError;
    }
    return status;
}

// The run's session; null, with the engine's failure reported, when it did
// not start.
std::unique_ptr<TLookupSession> StartSessionOrReport(bool json) {
    std::string failure;
    std::unique_ptr<TLookupSession> session = StartSession(failure);
    if (!session) {
        ReportError(json, "the engine did not start" +
                              (failure.empty() ? "" : ": " + platform::AnsiToUtf8(failure)));
    }
    return session;
}

// A long batch reaches much of the tables: unless the caller chose a bound,
// each process's engine may keep its share of them in memory (a few blocks a
// line, a quarter of the machine's memory between the processes at most),
// so that each block of the tables is read once, not each record. What is
// kept grows only with what is read.
void SizeEngineCaches(size_t lines, size_t processes) {
    constexpr size_t kLongBatch = 10000;
    constexpr size_t kBytesPerLine = 8 << 10;
    if (lines < kLongBatch) return;
    // The caches grow a block at a time: the heap then grows in large
    // steps, not one system call per few blocks.
    mallopt(M_TOP_PAD, 64 << 20);
    if (std::getenv("YARVEL_CACHE_MB") != nullptr) return;
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0) return;
    const size_t memory = static_cast<size_t>(pages) * static_cast<size_t>(pageSize);
    const size_t each = std::min(lines * kBytesPerLine / processes, memory / 4 / processes);
    const size_t mb = std::min<size_t>(each >> 20, 65536);
    if (mb >= 64) setenv("YARVEL_CACHE_MB", std::to_string(mb).c_str(), 1);
}

int RunBatch(const TOptions& options) {
    std::vector<TBatchLine> lines;
    try {
        lines = ReadBatch(*options.BatchFile);
    } catch (const Exception& e) {
        ReportError(options.Json, e.Message());
        return kExitError;
    }
    const size_t workers =
        std::min<size_t>(options.Jobs, std::max<size_t>(1, lines.size() / kLinesPerWorker));
    SizeEngineCaches(lines.size(), workers);
    {
        // Started once here, so that an engine that does not start is
        // reported once whatever the number of workers.
        const std::unique_ptr<TLookupSession> session = StartSessionOrReport(options.Json);
        if (!session) return kExitError;
        if (workers <= 1) {
            TProgress progress(lines.size());
            std::atomic<size_t> done{0};
            return LookupLines(*session, options, lines, 0, lines.size(), stdout, done,
                               [&] { progress.Update(done.load()); });
        }
    }
    return RunWorkers(options, lines, workers);
}

// The makes or models list, one name a line (with --json one object).
int RunList(TLookupSession& session, const TOptions& options) {
    const std::string year =
        options.Year ? std::to_string(StrToIntTrimmed(*options.Year)) : std::string();
    const std::string make = options.Make ? platform::Utf8ToAnsi(*options.Make) : std::string();
    std::optional<std::vector<std::string>> names;
    TLookupResult failed = Guarded([&] {
        names = options.ListMakes ? session.MakeNames(year) : session.ModelNames(year, make);
        TLookupResult r;
        r.Outcome = TLookupOutcome::Found;
        return r;
    });
    if (failed.Outcome == TLookupOutcome::Error) {
        if (options.Json)
            std::printf("%s\n", JsonText(ToolErrorJson(Utf8(failed.Message))).c_str());
        std::fprintf(stderr, "yarvel-lookup: %s\n", Printable(failed.Message).c_str());
        return kExitError;
    }
    if (!names) {
        const std::string message =
            "No make " + make + "; the makes are: " + JoinNames(session.MakeNames());
        if (options.Json)
            std::printf("%s\n",
                        JsonText(NotFoundJson(YmmQueryJson(year, make, "", ""), message)).c_str());
        else
            std::printf("%s\n", Printable(message).c_str());
        return kExitNotFound;
    }
    if (options.Json) {
        const TJson json =
            options.ListMakes ? MakesJson(year, *names) : ModelsJson(year, make, *names);
        std::printf("%s\n", JsonText(json).c_str());
    } else {
        for (const std::string& name : *names) std::printf("%s\n", Printable(name).c_str());
    }
    return kExitFound;
}

int Run(const TOptions& options) {
    std::optional<double> date = NowDayCount();
    if (options.Date) {
        date = ReadBatchDate(*options.Date);
        if (!date) throw EUsage("not a date: " + *options.Date);
    }
    // A private host ini points the engine at --data; its folder's name
    // starts "yarvel-lookup.", and one of a killed run is removed later.
    std::optional<TPrivateHostIni> hostIni;
    if (options.DataDir) hostIni.emplace(*options.DataDir, "yarvel-lookup");

    if (options.BatchFile) return RunBatch(options);
    const std::unique_ptr<TLookupSession> session = StartSessionOrReport(options.Json);
    if (!session) return kExitError;
    if (options.ListMakes || options.ListModels) return RunList(*session, options);

    TLookupResult result;
    TJson query;
    std::string vin;  // of a VIN lookup
    if (options.Year) {
        const std::string make = platform::Utf8ToAnsi(*options.Make);
        const std::string model = platform::Utf8ToAnsi(*options.Model);
        result =
            Guarded([&] { return LookupYmmNames(*session, *options.Year, make, model, *date); });
        query = YmmQueryJson(platform::TrimBlanks(*options.Year), make, model, IsoDate(*date));
    } else {
        vin = UpperText1252(platform::TrimBlanks(platform::Utf8ToAnsi(options.Vin)));
        result = Guarded([&] { return LookupVinText(*session, vin, *date, options.Explain); });
        query = VinQueryJson(vin, IsoDate(*date));
    }
    if (options.Json) {
        std::printf("%s\n", JsonText(vin.empty() ? LookupResultJson(result, query)
                                                 : VinLookupJson(result, query, vin))
                                .c_str());
        if (result.Outcome == TLookupOutcome::Error)
            std::fprintf(stderr, "yarvel-lookup: %s\n", Utf8(result.Message).c_str());
    } else {
        PrintText(result);
        if (options.Hints) {
            if (const std::string hint = HintText(vin, result); !hint.empty())
                std::fprintf(stderr, "yarvel-lookup: hint: %s\n", Printable(hint).c_str());
        }
        if (result.Explain) PrintExplain(*result.Explain);
    }
    return ExitStatus(result.Outcome);
}

// Whether JSON was asked for, read before the command line is parsed so that
// a command line that cannot be parsed is answered in JSON too.
bool JsonAsked(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") break;
        if (arg == "--json" || arg.rfind("--json=", 0) == 0) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    platform::SetMessageBoxHandler(StderrBox);
    const bool json = JsonAsked(argc, argv);
    try {
        const std::optional<TOptions> parsed = ParseCommandLine(argc, argv);
        if (!parsed) return kExitFound;
        const TOptions& options = *parsed;
        // Whole blocks to stdout, never a write per line.
        // glibc takes the size only with a buffer given; a plain array, as
        // stdout is flushed at exit after static objects are destroyed.
        static char stdoutBuffer[kOutputBlock];
        std::setvbuf(stdout, stdoutBuffer, _IOFBF, sizeof stdoutBuffer);
        if (options.Version) {
            const std::string version = GetVersionString(platform::ProgramFileName(), 2);
            std::printf("yarvel-lookup %s\n", version.empty() ? "(no version)" : version.c_str());
            return kExitFound;
        }
        return Run(options);
    } catch (const EUsage& e) {
        ReportError(json, e.Message(), true);
    } catch (const EYarvelPortal& e) {
        std::string message = platform::AnsiToUtf8(e.Message());
        if (!YarvelLoadErrorDetail().empty()) message += " (" + YarvelLoadErrorDetail() + ")";
        ReportError(json, message);
    } catch (const std::exception& e) {
        ReportError(json, e.what());
    }
    return kExitError;
}
