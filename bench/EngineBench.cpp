// Engine benchmarks through the C boundary, loaded with dlopen as the program
// loads it, on generated masters of 10,000 and 1,000,000 descriptions (built
// with the tools' builder once, kept in the build tree while their stamp
// matches). SQLite answers the same VIN lookups on the same rows as the
// baseline, set up fairly: a file database opened read-only, the key indexed,
// one prepared statement reused, a read transaction held across the loop
// with locking_mode=EXCLUSIVE, a page cache as large as ours; and a second
// connection with mmap_size covering the file. Ratios are taken against the
// faster of the two.
//
// Lookups use 100,000 VINs drawn at random over the whole table, each timed
// on its own: CPU time (the thread's clock) and wall time in separate
// columns, as p50 and p99. The runs that check for system calls read no
// clock at all between their two readings of /proc/self/io.
//
// Targets (the summary table at the end; exit status 1 when one is missed):
//   YarvelGetRecordByVIN, 1,000,000 rows: p50 CPU <= 3 us, p99 CPU <= 6 us,
//     >= 4x SQLite's best fair configuration (every answer checked against
//     its record, see xbase/FORMAT.md);
//   growth of the p50 from 10,000 to 1,000,000 rows <= 1.5x (the median of
//     five rounds that measure both sizes in turn);
//   a warm lookup makes no read system call;
//   YarvelStart + YarvelStop under 1 ms wall at either size, and flat (1.5x);
//   YarvelGetListOfModels over a make with 300+ models under 100 us;
//   16 lookup processes on one data folder: aggregate throughput >= 0.8 x
//     cores x one process's (the median of five rounds), every answer
//     equal to the single run's.
//
// For profiling: `--lookups` (`--lookups-small`) times only the VIN lookups
// on the large (small) master and makes one untimed warm pass, alone in
// bench::ProfiledPass. A lookup executes about as many instructions on
// either master (callgrind: 7,370 on the small, 7,670 on the large), so what
// grows with the table is the time memory takes: on the large master a
// lookup waits for its leaf and its record from memory (the leaf prefetched
// whole, see LeafCache) and for a few smaller arrays from the last-level
// cache (the flattened level above the leaves, the caches' rings).
//
// `engine_bench --worker FOLDER COUNT PASSES` is the child process of the
// concurrency run (started by the benchmark itself).
//
// `engine_bench --tool` runs yarvel-lookup as a user does instead: a batch
// of 1,000,000 random VINs over the 1M master, --json, with its output in a
// file, in one process and with --jobs 2, next to the engine's bare lookup
// loop over the same VINs in this process; and once more under strace, with
// 20,000 VINs and then the same again, to count the system calls of a cold
// and of a warm pass. Targets (exit status 1 when one is missed):
//   --jobs 2 over 1M VINs in at most 3 s wall; one process >= 200,000 VINs/s;
//   a warm pass: no read call, at most one write per 64 KiB of output;
//   a cold pass: no file status call per lookup (the change check runs on a
//     clock: a few a second), nothing per lookup besides reads and writes.
// The engine's loop and every run of the tool get one cache bound
// (YARVEL_CACHE_MB=4096: what a long batch of the tool gets by itself).
// Figures of 2026-12-13 (this 2-core VM, quiet; three runs): the engine's
// loop 2.6-3.0 us a VIN cold; the tool 15.9-16.9 us a VIN in one process
// (59,064-62,847 VINs/s, about 1 KB of JSON a VIN) and 10.8-13.2 s for
// --jobs 2: both speed targets missed (before the lookup core's trims: 33
// us and 22 s), the system-call targets met (warm pass: 0 reads, one write
// per 64 KiB; cold pass: 87-91 status calls in all, 2.6 reads a lookup,
// each of a 4 KiB block).
// Profiles put a third of the tool's time in building and writing the
// JSON (nlohmann: about 3 ns a byte written, plus the tree), the rest in
// the lookup's cold seek and record read, the candidate's load and the
// choice's field values.
#include <dlfcn.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "TableBuild.h"
#include "platform/RecordingServices.h"
#include "platform/TempFolder.h"
#include "yarvel.h"

