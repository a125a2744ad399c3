// The table engine and the index writer on a table shaped like the vehicle
// master (1,000,000 records of about 350 bytes), with SQLite on the same rows
// as the baseline. The data is generated once into the build tree and reused
// while its stamp matches.
//
// SQLite is set up fairly: a file database opened read-only, one prepared
// statement reused, locking_mode=EXCLUSIVE with a read transaction held
// across the loop, a page cache as large as all of ours; and a second
// connection with mmap_size covering the file. Ratios are taken against the
// faster of the two. Each call is timed on its own, CPU time (the thread's
// clock) and wall time in separate columns.
//
// Targets (the summary table at the end; exit status 1 when one is missed):
//   open + close           under 1 ms, and not growing with the table (2x)
//   d4seek + record + two fields, 100,000 random keys over the whole table:
//                          p50 CPU <= 1 us, and >= 3x SQLite's best
//   a warm pass of seeks   no read system call
//   d4seekNext             under 0.5 us a call
//   reindex of four tags   >= 3x faster than SQLite's CREATE INDEX of the
//                          same keys, peak resident memory under 64 MiB
//   memory                 no growth over the seeks (< 1 MB)
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "BenchSupport.h"
#include "DbfWriter.h"
#include "EngineTable.h"
#include "FileOut.h"
#include "Schema.h"
#include "TableBuild.h"
#include "WriteError.h"
#include "xbase.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kRecords = 1000000;
constexpr std::uint32_t kSmallRecords = 1000;
constexpr const char* kStamp = "vehicle master v1";

// The table layout as text for ParseSchema: 33 field lines, whose order must match the 33 values
// RecordValues returns, then four tag expressions that RebuildIndex builds and that kSqliteIndexes
// mirrors for SQLite.
const char kSchema[] =
    "field VIN C 17\n"
    "field IIN C 10\n"
    "field RECTYPE N 3\n"
    "field MANUFACT C 4\n"
    "field YR N 2\n"
    "field MODELNAME C 30\n"
    "field BODYSTYLE C 20\n"
    "field ENGNSIZE C 6\n"
    "field ENGN_CYLN C 2\n"
    "field ENGN_TYPE C 1\n"
    "field FOURWHDRV C 1\n"
    "field CONT_PERF C 1\n"
    "field REST_IND C 1\n"
    "field ANTILCKBRK C 1\n"
    "field DAYRLIND C 1\n"
    "field ANTITHEFT C 1\n"
    "field SPLINFOSEL C 1\n"
    "field MODELINFO C 40\n"
    "field BODYINFO C 40\n"
    "field ENGNINFO C 40\n"
    "field RESTINFO C 30\n"
    "field TRANSINFO C 30\n"
    "field NOTCLASINF C 30\n"
    "field TWODIGVSR C 2\n"
    "field VSRSYM C 3\n"
    "field TWODIGNVSR C 2\n"
    "field NON_VSRSYM C 3\n"
    "field CLASSCODE C 4\n"
    "field STAT_EXEP C 10\n"
    "field COMP_SYM N 2\n"
    "field COLL_SYM N 2\n"
    "field PRICE_SYM N 2\n"
    "field EFF_DATE C 4\n"
    "tag VINTAG LEFT(VIN,10)\n"
    "tag TypeMakeYr STR(RECTYPE,10)+MANUFACT+STR(YR,2)+MODELNAME\n"
    "tag VINSCANTAG STR(RECTYPE,10)+MANUFACT+STR(YR,2)+UPPER(MODELNAME)\n"
    "tag VINSEEKTAG STR(RECTYPE,10)+MANUFACT+STR(YR,2)+TRIM(MODELNAME)\n";

// The same four orders in SQLite.
const char* const kSqliteIndexes[] = {
    "CREATE INDEX vintag ON vehicles(substr(vin,1,10))",
    "CREATE INDEX typemakeyr ON vehicles(rectype, manufact, yr, modelname)",
    "CREATE INDEX vinscantag ON vehicles(rectype, manufact, yr, upper(modelname))",
    "CREATE INDEX vinseektag ON vehicles(rectype, manufact, yr, rtrim(modelname))",
};
// Run before each timed CREATE INDEX round so that every round builds all four indexes from
// nothing; each DROP needs its index to exist, which WriteSqlite and every previous round ensure.
const char* const kSqliteDrops[] = {"DROP INDEX vintag", "DROP INDEX typemakeyr",
                                    "DROP INDEX vinscantag", "DROP INDEX vinseektag"};

// A deterministic bit mixer: the same input always gives the same output, so the generated table,
// the lookup keys and the run prefix can be recomputed on every run without reading the data back.
std::uint64_t Mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Joins texts by appending (GCC 12 warns falsely on some `literal + string`).
std::string Cat(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (std::string_view part : parts) text.append(part);
    return text;
}

// 33 characters (the terminator not counted), which is why every index into it is taken modulo 33.
const char kVinAlphabet[] = "0123456789ABCDEFGHJKLMNPRSTUVWXYZ";

struct TMake {
    const char* abbreviation;
    const char* wmi;
};
// Each wmi has exactly three characters and starts both the VIN and the IIN; each abbreviation has
// at most four, so it fits MANUFACT (C 4).
const TMake kMakes[] = {
    {"FORD", "1FT"}, {"CHEV", "1GC"}, {"GMC", "1GT"},  {"DODG", "1B3"}, {"TOYT", "JT2"},
    {"HOND", "1HG"}, {"NISS", "JN1"}, {"MAZD", "JM1"}, {"SUBA", "JF1"}, {"MITS", "JA3"},
    {"VW", "WVW"},   {"BMW", "WBA"},  {"MERZ", "WDB"}, {"AUDI", "WAU"}, {"VOLV", "YV1"},
    {"SAAB", "YS3"}, {"JEEP", "1J4"}, {"CHRY", "1C3"}, {"BUIC", "1G4"}, {"CADI", "1G6"},
    {"PONT", "1G2"}, {"OLDS", "1G3"}, {"LINC", "1LN"}, {"MERC", "1ME"}, {"KIA", "KNA"},
    {"HYUN", "KMH"}, {"ISU", "JAA"},  {"SUZI", "JS1"}, {"LEXS", "JT8"}, {"INFI", "JNK"},
    {"ACUR", "JH4"}, {"PORS", "WP0"}, {"JAGU", "SAJ"}, {"LROV", "SAL"}, {"MINI", "WMW"},
    {"FIAT", "ZFA"}, {"ALFA", "ZAR"}, {"SCIO", "JTK"}, {"SATR", "1G8"}, {"PLYM", "1P3"},
    {"EAGL", "2E3"}, {"GEO", "1Y1"},  {"HUMM", "5GR"}, {"SMRT", "WME"}, {"TESL", "5YJ"},
    {"RAM", "3C6"},  {"GENS", "KMT"}, {"MASE", "ZAM"}, {"BENT", "SCB"}, {"ROLL", "SCA"},
};
constexpr std::size_t kMakeCount = sizeof kMakes / sizeof kMakes[0];

const char* const kModels[] = {
    "ACCORD",
    "CIVIC",
    "CAMRY",
    "COROLLA",
    "F150 PICKUP",
    "F250 SUPER DUTY",
    "MUSTANG",
    "EXPLORER",
    "SILVERADO 1500",
    "MALIBU",
    "IMPALA",
    "ALTIMA",
    "SENTRA",
    "MAXIMA",
    "PROTEGE",
    "MX-5 MIATA",
    "OUTBACK",
    "LEGACY",
    "GALANT",
    "ECLIPSE",
    "JETTA",
    "PASSAT",
    "GOLF",
    "3 SERIES",
    "5 SERIES",
    "C CLASS",
    "E CLASS",
    "A4 QUATTRO",
    "S60",
    "9-3",
    "GRAND CHEROKEE",
    "WRANGLER",
    "TOWN & COUNTRY",
    "LESABRE",
    "DEVILLE",
    "GRAND PRIX",
    "CUTLASS SUPREME",
    "TOWN CAR",
    "GRAND MARQUIS",
    "SORENTO",
    "SONATA",
    "ELANTRA",
    "RODEO",
    "VITARA",
    "ES 300",
    "G35",
    "TL",
    "911 CARRERA",
    "XJ8",
    "RANGE ROVER",
};
constexpr std::size_t kModelCount = sizeof kModels / sizeof kModels[0];

// pick() is called with a literal size of 8 for both lists, so each must keep exactly eight
// entries.
const char* const kBodies[] = {"4DR SEDAN",   "2DR COUPE",   "WAGON",     "PICKUP",
                               "UTILITY 4X4", "CONVERTIBLE", "HATCHBACK", "VAN"};
const char* const kInfos[] = {"LX",   "EX V6", "SPORT PACKAGE", "LIMITED EDITION",
                              "BASE", "",      "TURBO",         "HYBRID"};