namespace {

namespace fs = std::filesystem;

struct TMakeInfo {
    const char* abbr;
    const char* name;
    const char* wmi;
};

const TMakeInfo kMakes[] = {{"ACUR", "Acura", "JH4"},
                            {"AUDI", "Audi", "WAU"},
                            {"BMW", "BMW", "WBA"},
                            {"BUIC", "Buick", "1G4"},
                            {"CADI", "Cadillac", "1G6"},
                            {"CHEV", "Chevrolet", "1G1"},
                            {"CHRY", "Chrysler", "1C3"},
                            {"DODG", "Dodge", "1B3"},
                            {"FORD", "Ford", "1FA"},
                            {"GMC", "GMC", "1GT"},
                            {"HOND", "Honda", "1HG"},
                            {"HYUN", "Hyundai", "KMH"},
                            {"INFI", "Infiniti", "JNK"},
                            {"ISU", "Isuzu", "JAA"},
                            {"JAGU", "Jaguar", "SAJ"},
                            {"JEEP", "Jeep", "1J4"},
                            {"KIA", "Kia", "KNA"},
                            {"LEXU", "Lexus", "JTH"},
                            {"LINC", "Lincoln", "1LN"},
                            {"LNDR", "Land Rover", "SAL"},
                            {"MAZD", "Mazda", "JM1"},
                            {"MERC", "Mercury", "1ME"},
                            {"MERZ", "Mercedes-Benz", "WDB"},
                            {"MITS", "Mitsubishi", "JA3"},
                            {"NISS", "Nissan", "1N4"},
                            {"OLDS", "Oldsmobile", "1G3"},
                            {"PLYM", "Plymouth", "1P3"},
                            {"PONT", "Pontiac", "1G2"},
                            {"PORS", "Porsche", "WP0"},
                            {"RR", "Rolls-Royce & Bentley", "SCA"},
                            {"SAAB", "Saab", "YS3"},
                            {"SATR", "Saturn", "1G8"},
                            {"SUBA", "Subaru", "JF1"},
                            {"TOYT", "Toyota", "JT2"},
                            {"VOLK", "Volkswagen", "WVW"},
                            {"VOLV", "Volvo", "YV1"}};
constexpr int kMakeCount = sizeof kMakes / sizeof kMakes[0];
constexpr int kYears = 43;    // 1985 to 2027
constexpr int kModels = 320;  // per make and year: the model list's case
const char kYearCodes[] = "ABCDEFGHJKLMNPRSTVWXY123456789";
const char kBase36[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr int kSmall = 10000;
constexpr int kLarge = 1000000;
constexpr int kLookups = 100000;
constexpr const char* kStamp = "engine bench master v2";

// Description i: make, year, model and sub-model follow from the index, so
// that every make and year of the large master holds all 320 models and
// every VIN pattern two descriptions or one.
struct TDescription {
    int make, year, model, sub;
};

TDescription Describe(int i) {
    return {i % kMakeCount, 1985 + (i / kMakeCount) % kYears, (i / (kMakeCount * kYears)) % kModels,
            i / (kMakeCount * kYears * kModels)};
}

std::string Pattern(const TDescription& d) {
    std::string vin = kMakes[d.make].wmi;
    vin += kBase36[d.model / 36];
    vin += kBase36[d.model % 36];
    vin += kBase36[(d.sub / 2) % 36];
    vin += 'A';
    vin += d.year >= 2015 ? '1' : '0';  // the year letter repeats after 30 years
    vin += '&';
    vin += kYearCodes[(d.year - 1980) % 30];
    return vin;
}

std::string ModelName(int model) {
    return "SERIES " + std::to_string(100 + model);
}

const char kColumns[] =
    "VIN,IIN,REC_TYPE,MANUFACT,MODELNAME,BODYSTYLE,ENGNSIZE,ENGN_CYLN,ENGN_TYPE,FOURWHDRV,"
    "CONT_PERF,REST_IND,ANTILCKBRK,DAYRLIND,ANTITHEFT,SPLINFOSEL,MODELINFO,BODYINFO,"
    "ENGNINFO,RESTINFO,TRANSINFO,NOTCLASINF,TWODIGVSR,VSRSYM,TWODIGNVSR,NON_VSRSYM,"
    "CLASSCODE,STAT_EXEP,COMP_SYM,COLL_SYM,PRICE_SYM,EFF_DATE";
constexpr int kColumnCount = 32;

// The fields of description i in the order of kColumns.
std::vector<std::string> Row(int i) {
    static const char* bodies[] = {"SEDAN 4D", "COUPE 2D", "WAGON 4D", "UTIL 4D 4X4", "PICKUP"};
    static const char* infos[] = {"BASE", "LX", "EX", "SPORT", "LIMITED", "PREMIUM"};
    const TDescription d = Describe(i);
    const int symbol = 5 + (i * 7) % 22;
    char iin[8];
    std::snprintf(iin, sizeof iin, "%02d%02d", d.year % 100, i % 100);
    auto num = [](int v) {
        char b[8];
        std::snprintf(b, sizeof b, "%02d", v);
        return std::string(b);
    };
    return {Pattern(d),
            iin,
            d.year >= 2011 ? "3" : "1",
            kMakes[d.make].abbr,
            ModelName(d.model),
            bodies[d.sub % 5],
            d.sub % 2 ? "3.0" : "2.4",
            d.sub % 2 ? "6" : "4",
            "",
            d.sub == 3 ? "4" : "",
            "",
            "G",
            "S",
            "S",
            "P",
            "",
            infos[d.sub % 6],
            bodies[d.sub % 5],
            d.sub % 2 ? "3.0L 6 CYL" : "2.4L 4 CYL",
            "FRONT/SIDE AIRBAGS",
            "A5",
            "",
            num(symbol),
            "",
            num(symbol - 2),
            "",
            "PC",
            i % 11 ? "" : "MA",
            std::to_string(10 + symbol),
            std::to_string(12 + symbol),
            std::to_string(8 + symbol),
            d.sub % 2 ? "0105" : ""};
}

std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

void WriteSqlite(const std::string& path, int count) {
    fs::remove(path);
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("sqlite " + path);
    auto exec = [&](const std::string& sql) {
        char* error = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            std::string message = error ? error : "?";
            sqlite3_free(error);
            throw std::runtime_error("SQLite: " + sql + ": " + message);
        }
    };
    exec(std::string("CREATE TABLE master(") + kColumns + ")");
    exec("BEGIN");
    std::string insert = "INSERT INTO master VALUES(?";
    for (int c = 1; c < kColumnCount; ++c) insert += ",?";
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, (insert + ")").c_str(), -1, &statement, nullptr);
    for (int i = 0; i < count; ++i) {
        const std::vector<std::string> row = Row(i);
        for (int c = 0; c < kColumnCount; ++c)
            sqlite3_bind_text(statement, c + 1, row[c].c_str(), static_cast<int>(row[c].size()),
                              SQLITE_TRANSIENT);
        sqlite3_step(statement);
        sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    exec("COMMIT");
    // The same key as VINTAG, records sharing it in record order.
    exec("CREATE INDEX vintag ON master(substr(VIN,1,10))");
    sqlite3_close(db);
}

// A data folder with the three tables and the SQLite copy of the master,
// kept in the build tree between runs.
std::string DataSet(int count) {
    const std::string folder =
        std::string(ENGINE_BENCH_DATA_DIR) + "/master-" + std::to_string(count) + "/";
    const std::string stampPath = folder + "stamp";
    std::string stamp;
    std::getline(std::ifstream(stampPath), stamp);
    if (stamp == kStamp) return folder;
    std::fprintf(stderr, "Generating %d descriptions into %s ...\n", count, folder.c_str());
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string sample = YARVEL_SAMPLE_DIR;
    {
        std::ofstream out(folder + "Yarvel.csv", std::ios::binary);
        out << kColumns << "\n";
        for (int i = 0; i < count; ++i) {
            const std::vector<std::string> row = Row(i);
            for (int c = 0; c < kColumnCount; ++c) out << (c ? "," : "") << CsvField(row[c]);
            out << "\n";
        }
    }
    BuildTable(sample + "/Yarvel.schema", folder + "Yarvel.csv", folder + "Yarvel.dbf");
    fs::remove(folder + "Yarvel.csv");
    {
        std::ofstream makes(folder + "AutoMake.csv", std::ios::binary);
        makes << "ABBR,MAKE\n";
        for (const auto& m : kMakes) makes << m.abbr << ",\"" << m.name << "\"\n";
    }
    BuildTable(sample + "/AutoMake.schema", folder + "AutoMake.csv", folder + "AutoMake.dbf");
    BuildTable(sample + "/VinTrans.schema", sample + "/VinTrans.csv", folder + "VinTrans.dbf");
    WriteSqlite(folder + "master.sqlite", count);
    std::ofstream(stampPath) << kStamp << "\n";
    return folder;
}

uint64_t Mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// The VINs of a run, drawn at random over the table, back to back in one
// buffer in the order they are looked up. A caller asks with a VIN in its own
// fresh memory; a list of separately allocated strings added cache misses of
// its own to every lookup timed (more on the large master, whose data crowds
// them out of the cache: about one in five of a lookup's misses there).
class TVinList {
public:
    static constexpr size_t kLength = 17;
    TVinList(int count, int lookups) {
        m_text.reserve(static_cast<size_t>(lookups) * kLength);
        for (int k = 0; k < lookups; ++k) {
            std::string vin = Pattern(Describe(static_cast<int>(Mix(k * 31 + count) % count)));
            vin[8] = static_cast<char>('0' + k % 10);  // the check digit
            vin += "A123456";
            if (vin.size() != kLength) throw std::logic_error("a VIN of the wrong length: " + vin);
            m_text += vin;
        }
    }
    size_t size() const { return m_text.size() / kLength; }
    std::string_view operator[](size_t i) const { return {m_text.data() + i * kLength, kLength}; }

private:
    std::string m_text;
};

struct TEngine {
    void* handle = nullptr;
#define ENGINE_BENCH_SLOT_(Name) TYarvel##Name##Func Name = nullptr;
    YARVEL_EXPORTS(ENGINE_BENCH_SLOT_)
#undef ENGINE_BENCH_SLOT_