// The fields of record `n` (counted from 0), in schema order. Records come in
// groups of four sharing the VIN's first ten characters and the make, year
// and model, in an order unrelated to any key.
std::vector<std::string> RecordValues(std::uint32_t n) {
    // The four records 4g to 4g+3 share `group` and so `h`; everything derived from `h` (make,
    // year, model, record type and the VIN's first ten characters) is the same within a group,
    // while `r` varies per record.
    std::uint64_t group = n / 4;
    std::uint64_t h = Mix(group);
    const TMake& make = kMakes[h % kMakeCount];
    // Worked example: h>>8 leaving 25 gives year 25; yy below is (25+81)%100 = 6, written as "6"
    // and not "06", and STR(YR,2) in the keys then reads " 6".
    unsigned year = static_cast<unsigned>((h >> 8) % 40);  // 1981 to 2020
    std::string vin = make.wmi;
    // The VIN is built as 3 wmi characters, 5 characters from `h`, '&' and the year character,
    // making the ten shared characters that VINTAG (LEFT(VIN,10)) indexes; the loop below appends
    // 7 per-record characters for the full 17.
    for (int k = 0; k < 5; ++k) vin += kVinAlphabet[(h >> (16 + 5 * k)) % 33];
    vin += '&';
    vin += kVinAlphabet[(year + 11) % 33];  // the model-year character
    std::uint64_t r = Mix(n);
    for (int k = 0; k < 7; ++k)
        vin += (r >> (4 * k)) % 3 == 0 ? '&' : kVinAlphabet[(r >> (3 * k)) % 33];
    // The two hundredths of (h>>50) split the groups into about 90% type 1, 8% type 2 and 2% type
    // 3.
    unsigned recordType = (h >> 50) % 100 < 90 ? 1 : (h >> 50) % 100 < 98 ? 2 : 3;
    std::string yy = std::to_string((year + 81) % 100);
    auto pick = [&](const char* const* list, std::size_t size, int shift) {
        return std::string(list[(r >> shift) % size]);
    };
    // The 33 values in schema order; each fits its field's width (for example ENGNSIZE is at most
    // four characters such as "6.9L", and EFF_DATE is always four).
    return {vin,
            Cat({yy, make.wmi, "ABCDE"}),
            std::to_string(recordType),
            make.abbreviation,
            yy,
            kModels[(h >> 40) % kModelCount],
            pick(kBodies, 8, 5),
            Cat({std::to_string(1 + r % 6), ".", std::to_string((r >> 3) % 10), "L"}),
            std::to_string(4 + 2 * (r % 3)),
            (r >> 7) % 5 == 0 ? "T" : "",
            (r >> 9) % 4 == 0 ? "4" : "",
            "S",
            "D",
            (r >> 11) % 2 ? "S" : "O",
            "S",
            (r >> 13) % 3 ? "A" : "",
            "",
            pick(kInfos, 8, 15),
            pick(kInfos, 8, 18),
            pick(kInfos, 8, 21),
            "DRIVER AND PASSENGER AIRBAGS",
            (r >> 24) % 2 ? "AUTOMATIC 4 SPEED" : "MANUAL 5 SPEED",
            "",
            std::to_string(10 + r % 17),
            "",
            std::to_string(10 + (r >> 5) % 17),
            "",
            Cat({"A", std::to_string(r % 9)}),
            "",
            std::to_string(1 + r % 27),
            std::to_string(1 + (r >> 6) % 27),
            std::to_string(1 + (r >> 12) % 27),
            (r >> 30) % 4 == 0 ? "    " : Cat({"0", std::to_string(1 + (r >> 32) % 9), "05"})};
}

std::string BenchFolder() {
    return XBASE_BENCH_DATA_DIR;
}

struct TBenchData {
    std::string folder;
    std::string table;       // 1,000,000 records
    std::string smallTable;  // 1,000 records, same shape
    std::string sqlite;
    std::vector<std::string> vinKeys;  // existing VINTAG keys, random order
    std::string runPrefix;             // a TypeMakeYr prefix with a long run of matches
    std::size_t runLength = 0;
};

TBenchData g_data;

// The inner scope ends the writer and the committed output before RebuildIndex runs on the path,
// so the four tags are built from the finished file.
void WriteTable(const std::string& path, std::uint32_t records, const TSchema& schema) {
    {
        TFileOut out(path);
        TDbfWriter writer(out, schema.fields, true);
        std::vector<std::string_view> views(schema.fields.size());
        for (std::uint32_t n = 0; n < records; ++n) {
            std::vector<std::string> values = RecordValues(n);
            for (std::size_t f = 0; f < values.size(); ++f) views[f] = values[f];
            // `views` was sized from the schema, so RecordValues must return exactly as many
            // values as the schema has fields.
            writer.AddRecord(views);
        }
        writer.Finish();
        out.Commit();
    }
    RebuildIndex(path, schema.tags, "the benchmark schema");
}

// Any failure becomes an EXbaseWrite that carries the statement and SQLite's message; the message
// buffer sqlite3_exec allocates is released first, and "?" stands in when none was given.
void Exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : "?";
        sqlite3_free(error);
        throw EXbaseWrite(std::string("SQLite: ") + sql + ": " + message);
    }
}