    TEngine() {
        handle = dlopen(YARVEL_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!handle) throw std::runtime_error(dlerror());
#define ENGINE_BENCH_BIND_(Name) Bind(Name, "Yarvel" #Name);
        YARVEL_EXPORTS(ENGINE_BENCH_BIND_)
#undef ENGINE_BENCH_BIND_
    }
    template <typename F>
    void Bind(F& slot, const char* name) {
        slot = reinterpret_cast<F>(dlsym(handle, name));
        if (!slot) throw std::runtime_error(std::string("missing export ") + name);
    }
};

void UseFolder(const std::string& windowsDir, const std::string& data) {
    fs::create_directories(windowsDir);
    std::ofstream ini(windowsDir + "Pollark.Ini", std::ios::binary);
    ini << "[DataPath]\r\nUseAltDataPath=1\r\nAlternateDataPath=" << data << "\r\n";
}

TYarvelString* Str(std::string_view s) {
    return YarvelStringCreate(s.data(), static_cast<int32_t>(s.size()));
}

// One VIN lookup through the engine; a digest of the answer for comparing runs.
uint64_t Lookup(TEngine& e, TVinRecord& record, std::string_view vin) {
    YarvelStringRelease(record.VIN);
    record.VIN = Str(vin);
    const bool found = e.GetRecordByVIN(&record);
    uint64_t h = found ? 1 : 2;
    h = Mix(h ^ static_cast<uint64_t>(record.Symbol));
    h = Mix(h ^ static_cast<uint64_t>(record.NonVSRSymbol) ^ (uint64_t(record.ModelYear) << 20));
    const char* model = YarvelStringText(record.Model);
    for (int32_t k = 0; k < YarvelStringLength(record.Model); ++k) h = Mix(h ^ uint8_t(model[k]));
    return h;
}

// ---- SQLite, the same lookup ---------------------------------------------------

struct TSqliteLookup {
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    std::vector<std::string> fields = std::vector<std::string>(kColumnCount);