// The old file is removed so that sqlite3_open creates a fresh database. Column names are
// upper-cased and N fields become INTEGER while all others become TEXT. All kRecords rows go in
// under one BEGIN/COMMIT, and the four indexes are created only afterwards.
void WriteSqlite(const std::string& path, const TSchema& schema) {
    fs::remove(path);
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw EXbaseWrite("cannot create " + path);
    std::string create = "CREATE TABLE vehicles(";
    std::string insert = "INSERT INTO vehicles VALUES(";
    for (std::size_t f = 0; f < schema.fields.size(); ++f) {
        const TFieldDef& field = schema.fields[f];
        create +=
            (f ? ", " : "") + ToUpperAscii(field.name) + (field.type == 'N' ? " INTEGER" : " TEXT");
        insert += f ? ",?" : "?";
    }
    Exec(db, (create + ")").c_str());
    Exec(db, "BEGIN");
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, (insert + ")").c_str(), -1, &statement, nullptr);
    for (std::uint32_t n = 0; n < kRecords; ++n) {
        std::vector<std::string> values = RecordValues(n);
        for (std::size_t f = 0; f < values.size(); ++f) {
            // Character fields as the table stores them: blank-padded.
            const TFieldDef& field = schema.fields[f];
            if (field.type == 'N') {
                sqlite3_bind_int(statement, static_cast<int>(f + 1), std::atoi(values[f].c_str()));
            } else {
                // Blank-padding to the field length makes SQLite's stored text match the
                // fixed-width values the table holds, so the substr and rtrim keys compare like
                // the engine's.
                std::string padded = values[f];
                padded.resize(field.length, ' ');
                // SQLITE_TRANSIENT makes SQLite copy the text, which is needed because `padded` is
                // destroyed at the end of each iteration before the row is stepped.
                sqlite3_bind_text(statement, static_cast<int>(f + 1), padded.c_str(),
                                  static_cast<int>(padded.size()), SQLITE_TRANSIENT);
            }
        }
        sqlite3_step(statement);
        sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    Exec(db, "COMMIT");
    for (const char* sql : kSqliteIndexes) Exec(db, sql);
    sqlite3_close(db);
}

// Regenerates the 1,000,000-record table, the 1,000-record table and the SQLite file when the
// stamp's first line differs from kStamp or when the big table or the SQLite file is missing;
// otherwise it reuses them. The lookup keys and the run prefix are always recomputed from
// RecordValues.
void PrepareData() {
    g_data.folder = BenchFolder();
    g_data.table = g_data.folder + "/Yarvel.dbf";
    g_data.smallTable = g_data.folder + "/Small.dbf";
    g_data.sqlite = g_data.folder + "/Yarvel.sqlite";
    fs::create_directories(g_data.folder);
    std::string stampPath = g_data.folder + "/stamp";
    std::ifstream stampIn(stampPath);
    std::string stamp;
    std::getline(stampIn, stamp);
    if (stamp != kStamp || !fs::exists(g_data.table) || !fs::exists(g_data.sqlite)) {
        std::fprintf(stderr, "Generating %u records into %s ...\n", kRecords,
                     g_data.folder.c_str());
        // The stamp is removed before generating and written only after all three files are
        // complete, so an interrupted generation leaves no matching stamp and is redone on the
        // next run.
        fs::remove(stampPath);
        TSchema schema = ParseSchema(kSchema, "the benchmark schema");
        WriteTable(g_data.table, kRecords, schema);
        WriteTable(g_data.smallTable, kSmallRecords, schema);
        WriteSqlite(g_data.sqlite, schema);
        std::ofstream(stampPath) << kStamp << "\n";
    }

    // Keys for the lookups: the VIN prefixes of records drawn at random over
    // the whole table.
    for (std::uint32_t i = 0; i < 100000; ++i) {
        // Records drawn with Mix(i+7) over the whole table; the keys are taken from generated
        // values, so each matches an existing record and the seek pass expects all of them to be
        // found.
        std::uint32_t n = static_cast<std::uint32_t>(Mix(i + 7) % kRecords);
        g_data.vinKeys.push_back(RecordValues(n)[0].substr(0, 10));
    }
    // The run for d4seekNext: record type 1 with the first record's make and
    // year, as the key spells them (STR(RECTYPE,10)+MANUFACT+STR(YR,2)).
    std::vector<std::string> first = RecordValues(0);
    char prefix[32];
    // Builds the key start as the tag spells it: "%10d" right-aligns 1 in ten columns like
    // STR(RECTYPE,10), "%-4s" blank-pads the make to MANUFACT's four columns, and "%2d" matches
    // STR(YR,2). For make "GMC" and year 6 the prefix is nine blanks, "1GMC", a blank and " 6": 16
    // characters.
    std::snprintf(prefix, sizeof prefix, "%10d%-4s%2d", 1, first[3].c_str(),
                  std::atoi(first[4].c_str()));
    g_data.runPrefix = prefix;
}

// Reads the second number of /proc/self/statm (resident pages) and converts it to KiB with the
// page size; it yields 0 when the file cannot be read.
long CurrentRssKb() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The engine session, one table open with the tag selected.
class TOpenTable {
public:
    // Throws when the table cannot be opened; a null tag leaves the table without a tag selected.
    explicit TOpenTable(const std::string& path, const char* tag) {
        m_engine = code4initP();
        code4optStart(m_engine);
        m_data = d4open(m_engine, path.c_str());
        if (m_data == nullptr) throw EXbaseWrite("cannot open " + path);
        if (tag != nullptr) d4tagSelectP(m_data, d4tag(m_data, tag));
    }
    ~TOpenTable() { code4initUndo(m_engine); }
    XBDATA* Data() const { return m_data; }

private:
    XBENGINE* m_engine;
    XBDATA* m_data;
};

using bench::Fmt;
using bench::PrintRow;
using bench::TimeEach;
using bench::TTimes;

// Ours: index pages 64 MiB, records 48, decoded leaves 32, record blocks 4.
constexpr long kCacheKiB = (64L + 48 + 32 + 4) << 10;

class TSqlite {
public:
    // A read-only connection also takes locking_mode=EXCLUSIVE, so the lock acquired by its first
    // read transaction is kept; with mmap the mapping covers the file's size plus 64 MiB.
    TSqlite(const std::string& path, bool readOnly, bool mmap) {
        if (sqlite3_open_v2(path.c_str(), &m_db,
                            readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE,
                            nullptr) != SQLITE_OK)
            throw EXbaseWrite("cannot open " + path);
        Exec(m_db, ("PRAGMA cache_size=-" + std::to_string(kCacheKiB)).c_str());
        if (readOnly) Exec(m_db, "PRAGMA locking_mode=EXCLUSIVE");
        if (mmap) {
            Exec(m_db,
                 ("PRAGMA mmap_size=" + std::to_string(fs::file_size(path) + (64 << 20))).c_str());
        }
    }
    ~TSqlite() { sqlite3_close(m_db); }
    sqlite3* Db() const { return m_db; }

private:
    sqlite3* m_db = nullptr;
};

// A process of the reindex tool: its wall time and peak resident memory.
struct TToolRun {
    double seconds = 0;
    long peakKb = 0;
    bool ok = false;
};