    TSqliteLookup(const std::string& path, long cacheKiB, bool mmap) {
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open " + path);
        Exec("PRAGMA cache_size=-" + std::to_string(cacheKiB));
        Exec("PRAGMA locking_mode=EXCLUSIVE");
        if (mmap) Exec("PRAGMA mmap_size=" + std::to_string(fs::file_size(path) + (64 << 20)));
        sqlite3_prepare_v2(db, "SELECT * FROM master WHERE substr(VIN,1,10) = ?", -1, &statement,
                           nullptr);
        Exec("BEGIN");  // a read transaction held across the loop
    }
    ~TSqliteLookup() {
        sqlite3_finalize(statement);
        Exec("COMMIT");
        sqlite3_close(db);
    }
    void Exec(const std::string& sql) {
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error("SQLite: " + sql + ": " + sqlite3_errmsg(db));
    }
    // The engine's steps: the masks in order, the first record in effect on
    // the date (EFF_DATE blank or 0105 here, both in effect), every field read.
    uint64_t Lookup(std::string_view vin) {
        static const int kPosition[6] = {0, 0, 6, 4, 8, 7};
        for (int mask = 1; mask <= 5; ++mask) {
            std::string key(vin.substr(0, 10));
            key[8] = '&';
            if (kPosition[mask] > 0) key[kPosition[mask] - 1] = '&';
            sqlite3_bind_text(statement, 1, key.c_str(), static_cast<int>(key.size()),
                              SQLITE_STATIC);
            if (sqlite3_step(statement) == SQLITE_ROW) {
                for (int c = 0; c < kColumnCount; ++c) {
                    const auto* text =
                        reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
                    fields[c].assign(text ? text : "", sqlite3_column_bytes(statement, c));
                }
                sqlite3_reset(statement);
                return Mix(std::atoi(fields[22].c_str())) ^ fields[4].size();
            }
            sqlite3_reset(statement);
        }
        return 0;
    }
};

// ---- The summary -----------------------------------------------------------------

using bench::Fmt;
using bench::Nanos;
using bench::PrintRow;
using bench::TimeEach;
using bench::TTimes;
bench::TSummary g_summary;

void Verdict(const std::string& measure, const std::string& ours, const std::string& baseline,
             const std::string& ratio, const std::string& target, bool met) {
    g_summary.Add(measure, ours, baseline, ratio, target, met);
}

struct TSession {
    TEngine& e;
    TSession(TEngine& engine) : e(engine) { e.Start(); }
    ~TSession() { e.Stop(); }
};

// ---- Concurrency -------------------------------------------------------------------

// A worker: starts the session, looks every VIN up once to warm its caches,
// says it is ready, waits for the start, then looks them all up again in
// `passes` passes and writes the digest of the answers (the same in every
// pass, or the worker fails) and its lookup count.
int Worker(const std::string& folder, int count, int passes) {
    platform::testing::TempFolder windows(true);
    platform::testing::RecordingServices boxes;
    UseFolder(windows.WindowsDir(), folder);
    TEngine e;
    e.Start();
    const TVinList vins(count, kLookups);
    TVinRecord record{};
    record.EffectiveDate = 45000.0;
    for (size_t i = 0; i < vins.size(); ++i) Lookup(e, record, vins[i]);
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    char go = 0;
    if (::read(STDIN_FILENO, &go, 1) < 0) return 1;
    uint64_t first = 0;
    for (int pass = 0; pass < passes; ++pass) {
        uint64_t digest = 0;
        for (size_t i = 0; i < vins.size(); ++i) digest = Mix(digest ^ Lookup(e, record, vins[i]));
        if (pass == 0) first = digest;
        if (digest != first) return 1;
    }
    YarvelVinRecordClear(&record);
    e.Stop();
    std::printf("%" PRIu64 " %d %zu\n", first, kLookups * passes, boxes.Boxes().size());
    return 0;
}

struct TRunResult {
    double seconds = 0;
    long lookups = 0;
    std::set<std::string> answers;
    bool failed = false;
};

// Runs `processes` workers on one data folder, each making `passes` passes
// over its VINs, and times them from the start signal to the last answer.
TRunResult RunWorkers(const char* self, const std::string& folder, int count, int processes,
                      int passes) {
    struct TChild {
        pid_t pid;
        FILE* out;
        int go;
    };
    std::vector<TChild> children;
    TRunResult result;
    for (int p = 0; p < processes; ++p) {
        int toChild[2], fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0) throw std::runtime_error("pipe");
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(toChild[0], STDIN_FILENO);
            dup2(fromChild[1], STDOUT_FILENO);
            close(toChild[1]);
            close(fromChild[0]);
            const std::string n = std::to_string(count), p = std::to_string(passes);
            execl(self, self, "--worker", folder.c_str(), n.c_str(), p.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(toChild[0]);
        close(fromChild[1]);
        children.push_back({pid, fdopen(fromChild[0], "r"), toChild[1]});
    }
    char line[256];
    for (auto& c : children) {
        if (!std::fgets(line, sizeof line, c.out) || std::strcmp(line, "ready\n") != 0)
            result.failed = true;
    }
    const int64_t start = Nanos(CLOCK_MONOTONIC);
    for (auto& c : children) {
        if (::write(c.go, "g", 1) != 1) result.failed = true;
        close(c.go);
    }
    for (auto& c : children) {
        uint64_t digest = 0;
        long n = 0;
        size_t boxes = 0;
        if (!std::fgets(line, sizeof line, c.out) ||
            std::sscanf(line, "%" SCNu64 " %ld %zu", &digest, &n, &boxes) != 3 || boxes != 0) {
            result.failed = true;
        }
        result.lookups += n;
        result.answers.insert(std::to_string(digest));
    }
    result.seconds = (Nanos(CLOCK_MONOTONIC) - start) / 1e9;
    for (auto& c : children) {
        int status = 0;
        waitpid(c.pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) result.failed = true;
        std::fclose(c.out);
    }
    return result;
}

// Throughput of `processes` processes doing the same fixed arithmetic,
// against one alone.
double SpinScaling(int processes) {
    auto run = [](int n) {
        const int64_t start = Nanos(CLOCK_MONOTONIC);
        std::vector<pid_t> pids;
        for (int p = 0; p < n; ++p) {
            const pid_t pid = fork();
            if (pid == 0) {
                uint64_t x = 1;
                for (int i = 0; i < 100000000; ++i)
                    x = x * 6364136223846793005ull + 1442695040888963407ull;
                _exit(x == 42 ? 1 : 0);
            }
            pids.push_back(pid);
        }
        for (pid_t pid : pids) waitpid(pid, nullptr, 0);
        return n / ((Nanos(CLOCK_MONOTONIC) - start) / 1e9);
    };
    const double one = run(1);
    return run(processes) / one;
}

}  // namespace