// The tool is started by a small process forked before the benchmark grows:
// a child's peak resident memory counts what it inherited until its exec,
// so forking from the benchmark itself would charge the tool with our caches.
class TSpawner {
public:
    // The child closes the pipe ends it does not use and leaves through _exit, so none of the
    // parent's state is torn down or flushed from it; the parent keeps the writing end to the
    // child and wraps the reading end in a FILE for fscanf.
    TSpawner() {
        int toSpawner[2], fromSpawner[2];
        if (pipe(toSpawner) != 0 || pipe(fromSpawner) != 0) throw EXbaseWrite("pipe");
        m_pid = fork();
        if (m_pid == 0) {
            close(toSpawner[1]);
            close(fromSpawner[0]);
            Serve(toSpawner[0], fromSpawner[1]);
            _exit(0);
        }
        close(toSpawner[0]);
        close(fromSpawner[1]);
        m_to = toSpawner[1];
        m_from = fdopen(fromSpawner[0], "r");
    }
    // Closing m_to first makes the child's read return 0 so Serve returns and the child exits;
    // only then can waitpid reap it without waiting forever.
    ~TSpawner() {
        close(m_to);
        std::fclose(m_from);
        waitpid(m_pid, nullptr, 0);
    }
    // Sends one path line and parses the child's "seconds peakKb ok" reply; a short write or a
    // reply that does not parse returns a run with ok false.
    TToolRun Reindex(const std::string& table) {
        TToolRun run;
        const std::string line = table + "\n";
        if (write(m_to, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return run;
        int ok = 0;
        if (std::fscanf(m_from, "%lf %ld %d", &run.seconds, &run.peakKb, &ok) != 3) return run;
        run.ok = ok != 0;
        return run;
    }

private:
    // Reads the request one byte at a time up to each newline; a line longer than the buffer keeps
    // only its first 4095 characters. Each request forks and execs the tool with stdout sent to
    // /dev/null, and a failed exec exits with 127.
    static void Serve(int in, int out) {
        char path[4096];
        std::size_t used = 0;
        for (;;) {
            const ssize_t n = read(in, path + used, 1);
            if (n <= 0) return;
            if (path[used] != '\n') {
                if (used + 1 < sizeof path) ++used;
                continue;
            }
            path[used] = '\0';
            used = 0;
            const std::int64_t start = bench::Nanos(CLOCK_MONOTONIC);
            const pid_t pid = fork();
            if (pid == 0) {
                const int null = open("/dev/null", O_WRONLY);
                dup2(null, STDOUT_FILENO);
                execl(REINDEX_PATH, REINDEX_PATH, path, static_cast<char*>(nullptr));
                _exit(127);
            }
            int status = 0;
            struct rusage usage {};
            // wait4 returns the resource usage of that child alone; on Linux ru_maxrss is in
            // kilobytes, which is what peakKb is compared against. The measured seconds include
            // the fork and exec.
            const bool waited = wait4(pid, &status, 0, &usage) == pid;
            const double seconds = (bench::Nanos(CLOCK_MONOTONIC) - start) / 1e9;
            char result[128];
            const int length =
                std::snprintf(result, sizeof result, "%f %ld %d\n", seconds, usage.ru_maxrss,
                              waited && WIFEXITED(status) && WEXITSTATUS(status) == 0);
            if (write(out, result, static_cast<std::size_t>(length)) != length) return;
        }
    }
    pid_t m_pid = -1;
    int m_to = -1;
    FILE* m_from = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
    try {
        // --seeks: only the seeks, for profiling.
        const bool seeksOnly = argc == 2 && std::strcmp(argv[1], "--seeks") == 0;
        // Forked before PrepareData and the caches grow, so the reindex tool's peak memory counts
        // none of this process's pages.
        TSpawner spawner;  // first, while this process is small
        PrepareData();
        bench::TSummary summary;
        std::printf("xBase benchmark: %u records, %zu random keys, %ld cores, data in %s\n\n",
                    kRecords, g_data.vinKeys.size(), sysconf(_SC_NPROCESSORS_ONLN),
                    g_data.folder.c_str());
        bench::PrintHeader();

        // Open and close.
        double open[2] = {0, 0};
        // s selects the 1,000-record table (0) or the 1,000,000-record one (1); the summary
        // compares the two medians to check that open time does not grow with the table.
        for (int s = 0; s < 2; ++s) {
            const std::string& path = s == 0 ? g_data.smallTable : g_data.table;
            XBENGINE* engine = code4initP();
            bool failed = false;
            auto once = [&](std::size_t) {
                XBDATA* data = d4open(engine, path.c_str());
                if (data == nullptr)
                    failed = true;
                else
                    d4close(data);
            };
            // Fifty untimed opens warm up before the thousand timed ones; any failed open sets
            // `failed`, and that is reported only after the engine is released.
            for (std::size_t k = 0; k < 50; ++k) once(k);
            TTimes t = TimeEach(1000, once);
            code4initUndo(engine);
            if (failed) throw EXbaseWrite("d4open failed on " + path);
            PrintRow(
                std::string("d4open + d4close, ") + (s == 0 ? "1,000" : "1,000,000") + " records",
                t);
            open[s] = t.WallP(0.5);
        }

        // Seek on a prefix, the record fetched, two fields read.
        double seekP50 = 0, seekP99 = 0;
        long warmReads = -1, rssGrowthKb = 0;
        {
            TOpenTable table(g_data.table, "VINTAG");
            XBFIELD* vin = d4field(table.Data(), "VIN");
            XBFIELD* model = d4field(table.Data(), "MODELNAME");
            std::size_t found = 0;
            std::uint64_t touched = 0;
            auto seek = [&](std::size_t i) {
                if (d4seek(table.Data(), g_data.vinKeys[i].c_str()) == XB_SUCCESS) {
                    ++found;
                    // The bytes read from the two fields are summed into `touched`, which is
                    // checked after the passes, so the field reads have an observable result.
                    touched += static_cast<unsigned char>(f4str(vin)[9]);
                    touched += static_cast<unsigned char>(f4str(model)[0]);
                }
            };
            const std::size_t n = g_data.vinKeys.size();
            for (std::size_t i = 0; i < n; ++i) seek(i);
            // The first pass only warms up; resetting `found` makes the check below count the
            // timed pass alone, where every key must be found.
            found = 0;
            TTimes t = TimeEach(n, seek);
            PrintRow("d4seek + record + 2 fields", t);
            seekP50 = t.CpuP(0.5);
            seekP99 = t.CpuP(0.99);
            if (found != n) throw EXbaseWrite("a key that exists was not found");
            // A warm pass with nothing else in it: no read call, no growth.
            const long before = CurrentRssKb();
            int64_t c0 = 0, c1 = 0;
            // The warm pass counts read system calls and the RSS change around a pass with nothing
            // else in it; the summary expects zero reads and under 1024 kB of growth.
            warmReads = bench::ReadCallsDuring([&] {
                c0 = bench::Nanos(CLOCK_THREAD_CPUTIME_ID);
                bench::ProfiledPass(n, seek);
                c1 = bench::Nanos(CLOCK_THREAD_CPUTIME_ID);
            });
            bench::PassMean("d4seek + record + 2 fields", c1 - c0, n);
            rssGrowthKb = CurrentRssKb() - before;
            // With --seeks the program stops here, skipping SQLite, the walk, the reindex and the
            // summary.
            if (seeksOnly) {
                std::printf("\n  warm pass: %ld read calls\n", warmReads);
                return 0;
            }
            if (touched == 42) std::puts("");
        }
        double sqliteSeek[2] = {0, 0};
        // m = 0 uses the cache sized like ours, m = 1 adds mmap; BEGIN keeps one read transaction
        // open across both passes, and the faster median becomes the baseline.
        for (int m = 0; m < 2; ++m) {
            TSqlite db(g_data.sqlite, true, m == 1);
            sqlite3_stmt* statement = nullptr;
            sqlite3_prepare_v2(
                db.Db(), "SELECT vin, modelname FROM vehicles WHERE substr(vin,1,10) = ? LIMIT 1",
                -1, &statement, nullptr);
            Exec(db.Db(), "BEGIN");
            std::size_t found = 0;
            std::uint64_t touched = 0;
            auto lookup = [&](std::size_t i) {
                const std::string& key = g_data.vinKeys[i];
                // SQLITE_STATIC is enough because the key string outlives the step and the reset
                // that follow.
                sqlite3_bind_text(statement, 1, key.c_str(), static_cast<int>(key.size()),
                                  SQLITE_STATIC);
                if (sqlite3_step(statement) == SQLITE_ROW) {
                    ++found;
                    touched += sqlite3_column_text(statement, 0)[9];
                    touched += sqlite3_column_text(statement, 1)[0];
                }
                sqlite3_reset(statement);
            };
            const std::size_t n = g_data.vinKeys.size();
            for (std::size_t i = 0; i < n; ++i) lookup(i);
            found = 0;
            TTimes t = TimeEach(n, lookup);
            PrintRow(m == 0 ? "SQLite indexed lookup, cache as ours, read txn"
                            : "SQLite indexed lookup, + mmap",
                     t);
            sqliteSeek[m] = t.CpuP(0.5);
            sqlite3_finalize(statement);
            Exec(db.Db(), "COMMIT");
            if (found != n) throw EXbaseWrite("SQLite did not find a key that exists");
            if (touched == 42) std::puts("");
        }
        const double sqliteBest = std::min(sqliteSeek[0], sqliteSeek[1]);

        // A walk of d4seekNext over one make and year, against SQLite's steps.
        double nextPerCall = 0, stepPerCall = 0;
        {
            TOpenTable table(g_data.table, "TYPEMAKEYR");
            const char* prefix = g_data.runPrefix.c_str();
            std::size_t length = 0;
            auto walk = [&](std::size_t) {
                // Each walk seeks the prefix and then counts d4seekNext successes, so `length` is
                // the number of matching records, or 0 when the seek fails.
                length = d4seek(table.Data(), prefix) == XB_SUCCESS ? 1 : 0;
                while (length > 0 && d4seekNext(table.Data(), prefix) == XB_SUCCESS) ++length;
            };
            for (std::size_t k = 0; k < 20; ++k) walk(k);
            TTimes t = TimeEach(200, walk);
            g_data.runLength = length;
            if (length < 2) throw EXbaseWrite("the run's prefix is not found");
            // The per-walk median is divided by the run length, so the seek's cost is spread over
            // the calls; for example 40 us over a run of 100 gives 0.4 us a call.
            nextPerCall = t.CpuP(0.5) / static_cast<double>(length);
            PrintRow("d4seek + d4seekNext walk of " + std::to_string(length), t);
        }
        {
            TSqlite db(g_data.sqlite, true, false);
            sqlite3_stmt* statement = nullptr;
            sqlite3_prepare_v2(
                db.Db(),
                "SELECT rowid FROM vehicles WHERE rectype = ? AND manufact = ? AND yr = ? "
                "ORDER BY rectype, manufact, yr, modelname",
                -1, &statement, nullptr);
            Exec(db.Db(), "BEGIN");
            std::vector<std::string> first = RecordValues(0);
            std::string make = first[3];
            // The make is padded to four blanks because the SQLite rows were stored padded to
            // MANUFACT's width.
            make.resize(4, ' ');
            std::size_t rows = 0;
            auto walk = [&](std::size_t) {
                rows = 0;
                sqlite3_bind_int(statement, 1, 1);
                sqlite3_bind_text(statement, 2, make.c_str(), 4, SQLITE_STATIC);
                sqlite3_bind_int(statement, 3, std::atoi(first[4].c_str()));
                while (sqlite3_step(statement) == SQLITE_ROW) ++rows;
                sqlite3_reset(statement);
            };
            for (std::size_t k = 0; k < 20; ++k) walk(k);
            TTimes t = TimeEach(200, walk);
            PrintRow("SQLite walk of " + std::to_string(rows) + " rows", t);
            // Divides the per-walk median by the rows returned, giving 0 when the query returns
            // nothing so that no division by zero occurs.
            stepPerCall = rows > 0 ? t.CpuP(0.5) / static_cast<double>(rows) : 0;
            sqlite3_finalize(statement);
            Exec(db.Db(), "COMMIT");
        }

        // Rebuilding the four tags: the reindex tool against CREATE INDEX.
        TToolRun reindex;
        // The tool runs twice: the faster wall time and the larger peak memory are kept, and any
        // failed run aborts the benchmark.
        for (int k = 0; k < 2; ++k) {
            TToolRun run = spawner.Reindex(g_data.table);
            if (!run.ok) throw EXbaseWrite("reindex failed on " + g_data.table);
            if (k == 0 || run.seconds < reindex.seconds) reindex.seconds = run.seconds;
            reindex.peakKb = std::max(reindex.peakKb, run.peakKb);
        }
        double create = 0;
        {
            // Read-write because the indexes are dropped and rebuilt in the SQLite file; the
            // faster of two rounds is kept, timed by wall clock like the tool.
            TSqlite db(g_data.sqlite, false, false);
            for (int k = 0; k < 2; ++k) {
                for (const char* sql : kSqliteDrops) Exec(db.Db(), sql);
                const std::int64_t start = bench::Nanos(CLOCK_MONOTONIC);
                for (const char* sql : kSqliteIndexes) Exec(db.Db(), sql);
                const double seconds = (bench::Nanos(CLOCK_MONOTONIC) - start) / 1e9;
                if (k == 0 || seconds < create) create = seconds;
            }
        }
        std::printf(
            "\n  reindex (4 tags): %.0f ms wall, peak %ld MB; SQLite CREATE INDEX x4: %.0f ms\n",
            reindex.seconds * 1e3, reindex.peakKb / 1024, create * 1e3);

        // Open passes when the big table's median is under 1000 us and at most twice the small
        // table's; for example 300 us against 200 us is 1.5x and passes.
        summary.Add("open + close, 1M records (us wall)", Fmt("%.1f", open[1]),
                    Fmt("%.1f", open[0]), Fmt("%.2fx", open[1] / open[0]),
                    "< 1000 us, <= 2x of 1,000", open[1] < 1000 && open[1] <= 2 * open[0]);
        // The ratio is SQLite's best median over ours: with 0.8 us against 2.6 us it is 3.25x,
        // which meets both the 1 us limit and the 3x floor.
        summary.Add("d4seek + record + 2 fields p50 CPU (us)", Fmt("%.2f", seekP50),
                    Fmt("%.2f", sqliteBest), Fmt("%.2fx", sqliteBest / seekP50), "<= 1 us, >= 3x",
                    seekP50 <= 1.0 && sqliteBest >= 3 * seekP50);
        summary.Add("d4seek + record + 2 fields p99 CPU (us)", Fmt("%.2f", seekP99), "-", "-",
                    "(reported)", true);
        summary.Add("warm pass of seeks: read calls", std::to_string(warmReads), "-", "-", "0",
                    warmReads == 0);
        summary.Add("d4seekNext per call p50 CPU (us)", Fmt("%.3f", nextPerCall),
                    Fmt("%.3f", stepPerCall),
                    Fmt("%.2fx", nextPerCall > 0 ? stepPerCall / nextPerCall : 0), "< 0.5 us",
                    nextPerCall < 0.5);
        // Passes when SQLite's CREATE INDEX time is at least three times the tool's best reindex
        // time.
        summary.Add("reindex of four tags (ms wall)", Fmt("%.0f", reindex.seconds * 1e3),
                    Fmt("%.0f", create * 1e3), Fmt("%.2fx", create / reindex.seconds),
                    ">= 3x faster", create >= 3 * reindex.seconds);
        summary.Add("reindex peak resident memory (MiB)", Fmt("%.1f", reindex.peakKb / 1024.0), "-",
                    "-", "< 64 MiB", reindex.peakKb < 64 * 1024);
        summary.Add("memory growth over the seeks (kB)", std::to_string(rssGrowthKb), "-", "-",
                    "< 1024 kB", rssGrowthKb < 1024);
        // The exit status is 0 only when every summary row passed; any exception thrown above is
        // printed and also gives 1.
        return summary.Print() ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "xbase_bench: %s\n", e.what());
        return 1;
    }
}