// ---- yarvel-lookup --batch, as a user runs it ---------------------------------

struct TToolRun {
    double wall = 0;  // seconds
    long lines = 0;
    long bytes = 0;
    int status = -1;
    std::map<std::string, long> calls;  // under strace: system call -> count
};

// Runs argv with stdout into `output`; under `strace -f -c` when counting.
TToolRun RunTool(std::vector<std::string> argv, const std::string& output, bool count) {
    const std::string summary = output + ".strace";
    if (count) {
        argv.insert(argv.begin(), {"strace", "-f", "-c", "-o", summary});
    }
    TToolRun run;
    const int64_t start = bench::Nanos(CLOCK_MONOTONIC);
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) _exit(127);
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    run.wall = static_cast<double>(bench::Nanos(CLOCK_MONOTONIC) - start) / 1e9;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(output, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        ++run.lines;
        run.bytes += static_cast<long>(line.size()) + 1;
    }
    if (count) {
        // "% time  seconds  usecs/call  calls  errors  syscall" rows.
        std::ifstream table(summary);
        while (std::getline(table, line)) {
            std::istringstream words(line);
            std::vector<std::string> w;
            for (std::string word; words >> word;) w.push_back(word);
            if (w.size() >= 5 && std::isdigit(static_cast<unsigned char>(w[0][0])) &&
                w.back() != "total") {
                run.calls[w.back()] = std::atol(w[3].c_str());
            }
        }
    }
    return run;
}

long Calls(const TToolRun& run, std::initializer_list<const char*> names) {
    long n = 0;
    for (const char* name : names) {
        const auto it = run.calls.find(name);
        if (it != run.calls.end()) n += it->second;
    }
    return n;
}

int ToolBench() {
    const std::string large = DataSet(kLarge);
    platform::testing::TempFolder work(true);
    constexpr int kBatch = 1000000;
    // A working set the caches hold (the choices' records, the neighbours
    // the seeks look at): a warm pass then finds everything in memory.
    constexpr int kCounted = 20000;
    const TVinList vins(kLarge, kBatch);
    const std::string batch = work.File("batch.txt");
    const std::string counted = work.File("counted.txt");
    {
        std::ofstream all(batch, std::ios::binary), twice(counted, std::ios::binary);
        for (size_t i = 0; i < vins.size(); ++i) all << vins[i] << " 3/15/2023\n";
        for (int pass = 0; pass < 2; ++pass)
            for (size_t i = 0; i < kCounted; ++i) twice << vins[i] << " 3/15/2023\n";
    }
    std::printf("yarvel-lookup --batch --json: %d random VINs over %d descriptions\n\n", kBatch,
                kLarge);

    // The engine's own loop over the same VINs, in this process: one pass,
    // cold as the tool's. The tool lets a long batch's engine keep what it
    // read of the tables; the loop and every run of the tool here get the
    // same bound, so that each compares with the others and the counted
    // runs of 20,000 and 40,000 lines keep the same blocks.
    setenv("YARVEL_CACHE_MB", "4096", 1);
    platform::testing::RecordingServices boxes;
    UseFolder(work.WindowsDir(), large);
    TEngine e;
    e.Start();
    TVinRecord record{};
    record.EffectiveDate = 45000.0;  // 15 March 2023, the batch's date
    const int64_t cpu0 = bench::Nanos(CLOCK_THREAD_CPUTIME_ID);
    const int64_t wall0 = bench::Nanos(CLOCK_MONOTONIC);
    uint64_t digest = 0;
    for (size_t i = 0; i < vins.size(); ++i) digest ^= Lookup(e, record, vins[i]);
    const double engineWall = static_cast<double>(bench::Nanos(CLOCK_MONOTONIC) - wall0) / 1e9;
    const double engineCpu =
        static_cast<double>(bench::Nanos(CLOCK_THREAD_CPUTIME_ID) - cpu0) / 1e9;
    YarvelVinRecordClear(&record);
    e.Stop();
    std::printf("  engine loop, one cold pass     %6.2f s wall %6.2f s CPU  %5.2f us/VIN\n",
                engineWall, engineCpu, engineWall * 1e6 / kBatch);

    const std::string tool = YARVEL_LOOKUP_PATH;
    const std::vector<std::string> base = {tool, "--data", large, "--json"};
    auto withArgs = [&](std::initializer_list<std::string> more) {
        std::vector<std::string> argv = base;
        argv.insert(argv.end(), more);
        return argv;
    };
    const TToolRun one =
        RunTool(withArgs({"--jobs", "1", "--batch", batch}), work.File("one"), false);
    const TToolRun two =
        RunTool(withArgs({"--jobs", "2", "--batch", batch}), work.File("two"), false);
    std::printf(
        "  yarvel-lookup, 1 process       %6.2f s wall  %5.2f us/VIN  status %d, %ld lines\n",
        one.wall, one.wall * 1e6 / kBatch, one.status, one.lines);
    std::printf(
        "  yarvel-lookup, --jobs 2        %6.2f s wall  %5.2f us/VIN  status %d, %ld lines\n",
        two.wall, two.wall * 1e6 / kBatch, two.status, two.lines);
    const bool sameOutput = [&] {
        std::ifstream a(work.File("one"), std::ios::binary), b(work.File("two"), std::ios::binary);
        return std::equal(std::istreambuf_iterator<char>(a), std::istreambuf_iterator<char>(),
                          std::istreambuf_iterator<char>(b), std::istreambuf_iterator<char>());
    }();

    // System calls: one pass over kCounted VINs, then the same twice (cold,
    // then warm): the difference is the warm pass.
    {
        std::ifstream in(counted, std::ios::binary);
        std::ofstream out(work.File("half.txt"), std::ios::binary);
        std::string line;
        for (int i = 0; i < kCounted && std::getline(in, line); ++i) out << line << "\n";
    }
    const TToolRun cold =
        RunTool(withArgs({"--jobs", "1", "--batch", work.File("half.txt")}), work.File("c"), true);
    const TToolRun both =
        RunTool(withArgs({"--jobs", "1", "--batch", counted}), work.File("b"), true);
    // The engine reads its files with pread only; read is the batch file.
    const long coldReads = Calls(cold, {"pread64"});
    const long warmReads = Calls(both, {"pread64"}) - coldReads;
    const long coldStats = Calls(cold, {"stat", "newfstatat", "statx", "lstat"});
    const long warmWrites = Calls(both, {"write"}) - Calls(cold, {"write"});
    const long warmBytes = both.bytes - cold.bytes;
    std::printf(
        "  system calls, %d VINs: cold pass %ld reads, %ld file status calls, %ld "
        "writes; warm pass %ld reads, %ld writes for %ld bytes\n\n",
        kCounted, coldReads, coldStats, Calls(cold, {"write"}), warmReads, warmWrites, warmBytes);

    const double rate = kBatch / one.wall;
    Verdict("--jobs 2, 1M VINs (s wall)", Fmt("%.2f", two.wall), Fmt("%.2f", engineWall),
            Fmt("%.2fx", two.wall / engineWall), "<= 3 s, same output",
            two.status == 0 && two.lines == kBatch && sameOutput && two.wall <= 3.0);
    Verdict("one process (VINs/s)", Fmt("%.0f", rate), Fmt("%.0f", kBatch / engineWall),
            Fmt("%.2fx", (kBatch / engineWall) / rate), ">= 200000",
            one.status == 0 && one.lines == kBatch && rate >= 200000);
    Verdict("warm pass of 20k: reads, writes",
            std::to_string(warmReads) + ", " + std::to_string(warmWrites), "-", "-",
            "0, <= 1 per 64 KiB", warmReads == 0 && warmWrites <= warmBytes / 65536 + 2);
    // The change check looks at each table's two files at most once a second.
    const long allowedStats = 6 * (static_cast<long>(cold.wall) + 2) + 64;
    Verdict("cold pass of 20k: file status calls", std::to_string(coldStats), "-", "-",
            "a few a second, not per lookup", coldStats <= allowedStats);
    // Besides its reads and writes, a cold pass makes only what starting
    // the process takes (loading, opening the tables): nothing per lookup.
    long coldOthers = 0;
    for (const auto& [name, n] : cold.calls) coldOthers += n;
    coldOthers -= coldReads + Calls(cold, {"read", "write"});
    Verdict("cold pass of 20k: calls besides reads, writes", std::to_string(coldOthers), "-", "-",
            "< 0.05 a lookup", coldOthers < kCounted / 20);
    return g_summary.Print() ? 0 : 1;
}

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--worker") == 0)
        return Worker(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    if (argc == 2 && std::strcmp(argv[1], "--tool") == 0) {
        try {
            return ToolBench();
        } catch (const std::exception& ex) {
            std::fprintf(stderr, "engine_bench: %s\n", ex.what());
            return 2;
        }
    }
    try {
        // --lookups: only the VIN lookups on the large master, for profiling.
        const bool lookupsOnly = argc == 2 && std::strcmp(argv[1], "--lookups") == 0;
        // --lookups-small: the same on the small master, for comparing the two.
        const bool lookupsSmall = argc == 2 && std::strcmp(argv[1], "--lookups-small") == 0;
        // --models: only the model lists, for profiling.
        const bool modelsOnly = argc == 2 && std::strcmp(argv[1], "--models") == 0;
        // --warm-marks: one warm pass between two marks, for a tracer.
        const bool warmMarks = argc == 2 && std::strcmp(argv[1], "--warm-marks") == 0;
        const std::string small = DataSet(kSmall);
        const std::string large = DataSet(kLarge);
        platform::testing::TempFolder windows(true);
        platform::testing::RecordingServices boxes;
        TEngine e;
        const long cores = sysconf(_SC_NPROCESSORS_ONLN);
        std::printf("Engine benchmark: %d and %d descriptions, %d random VINs, %ld cores\n\n",
                    kSmall, kLarge, kLookups, cores);
        bench::PrintHeader();

        // Start and stop.
        double startStop[2] = {0, 0};
        for (int s = 0; s < 2 && !lookupsOnly && !lookupsSmall && !warmMarks && !modelsOnly; ++s) {
            const int count = s == 0 ? kSmall : kLarge;
            UseFolder(windows.WindowsDir(), s == 0 ? small : large);
            for (int k = 0; k < 20; ++k) {
                e.Start();
                e.Stop();
            }
            TTimes t = TimeEach(300, [&](size_t) {
                e.Start();
                e.Stop();
            });
            PrintRow(("YarvelStart + YarvelStop, " + std::to_string(count) + " rows").c_str(), t);
            startStop[s] = t.WallP(0.5);
        }

        // VIN lookups. Each size in turn: the engine started on its master, a
        // warm-up pass over every VIN, then each lookup timed. The machine is
        // shared and its speed drifts over seconds, so for the growth the two
        // sizes are measured in alternating rounds, each round's pair on the
        // same machine, and the growth is the median of the rounds' ratios;
        // the rows show the calls of all rounds together.
        const bool profiling = lookupsOnly || lookupsSmall;
        const int rounds = profiling ? 1 : 5;
        const TVinList vinLists[2] = {TVinList(kSmall, kLookups), TVinList(kLarge, kLookups)};
        TTimes lookups[2];
        std::vector<double> growths;
        long warmReads = -1;
        uint64_t digestEngine = 0;
        size_t notFound = 0;
        for (int round = 0; round < rounds && !warmMarks && !modelsOnly; ++round) {
            double p50[2] = {0, 0};
            for (int s = lookupsOnly ? 1 : 0; s < (lookupsSmall ? 1 : 2); ++s) {
                const int count = s == 0 ? kSmall : kLarge;
                const TVinList& vins = vinLists[s];
                UseFolder(windows.WindowsDir(), s == 0 ? small : large);
                TSession session(e);
                TVinRecord record{};
                record.EffectiveDate = 45000.0;  // March 2023
                for (size_t i = 0; i < vins.size(); ++i) Lookup(e, record, vins[i]);
                uint64_t sink = 0;
                TTimes t =
                    TimeEach(vins.size(), [&](size_t i) { sink ^= Lookup(e, record, vins[i]); });
                if (sink == 42) std::puts("");
                p50[s] = t.CpuP(0.5);
                lookups[s].Append(t);
                const bool last = round == rounds - 1;
                const std::string what = "YarvelGetRecordByVIN, " + std::to_string(count) + " rows";
                if (last) PrintRow(what.c_str(), lookups[s]);
                if (last && (s == 1 || lookupsSmall)) {
                    // Warm: no read system call over a whole pass (no clock
                    // read inside it either).
                    uint64_t digest = 0;
                    int64_t c0 = 0, c1 = 0;
                    warmReads = bench::ReadCallsDuring([&] {
                        c0 = Nanos(CLOCK_THREAD_CPUTIME_ID);
                        bench::ProfiledPass(vins.size(), [&](size_t i) {
                            digest = Mix(digest ^ Lookup(e, record, vins[i]));
                        });
                        c1 = Nanos(CLOCK_THREAD_CPUTIME_ID);
                    });
                    bench::PassMean(what, c1 - c0, vins.size());
                    digestEngine = digest;
                }
                YarvelVinRecordClear(&record);
                notFound += boxes.Boxes().size();
                boxes.ClearRecords();
            }
            if (!profiling) growths.push_back(p50[1] / p50[0]);
        }
        const double lookupP50 = lookups[1].CpuP(0.5), lookupP99 = lookups[1].CpuP(0.99);
        const double growth = bench::Median(growths);
        if (!growths.empty()) {
            std::printf("  growth of the p50, 10k -> 1M, round by round:");
            for (double g : growths) std::printf(" %.2fx", g);
            std::printf("\n");
        }

        if (lookupsOnly || lookupsSmall) {
            std::printf("\n  warm pass: %ld read calls\n", warmReads);
            return 0;
        }
        if (warmMarks) {
            // A warm pass between two marks that a tracer sees (writes to no
            // file: they fail at once), for bench/warm-syscalls.sh.
            UseFolder(windows.WindowsDir(), large);
            TSession session(e);
            const TVinList& vins = vinLists[1];
            TVinRecord record{};
            record.EffectiveDate = 45000.0;
            for (size_t i = 0; i < vins.size(); ++i) Lookup(e, record, vins[i]);
            uint64_t digest = 0;
            if (::write(-1, "warm pass begins", 16) >= 0) return 1;
            const int64_t start = Nanos(CLOCK_MONOTONIC);
            for (size_t i = 0; i < vins.size(); ++i)
                digest = Mix(digest ^ Lookup(e, record, vins[i]));
            const int64_t nanos = Nanos(CLOCK_MONOTONIC) - start;
            if (::write(-1, "warm pass ends", 14) >= 0) return 1;
            YarvelVinRecordClear(&record);
            std::printf("%d lookups in %.3f s (digest %" PRIu64 ")\n", kLookups, nanos / 1e9,
                        digest);
            return 0;
        }

        // The SQLite baseline on the large master: same VINs, same work.
        const std::string sqlitePath = large + "master.sqlite";
        // Ours: index pages 64 MiB, records 48, decoded leaves 32, record blocks 4.
        const long cacheKiB = (64L + 48 + 32 + 4) << 10;
        double sqliteP50[2] = {0, 0};
        const TVinList& vins = vinLists[1];
        for (int m = 0; m < 2 && !modelsOnly; ++m) {
            TSqliteLookup q(sqlitePath, cacheKiB, m == 1);
            uint64_t sink = 0;
            for (size_t i = 0; i < vins.size(); ++i) sink ^= q.Lookup(vins[i]);
            TTimes t = TimeEach(vins.size(), [&](size_t i) { sink ^= q.Lookup(vins[i]); });
            PrintRow(m == 0 ? "SQLite lookup, cache as ours, read txn" : "SQLite lookup, + mmap",
                     t);
            sqliteP50[m] = t.CpuP(0.5);
            if (sink == 42) std::puts("");
        }
        const double sqliteBest = std::min(sqliteP50[0], sqliteP50[1]);

        // A model list: one make and year with all 320 models.
        size_t entries = 0;
        double listP50 = 0;
        {
            UseFolder(windows.WindowsDir(), large);
            TSession session(e);
            // The caller's list: as cheap as the program's string list (the
            // distinct names are counted once, outside the timing).
            struct TCollect {
                std::vector<TModelID*> models;
                std::set<std::string>* names = nullptr;
                static int32_t YARVEL_CALL Add(void* owner, const TYarvelString* s, void* object) {
                    auto* self = static_cast<TCollect*>(owner);
                    self->models.push_back(static_cast<TModelID*>(object));
                    if (self->names)
                        self->names->insert(
                            std::string(YarvelStringText(s), YarvelStringLength(s)));
                    return static_cast<int32_t>(self->models.size() - 1);
                }
            } collected;
            std::set<std::string> names;
            TYarvelString* abbr = Str("HOND");
            TYarvelString* year = Str("2005");
            TAutoMake make{nullptr, abbr};
            TYarvelList list{&collected, &TCollect::Add};
            auto once = [&](size_t) {
                e.GetListOfModels(&list, &make, year);
                for (TModelID* m : collected.models) YarvelModelIDFree(m);
                collected.models.clear();
            };
            collected.names = &names;
            once(0);
            entries = names.size();
            collected.names = nullptr;
            for (size_t k = 0; k < 50; ++k) once(k);
            TTimes t = TimeEach(1000, once);
            PrintRow("YarvelGetListOfModels (HOND 2005)", t);
            if (modelsOnly) {
                for (int k = 0; k < 20; ++k) TimeEach(1000, once);
                return 0;
            }
            listP50 = t.WallP(0.5);
            YarvelStringRelease(abbr);
            YarvelStringRelease(year);
        }

        // Many processes on one data folder: one process alone and sixteen at
        // once, in five alternating rounds (the machine drifts, as above);
        // the scaling is the median of the rounds' ratios.
        std::vector<std::pair<double, double>> rates;  // one process, sixteen
        bool workersFailed = false;
        std::set<std::string> answers;
        std::printf("\n");
        for (int round = 0; round < 5; ++round) {
            // The one process makes as many lookups as the sixteen together,
            // so that both runs last as long on the drifting machine.
            const TRunResult single = RunWorkers(argv[0], large, kLarge, 1, 16);
            const TRunResult many = RunWorkers(argv[0], large, kLarge, 16, 1);
            rates.emplace_back(single.lookups / single.seconds, many.lookups / many.seconds);
            workersFailed = workersFailed || single.failed || many.failed;
            answers.insert(single.answers.begin(), single.answers.end());
            answers.insert(many.answers.begin(), many.answers.end());
            std::printf("  one process: %.0f lookups/s; 16 processes: %.0f lookups/s (%.2fx)\n",
                        rates.back().first, rates.back().second,
                        rates.back().second / rates.back().first);
        }
        std::sort(rates.begin(), rates.end(), [](const auto& a, const auto& b) {
            return a.second / a.first < b.second / b.first;
        });
        const auto [rateOne, rateMany] = rates[rates.size() / 2];  // the median round
        const double scaling = rateMany / rateOne;
        // For reading that figure: how far the machine itself scales right
        // now (it is shared), with work that touches no memory at all.
        std::printf("  the machine now: %ld processes of plain arithmetic run at %.2fx one\n",
                    cores, SpinScaling(static_cast<int>(cores)));

        // The verdicts.
        Verdict("VIN lookup p50 CPU, 1M rows (us)", Fmt("%.2f", lookupP50), Fmt("%.2f", sqliteBest),
                Fmt("%.2fx", sqliteBest / lookupP50), "<= 3 us, >= 4x",
                lookupP50 <= 3.0 && sqliteBest >= 4 * lookupP50);
        Verdict("VIN lookup p99 CPU, 1M rows (us)", Fmt("%.2f", lookupP99), "-", "-", "<= 6 us",
                lookupP99 <= 6.0);
        Verdict("VIN lookup growth 10k -> 1M (median round)", Fmt("%.2f", lookupP50),
                Fmt("%.2f", lookups[0].CpuP(0.5)), Fmt("%.2fx", growth), "<= 1.5x", growth <= 1.5);
        Verdict("warm pass of 100k lookups: read calls", std::to_string(warmReads), "-", "-", "0",
                warmReads == 0);
        Verdict("start + stop, 1M rows (us wall)", Fmt("%.0f", startStop[1]),
                Fmt("%.0f", startStop[0]), Fmt("%.2fx", startStop[1] / startStop[0]),
                "< 1000 us, <= 1.5x of 10k",
                startStop[1] < 1000 && startStop[0] < 1000 && startStop[1] <= 1.5 * startStop[0]);
        Verdict("model list, " + std::to_string(entries) + " models (us wall)",
                Fmt("%.1f", listP50), "-", "-", "< 100 us, 300+ models",
                listP50 < 100 && entries >= 300);
        Verdict("16 processes, lookups/s (median round)", Fmt("%.0f", rateMany),
                Fmt("%.0f", rateOne), Fmt("%.2fx", scaling), Fmt(">= %.1fx", 0.8 * cores),
                !workersFailed && scaling >= 0.8 * cores);
        std::set<std::string> all = answers;
        all.insert(std::to_string(digestEngine));
        Verdict("answers equal in every process", std::to_string(all.size()) + " digest(s)", "-",
                "-", "1, no box shown", all.size() == 1 && notFound == 0);

        const bool missed = !g_summary.Print();
        return missed ? 1 : 0;
    } catch (const std::exception& ex) {
        std::fprintf(stderr, "engine_bench: %s\n", ex.what());
        return 1;
    }
}
