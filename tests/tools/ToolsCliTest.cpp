// The three tools as programs: tables they write are read alike by our
// engine (dbfdump) and by perl's XBase (index_dump, the XBase module); bad
// input ends with a message, a failure status and nothing left behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <random>
#include <sstream>

#include "ToolTestSupport.h"
#include "VehicleFixture.h"
#include "XbaseFixtures.h"
#include "xbase.h"

namespace {

const std::string kDbfbuild = DBFBUILD_PATH;
const std::string kReindex = REINDEX_PATH;
const std::string kDbfdump = DBFDUMP_PATH;

// Skips rather than fails when index_dump or the XBase module is absent. It expands to an unbraced
// if, so it must stand as a statement on its own.
#define REQUIRE_PERL_XBASE()                  \
    if (!HaveIndexDump() || !HavePerlXBase()) \
    GTEST_SKIP() << "perl XBase (libdbd-xbase-perl) is not installed"

// Splits on '\n'; a trailing newline adds no empty last element.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class ToolsOnVehicles : public ::testing::Test {
protected:
    // Every test of this fixture starts from veh.dbf and veh.cdx, built by dbfbuild from the
    // fixture's CSV and schema. A failed build stops the test before its body runs, and the
    // summary on stdout must report 750 records.
    void SetUp() override {
        WriteFile(Schema(), TVehicleFixture::Schema());
        WriteFile(m_dir.File("in.csv"), m_fixture.Csv());
        TRun run = RunProgram({kDbfbuild, Schema(), m_dir.File("in.csv"), Table()});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("750 records"), std::string::npos) << run.out;
    }
    std::string Schema() const { return m_dir.File("s.txt"); }
    std::string Table() const { return m_dir.File("veh.dbf"); }
    std::string Index() const { return m_dir.File("veh.cdx"); }

    // dbfdump --tag prints one line per index entry, in tag order: the key without trailing
    // blanks, a space, and the record number (the format the ONEPERVIN test builds by hand).
    std::string Dump(const std::string& tag) const {
        TRun run = RunProgram({kDbfdump, "--tag", tag, Table()});
        EXPECT_EQ(run.status, 0) << run.err;
        return run.out;
    }
    // --type=char makes index_dump read the keys as text, so its lines can be compared with
    // dbfdump's for the same tag.
    std::string IndexDump(const std::string& tag, const std::string& index) const {
        TRun run = RunProgram({IndexDumpPath(), "--type=char", index, tag});
        EXPECT_EQ(run.status, 0) << run.err;
        return run.out;
    }

    TempFolder m_dir{false};
    TVehicleFixture m_fixture;
};

// A killed tool leaves its temporaries; the next run in the folder removes
// those whose writer is gone and keeps those of a writer still running.
TEST_F(ToolsOnVehicles, NextRunRemovesTemporariesOfDeadWriters) {
    // /bin/true has exited by the time RunProgram returns, so its pid names a writer that is gone.
    // The test's own pid names a writer still running.
    TRun gone = RunProgram({"/bin/true"});
    ASSERT_EQ(gone.status, 0);
    // Temporaries are named TABLE.tmpPID.SUFFIX. The suffixes are arbitrary, so the build can only
    // tell the two apart by whether the pid is alive.
    const std::string dead = Table() + ".tmp" + std::to_string(gone.pid) + ".AbC123";
    const std::string alive = Table() + ".tmp" + std::to_string(getpid()) + ".XyZ789";
    WriteFile(dead, "left by a killed run");
    WriteFile(alive, "being written");
    TRun run = RunProgram({kDbfbuild, Schema(), m_dir.File("in.csv"), Table()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(FileExists(dead));
    EXPECT_TRUE(FileExists(alive));
}

// The index names the table state it was built for in bytes other readers
// skip (index_dump and perl's XBase read these files in the tests above); our
// engine refuses a table and an index that were not built together.
TEST_F(ToolsOnVehicles, IndexOpensOnlyWithTheTableItWasBuiltFor) {
    const std::string table = ReadFile(Table()), index = ReadFile(Index());
    // From offset 16 the index holds "PAIR" followed by table header bytes 1 to 11 and 20 to 27: 4
    // + 11 + 8 = 23 bytes. In the dBase header layout, bytes 1 to 11 are the update date, record
    // count, header length and record length.
    EXPECT_EQ(index.substr(16, 23), "PAIR" + table.substr(1, 11) + table.substr(20, 8));
    // Bytes 20 to 27 are the stamp copied into the index, and dbfbuild must not leave them zero.
    EXPECT_NE(table.substr(20, 8), std::string(8, '\0')) << "a stamp of the records";

    // A second pair built from 700 rows has other header counts and another stamp, so either file
    // matched with the wrong partner no longer fits.
    TVehicleFixture other(700);
    WriteFile(m_dir.File("other.csv"), other.Csv());
    ASSERT_EQ(
        RunProgram({kDbfbuild, Schema(), m_dir.File("other.csv"), m_dir.File("o.dbf")}).status, 0);
    struct TCase {
        const char* name;
        std::string table, index;
    };
    const TCase cases[] = {
        {"new index, old table", table, ReadFile(m_dir.File("o.cdx"))},
        {"new table, old index", ReadFile(m_dir.File("o.dbf")), index},
    };
    // Each mix is written over veh.dbf and veh.cdx. dbfdump must then exit 1 with the engine's
    // pair error (code -92) and print no keys at all.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(Table(), c.table);
        WriteFile(Index(), c.index);
        TRun run = RunProgram({kDbfdump, "--tag", "VINTAG", Table()});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("the index was built for another version of the table (code -92)"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(run.out, "");
    }
}

// For each fixture tag, dbfdump's listing must equal the fixture's own ordering of its rows.
TEST_F(ToolsOnVehicles, DbfdumpListsEveryTagInIndexOrder) {
    for (const TFixtureTag& tag : TVehicleFixture::Tags())
        EXPECT_EQ(Dump(tag.name), m_fixture.DumpLines(tag.name)) << tag.name;
}

TEST_F(ToolsOnVehicles, IndexDumpListsTheSameKeysAsDbfdump) {
    REQUIRE_PERL_XBASE();
    for (const TFixtureTag& tag : TVehicleFixture::Tags()) {
        // Three listings must agree per tag: the fixture's expected lines, index_dump's reading of
        // veh.cdx, and dbfdump's.
        std::string expected = m_fixture.DumpLines(tag.name);
        EXPECT_EQ(IndexDump(tag.name, Index()), expected) << tag.name;
        EXPECT_EQ(Dump(tag.name), expected) << tag.name;
    }
    // Without a tag index_dump lists the directory: every tag, by name.
    TRun run = RunProgram({IndexDumpPath(), "--type=char", Index()});
    EXPECT_EQ(run.out, "MODELTAG\nTYPEMAKEYR\nVINTAG\nXLATETAG\n");
}

TEST_F(ToolsOnVehicles, PerlXBaseReadsTheFieldValues) {
    REQUIRE_PERL_XBASE();
    // The perl program prints the field names, then one tab-separated line per record. The first
    // value of get_record is dropped by shift, and undefined values print as <undef>.
    TRun run = RunPerl(
        "my $t = XBase->new($ARGV[0]) or die XBase->errstr;"
        "print join(',', $t->field_names), \"\\n\";"
        "for my $i (0 .. $t->last_record) {"
        "  my @r = $t->get_record($i); shift @r;"
        "  print join(\"\\t\", map { defined $_ ? $_ : '<undef>' } @r), \"\\n\"; }",
        {Table()});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines = SplitLines(run.out);
    // One header line plus one line per fixture row, so an extra or missing record fails here.
    ASSERT_EQ(lines.size(), m_fixture.Rows().size() + 1);
    EXPECT_EQ(lines[0], "VIN,RECTYPE,MAKE,YR,MODEL,FIELDNAME,CODE,EFFDATE,PRICE,ACTIVE");
    // One type letter per field, in the order of the header line above: VIN C, RECTYPE N, MAKE C,
    // and so on.
    const std::string types = "CNCNCCCDNL";
    for (std::size_t r = 0; r < m_fixture.Rows().size(); ++r) {
        const auto& values = m_fixture.Rows()[r].values;
        std::vector<std::string> got;
        std::istringstream in(lines[r + 1]);
        for (std::string cell; std::getline(in, cell, '\t');) got.push_back(cell);
        // Pads a short line with empty cells, so it fails on its values instead of indexing past
        // the end of got.
        got.resize(values.size());
        for (std::size_t f = 0; f < values.size(); ++f) {
            SCOPED_TRACE("record " + std::to_string(r + 1) + " field " +
                         TVehicleFixture::FieldNames()[f]);
            std::string want = values[f];
            switch (types[f]) {
                // Character values come back without trailing blanks, so the expected value is
                // trimmed the same way.
                case 'C':
                    while (!want.empty() && want.back() == ' ') want.pop_back();
                    EXPECT_EQ(got[f], want);
                    break;
                case 'N':
                    // An empty numeric value must read as undefined. Others are compared as
                    // doubles, so "1.50" and "1.5" agree.
                    if (want.empty()) {
                        EXPECT_EQ(got[f], "<undef>");
                    } else {
                        EXPECT_DOUBLE_EQ(std::stod(got[f]), std::stod(want));
                    }
                    break;
                case 'D':
                    EXPECT_EQ(got[f], want.empty() ? "<undef>" : want);
                    break;
                case 'L':
                    // Logical T reads as 1 and F as 0; any other fixture value is expected to read
                    // as undefined.
                    EXPECT_EQ(got[f], want == "T" ? "1" : want == "F" ? "0" : "<undef>");
                    break;
            }
        }
    }
}

// XBase::Index finds keys by descending from the root, so this checks the
// interior levels the way a seek uses them.
TEST_F(ToolsOnVehicles, PerlSeeksFindTheFirstOfEqualKeys) {
    REQUIRE_PERL_XBASE();
    for (const TFixtureTag& tag : TVehicleFixture::Tags()) {
        // Ordered gives (key, record) pairs in tag order. Four positions are probed: the first, a
        // third of the way, the middle and the last.
        auto ordered = m_fixture.Ordered(tag.name);
        for (std::size_t at :
             {std::size_t(0), ordered.size() / 3, ordered.size() / 2, ordered.size() - 1}) {
            std::string probe = ordered[at].first;
            while (!probe.empty() && probe.back() == ' ') probe.pop_back();
            // A key of blanks only trims to nothing and is skipped, leaving nothing to select on.
            if (probe.empty()) continue;
            // With equal keys, the expected record is that of the first entry in tag order, not
            // the probed position's own record; a seek that lands mid-run fails here.
            auto first = std::find_if(ordered.begin(), ordered.end(),
                                      [&](const auto& e) { return e.first == ordered[at].first; });
            // The perl side opens one tag of veh.cdx as character keys, selects entries equal to
            // the probe, and prints the record number of the first fetch.
            TRun run = RunPerl(
                "my $i = XBase::Index->new($ARGV[0], 'tag' => $ARGV[1], 'type' => 'char')"
                "  or die XBase::Index->errstr;"
                "$i->prepare_select_eq($ARGV[2]) or die 'no select';"
                "my ($key, $record) = $i->fetch; print \"$record\\n\";",
                {Index(), tag.name, probe});
            EXPECT_EQ(run.out, std::to_string(first->second) + "\n")
                << tag.name << " '" << probe << "' " << run.err;
        }
    }
}

TEST_F(ToolsOnVehicles, DbfdumpRoundTripsThroughDbfbuild) {
    // dbfdump's schema and CSV output are fed back to dbfbuild to build copy.dbf and copy.cdx.
    TRun schema = RunProgram({kDbfdump, "--schema", Table()});
    TRun csv = RunProgram({kDbfdump, "--csv", Table()});
    ASSERT_EQ(schema.status, 0) << schema.err;
    ASSERT_EQ(csv.status, 0) << csv.err;
    WriteFile(m_dir.File("copy.txt"), schema.out);
    WriteFile(m_dir.File("copy.csv"), csv.out);
    TRun build = RunProgram(
        {kDbfbuild, m_dir.File("copy.txt"), m_dir.File("copy.csv"), m_dir.File("copy.dbf")});
    ASSERT_EQ(build.status, 0) << build.err;
    // Same records, same index (the header's date aside).
    std::string original = ReadFile(Table()), copy = ReadFile(m_dir.File("copy.dbf"));
    ASSERT_EQ(original.size(), copy.size());
    // The first 4 bytes are skipped: byte 0 is the version and bytes 1 to 3 the update date in the
    // dBase header, and the date may differ between the two builds.
    EXPECT_EQ(original.substr(4), copy.substr(4));
    EXPECT_EQ(ReadFile(Index()), ReadFile(m_dir.File("copy.cdx")));
}

TEST_F(ToolsOnVehicles, ReindexFromTheStoredTagsGivesTheSameIndex) {
    std::string before = ReadFile(Index());
    // Without --schema, reindex rebuilds from the tag definitions read from the existing index,
    // and must reproduce its bytes exactly.
    TRun run = RunProgram({kReindex, Table()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(Index()), before);
    for (const TFixtureTag& tag : TVehicleFixture::Tags())
        EXPECT_EQ(Dump(tag.name), m_fixture.DumpLines(tag.name)) << tag.name;
    // The folder listing shows reindex left no temporary behind.
    EXPECT_EQ(m_dir.Entries(), (std::vector<std::string>{"in.csv", "s.txt", "veh.cdx", "veh.dbf"}));
}

TEST_F(ToolsOnVehicles, ReindexWithASchemaReplacesTheTags) {
    // A schema of tags alone is enough for reindex. Only the tags named here remain afterwards, so
    // XLATETAG and the others are gone.
    WriteFile(m_dir.File("tags.txt"), "unique ONEPERVIN LEFT(VIN,10)\ntag VINTAG LEFT(VIN,10)\n");
    TRun run = RunProgram({kReindex, "--schema", m_dir.File("tags.txt"), Table()});
    ASSERT_EQ(run.status, 0) << run.err;
    TRun tags = RunProgram({kDbfdump, "--schema", Table()});
    EXPECT_NE(tags.out.find("unique ONEPERVIN LEFT(VIN,10)\ntag VINTAG LEFT(VIN,10)\n"),
              std::string::npos)
        << tags.out;
    EXPECT_EQ(tags.out.find("XLATETAG"), std::string::npos);
    EXPECT_EQ(Dump("VINTAG"), m_fixture.DumpLines("VINTAG"));

    // A unique tag keeps the first record of each key.
    std::string expected;
    // A sentinel the fixture keys are expected never to equal, so the first entry is kept.
    std::string previous = "\x01";
    for (const auto& [key, record] : m_fixture.Ordered("VINTAG")) {
        // Entries with equal keys are adjacent in tag order, so skipping a repeat of the previous
        // key keeps just the first record of each run.
        if (key == previous) continue;
        previous = key;
        std::string shown = key;
        while (!shown.empty() && shown.back() == ' ') shown.pop_back();
        expected += shown + " " + std::to_string(record) + "\n";
    }
    EXPECT_EQ(Dump("ONEPERVIN"), expected);
    // index_dump is optional here: the dbfdump check above runs whether it is installed or not.
    if (HaveIndexDump() && HavePerlXBase()) {
        EXPECT_EQ(IndexDump("ONEPERVIN", Index()), expected);
    }
}

TEST_F(ToolsOnVehicles, ReindexRestoresALostOrDamagedIndexFromASchema) {
    std::string good = ReadFile(Index());
    struct TDamage {
        const char* name;
        std::string bytes;  // empty: the index is removed
    };
    // Three kinds of damage: the index removed, 4096 bytes of one repeated value, and only the
    // first 1536 bytes of the good index.
    const TDamage damages[] = {
        {"removed", ""},
        {"garbage", std::string(4096, '\x5A')},
        {"truncated", good.substr(0, 1536)},
    };
    for (const TDamage& damage : damages) {
        SCOPED_TRACE(damage.name);
        if (damage.bytes.empty()) {
            std::filesystem::remove(Index());
        } else {
            WriteFile(Index(), damage.bytes);
        }
        // Without --schema there is nothing to rebuild the tags from. reindex exits 1, points to
        // --schema, and leaves a damaged file as it found it.
        TRun fails = RunProgram({kReindex, Table()});
        EXPECT_EQ(fails.status, 1);
        EXPECT_NE(fails.err.find("reindex: "), std::string::npos) << fails.err;
        EXPECT_NE(fails.err.find("--schema"), std::string::npos) << fails.err;
        if (!damage.bytes.empty()) {
            EXPECT_EQ(ReadFile(Index()), damage.bytes) << "left alone";
        }
        TRun fixes = RunProgram({kReindex, "--schema", Schema(), Table()});
        ASSERT_EQ(fixes.status, 0) << fixes.err;
        // Rebuilding from the original schema gives back exactly the bytes dbfbuild wrote.
        EXPECT_EQ(ReadFile(Index()), good);
    }
    EXPECT_EQ(m_dir.Entries(), (std::vector<std::string>{"in.csv", "s.txt", "veh.cdx", "veh.dbf"}));
}

TEST_F(ToolsOnVehicles, ReindexRefusesWhatItCannotRebuild) {
    std::string index = ReadFile(Index());
    std::string table = ReadFile(Table());
    // other.txt differs from the table only in VIN's length, badtag.txt's key names a field the
    // table lacks, notags.txt has fields but no tags, and missing.txt is never written.
    WriteFile(m_dir.File("other.txt"), "field VIN C 16\ntag VINTAG LEFT(VIN,10)\n");
    WriteFile(m_dir.File("badtag.txt"), "tag VINTAG LEFT(NOVIN,10)\n");
    WriteFile(m_dir.File("notags.txt"), "field VIN C 17\n");
    struct TCase {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    const TCase cases[] = {
        {{m_dir.File("other.txt"), Table()},
         1,
         "field 1 is 'VIN C 16 0' but the table has 'VIN C 17 0'"},
        {{m_dir.File("badtag.txt"), Table()}, 1, "badtag.txt:1: tag VINTAG: key expression"},
        {{m_dir.File("notags.txt"), Table()}, 1, "defines no tags"},
        {{m_dir.File("missing.txt"), Table()}, 1, "Cannot open"},
    };
    for (const TCase& c : cases) {
        std::vector<std::string> argv = {kReindex, "--schema"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        TRun run = RunProgram(argv);
        EXPECT_EQ(run.status, c.status) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    // After every refusal, the table and index are byte-for-byte unchanged.
    EXPECT_EQ(ReadFile(Index()), index);
    EXPECT_EQ(ReadFile(Table()), table);

    // A damaged table, one the engine would refuse, is not indexed: the
    // error names the table and the old index stays.
    // A header length one too large: the records seem to start a byte later.
    std::string longerHeader = table;
    // Bytes 8 and 9 hold the header length, low byte first. For example, 0x41 0x01 reads as 321,
    // and 322 is written back as 0x42 0x01.
    const unsigned headerLength = (uint8_t(table[8]) | uint8_t(table[9]) << 8) + 1;
    longerHeader[8] = static_cast<char>(headerLength & 0xFF);
    longerHeader[9] = static_cast<char>(headerLength >> 8);
    const struct {
        const char* name;
        std::string bytes;
        const char* message;
    } damaged[] = {
        {"cut short", table.substr(0, table.size() / 2), "truncated"},
        {"header length one too large", longerHeader, "deletion mark"},
    };
    // Even with a good schema, reindex must refuse each damaged table. The message has a fixed
    // prefix naming the table's path, followed by the engine's reason.
    for (const auto& d : damaged) {
        SCOPED_TRACE(d.name);
        WriteFile(Table(), d.bytes);
        TRun run = RunProgram({kReindex, "--schema", Schema(), Table()});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("reindex: '" + Table() + "' is not a usable table: "),
                  std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find(d.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(ReadFile(Index()), index);
    }
    // Neither the refusals above nor these ones leave a temporary file in the folder.
    EXPECT_EQ(m_dir.Entries(),
              (std::vector<std::string>{"badtag.txt", "in.csv", "notags.txt", "other.txt", "s.txt",
                                        "veh.cdx", "veh.dbf"}))
        << "no temporary left";
}

TEST(Tools, EmptyTableHasEmptyTags) {
    TempFolder dir(false);
    WriteFile(dir.File("s.txt"), TVehicleFixture::Schema());
    // A CSV with only the header line: dbfbuild must succeed with zero records.
    WriteFile(dir.File("in.csv"),
              "VIN,RECTYPE,MAKE,YR,MODEL,FIELDNAME,CODE,EFFDATE,PRICE,ACTIVE\n");
    TRun run = RunProgram({kDbfbuild, dir.File("s.txt"), dir.File("in.csv"), dir.File("e.dbf")});
    ASSERT_EQ(run.status, 0) << run.err;
    // The tag lists nothing, and the CSV dump is the header line alone.
    EXPECT_EQ(RunProgram({kDbfdump, "--tag", "VINTAG", dir.File("e.dbf")}).out, "");
    EXPECT_EQ(RunProgram({kDbfdump, "--csv", dir.File("e.dbf")}).out,
              "VIN,RECTYPE,MAKE,YR,MODEL,FIELDNAME,CODE,EFFDATE,PRICE,ACTIVE\n");
    if (!HaveIndexDump() || !HavePerlXBase()) return;
    EXPECT_EQ(RunProgram({IndexDumpPath(), "--type=char", dir.File("e.cdx"), "VINTAG"}).out, "");
    // XBase reports last_record as -1 for a table with no records.
    EXPECT_EQ(RunPerl("print XBase->new($ARGV[0])->last_record", {dir.File("e.dbf")}).out, "-1");
}

TEST(Tools, TableWithoutTagsHasNoIndexAndDropsAnOldOne) {
    TempFolder dir(false);
    WriteFile(dir.File("s.txt"), "field NAME C 5\n");
    WriteFile(dir.File("in.csv"), "name\nabc\n");
    WriteFile(dir.File("t.cdx"), "an index of an earlier table");
    TRun run = RunProgram({kDbfbuild, dir.File("s.txt"), dir.File("in.csv"), dir.File("t.dbf")});
    ASSERT_EQ(run.status, 0) << run.err;
    // With no tags, dbfbuild writes no index and also removes a stale t.cdx of the same base name.
    EXPECT_FALSE(FileExists(dir.File("t.cdx")));
    // Byte 28 of the header is 0 when no index is attached; reindex below sets it to 1.
    EXPECT_EQ(ReadFile(dir.File("t.dbf"))[28], 0) << "not marked as indexed";
    // reindex --schema adds an index and marks the table.
    WriteFile(dir.File("tags.txt"), "tag NAME NAME\n");
    run = RunProgram({kReindex, "--schema", dir.File("tags.txt"), dir.File("t.dbf")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(dir.File("t.dbf"))[28], 1);
    // One record: key "abc", record 1.
    EXPECT_EQ(RunProgram({kDbfdump, "--tag", "NAME", dir.File("t.dbf")}).out, "abc 1\n");
}

struct TBadBuild {
    const char* name;
    std::string schema;
    std::string csv;
    // The arguments: "SCHEMA" and "CSV" stand for the files written, an
    // option stays as it is, any other name is a file in the test's folder.
    std::vector<std::string> args;
    int status;
    const char* message;
};

void PrintTo(const TBadBuild& c, std::ostream* os) {
    *os << c.name;
}

class DbfbuildRejects : public ::testing::TestWithParam<TBadBuild> {};

// Each case runs in a fresh folder holding only s.txt and in.csv. Afterwards those must still be
// the only entries: no table, index or temporary.
TEST_P(DbfbuildRejects, WithAMessageAndNothingWritten) {
    const TBadBuild& c = GetParam();
    TempFolder dir(false);
    WriteFile(dir.File("s.txt"), c.schema);
    WriteFile(dir.File("in.csv"), c.csv);
    std::vector<std::string> argv = {kDbfbuild};
    for (const std::string& arg : c.args) {
        argv.push_back(arg == "SCHEMA" ? dir.File("s.txt")
                       : arg == "CSV"  ? dir.File("in.csv")
                       : arg[0] == '-' ? arg
                                       : dir.File(arg));
    }
    TRun run = RunProgram(argv);
    EXPECT_EQ(run.status, c.status);
    // rfind with position 0 matches only at the start, so the message must begin with "dbfbuild:
    // ".
    EXPECT_EQ(run.err.rfind("dbfbuild: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"in.csv", "s.txt"}));
}

// Three fields and one tag. CSV headers match field names regardless of case, as "name,qty,when"
// and the ColumnTwice case show.
const std::string kGoodSchema = "field NAME C 5\nfield QTY N 4\nfield WHEN D\ntag BYNAME NAME\n";
const std::vector<std::string> kArgs = {"SCHEMA", "CSV", "t.dbf"};

INSTANTIATE_TEST_SUITE_P(
    Cases, DbfbuildRejects,
    ::testing::Values(
        TBadBuild{"TypeNotSupported", "field A M 10\n", "a\n", kArgs, 1,
                  "s.txt:1: field A: type 'M' is not supported"},
        TBadBuild{"BadTag", "field A C 1\ntag T LEFT(B,1)\n", "a\nx\n", kArgs, 1,
                  "s.txt:2: tag T: key expression \"LEFT(B,1)\": no field named B"},
        TBadBuild{"NoFields", "# nothing\n", "a\n", kArgs, 1, "the schema defines no fields"},
        TBadBuild{"UnknownColumn", kGoodSchema, "name,qty,when,color\n", kArgs, 1,
                  "in.csv:1: column 'color' is not a field"},
        TBadBuild{"MissingColumn", kGoodSchema, "name,qty\n", kArgs, 1,
                  "in.csv:1: no column for field WHEN"},
        TBadBuild{"ColumnTwice", kGoodSchema, "name,qty,when,NAME\n", kArgs, 1,
                  "column NAME appears twice"},
        TBadBuild{"TooWide", kGoodSchema, "name,qty,when\nabc,1,\n\"toolong\",2,\n", kArgs, 1,
                  "in.csv:3: field NAME (C 5): value 'toolong' is 7 bytes, wider than the field"},
        TBadBuild{"NumberTooWide", kGoodSchema, "name,qty,when\na,12345,\n", kArgs, 1,
                  "in.csv:2: field QTY (N 4 0): value '12345' does not fit"},
        TBadBuild{"NotANumber", kGoodSchema, "name,qty,when\na,1,\nb,x1,\n", kArgs, 1,
                  "in.csv:3: field QTY (N 4 0): value 'x1' is not a number"},
        TBadBuild{"BadDate", kGoodSchema, "name,qty,when\na,1,2024-01-01\n", kArgs, 1,
                  "in.csv:2: field WHEN (D): value '2024-01-01' is not a date"},
        TBadBuild{"ValueCount", kGoodSchema, "name,qty,when\na,1\n", kArgs, 1,
                  "in.csv:2: 2 values, but the header names 3 columns"},
        TBadBuild{"OpenQuote", kGoodSchema, "name,qty,when\n\"a,1,\n", kArgs, 1,
                  "in.csv:2: a quoted field is not closed"},
        TBadBuild{"EmptyCsv", kGoodSchema, "", kArgs, 1, "the file is empty"},
        TBadBuild{"NotADbfName",
                  kGoodSchema,
                  "name,qty,when\n",
                  {"SCHEMA", "CSV", "t.txt"},
                  1,
                  "must end in .dbf"},
        TBadBuild{"NoSuchFolder",
                  kGoodSchema,
                  "name,qty,when\n",
                  {"SCHEMA", "CSV", "no/t.dbf"},
                  1,
                  "Cannot create a file beside"},
        TBadBuild{"NoSuchSchema",
                  kGoodSchema,
                  "name,qty,when\n",
                  {"none.txt", "CSV", "t.dbf"},
                  1,
                  "Cannot open"},
        TBadBuild{"SchemaIsAFolder",
                  kGoodSchema,
                  "name,qty,when\n",
                  {".", "CSV", "t.dbf"},
                  1,
                  "not a regular file"},
        TBadBuild{"NoArguments", kGoodSchema, "", {}, 2, "usage: dbfbuild"},
        TBadBuild{"TwoArguments", kGoodSchema, "", {"SCHEMA", "CSV"}, 2, "expected three"},
        TBadBuild{"UnknownOption",
                  kGoodSchema,
                  "",
                  {"--bogus", "SCHEMA", "CSV", "t.dbf"},
                  2,
                  "unknown option '--bogus'"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(Tools, FailedBuildLeavesTheOldTableAndIndex) {
    TempFolder dir(false);
    WriteFile(dir.File("s.txt"), kGoodSchema);
    // 20240101 is the accepted date form; the BadDate case shows 2024-01-01 is refused.
    WriteFile(dir.File("good.csv"), "name,qty,when\nabc,1,20240101\n");
    ASSERT_EQ(
        RunProgram({kDbfbuild, dir.File("s.txt"), dir.File("good.csv"), dir.File("t.dbf")}).status,
        0);
    std::string table = ReadFile(dir.File("t.dbf")), index = ReadFile(dir.File("t.cdx"));
    std::string rows = "name,qty,when\n";
    for (int i = 0; i < 5000; ++i)
        rows += "n" + std::to_string(i % 999) + "," + std::to_string(i % 9999) + ",\n";
    // A date with month 13, so the row is rejected as not a date.
    WriteFile(dir.File("bad.csv"), rows + "last,1,20241301\n");
    TRun run = RunProgram({kDbfbuild, dir.File("s.txt"), dir.File("bad.csv"), dir.File("t.dbf")});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("bad.csv:5002:"), std::string::npos) << run.err;
    // The failed build must leave the earlier table and index as they were, and no temporary
    // beside them.
    EXPECT_EQ(ReadFile(dir.File("t.dbf")), table);
    EXPECT_EQ(ReadFile(dir.File("t.cdx")), index);
    EXPECT_EQ(dir.Entries(),
              (std::vector<std::string>{"bad.csv", "good.csv", "s.txt", "t.cdx", "t.dbf"}));
}

// What a reader finds in the folder now: the VINTAG walk's record numbers,
// or the engine's error when the pair is refused.
struct TPairRead {
    // 0 when the read succeeded, otherwise the engine's error code.
    int error = 0;
    // Record count of the table as opened.
    long records = 0;
    // Record numbers in VINTAG order.
    std::vector<long> order;
};

// Opens the table with its index through a fresh engine and walks VINTAG from the top. A failed
// open records only the error code. The engine is released with code4initUndo on both paths, so
// nothing carries between calls.
TPairRead ReadPair(const std::string& table) {
    TPairRead read;
    XBENGINE* engine = code4initP();
    XBDATA* data = d4open(engine, table.c_str());
    if (data == nullptr) {
        read.error = code4errorCode(engine, 0);
    } else {
        read.records = d4recCount(data);
        d4tagSelectP(data, d4tag(data, "VINTAG"));
        for (int rc = d4top(data); rc == XB_SUCCESS; rc = d4skip(data, 1))
            read.order.push_back(d4recNo(data));
        // Taken after the walk, so an error met while skipping shows as well.
        read.error = code4errorCode(engine, 0);
    }
    code4initUndo(engine);
    return read;
}

// The record numbers of the fixture's VINTAG entries, in tag order: what ReadPair's walk must
// give.
std::vector<long> RecordOrder(const TVehicleFixture& fixture) {
    std::vector<long> order;
    for (const auto& entry : fixture.Ordered("VINTAG")) order.push_back(entry.second);
    return order;
}

// dbfbuild killed at random moments while it replaces one table and index
// with another: a reader then meets a consistent pair or a refused one,
// never a table read through another table's index.
TEST(Tools, BuildKilledAtAnyMomentLeavesAConsistentPairOrAnError) {
    TempFolder dir(false);
    // Different record counts let ReadPair's count tell which build a surviving table came from.
    const TVehicleFixture big(3000), small(2400);
    WriteFile(dir.File("s.txt"), TVehicleFixture::Schema());
    WriteFile(dir.File("big.csv"), big.Csv());
    WriteFile(dir.File("small.csv"), small.Csv());
    const std::string table = dir.File("veh.dbf");
    auto build = [&](const TVehicleFixture& f, long killAfter) {
        TRunOptions options;
        options.timeLimit = std::chrono::microseconds(killAfter);  // 0 or less: no kill
        return RunProgram(
            {kDbfbuild, dir.File("s.txt"), dir.File(&f == &big ? "big.csv" : "small.csv"), table},
            options);
    };
    const auto started = std::chrono::steady_clock::now();
    // The first complete build is timed. Kill delays are then drawn from 1 microsecond up to about
    // 1.25 times that time; for 8000 microseconds, random() % 10001 + 1 gives 1 to 10001, so some
    // kills land after the build is done.
    ASSERT_EQ(build(big, -1).status, 0);
    const long took = static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                            std::chrono::steady_clock::now() - started)
                                            .count());
    std::mt19937 random(11);
    int refused = 0;
    for (int i = 0; i < 50; ++i) {
        SCOPED_TRACE("kill " + std::to_string(i));
        // Alternating big and small means each run replaces the other fixture's pair. A fixed seed
        // repeats the same delays on each run.
        build(i % 2 ? big : small, 1 + static_cast<long>(random() % (took + took / 4 + 1)));
        const TPairRead read = ReadPair(table);
        // A refused pair is an allowed outcome; any other error fails.
        if (read.error == XB_E_PAIR) {
            ++refused;
            continue;
        }
        ASSERT_EQ(read.error, 0);
        // The table must be wholly one build, and its VINTAG walk must match that same build's
        // rows.
        ASSERT_TRUE(read.records == 3000 || read.records == 2400) << read.records;
        EXPECT_EQ(read.order, RecordOrder(read.records == 3000 ? big : small));
    }
    // Whatever the kills left, a complete build puts a sound pair in place
    // and clears the temporaries of the killed runs.
    ASSERT_EQ(build(small, -1).status, 0);
    EXPECT_EQ(ReadPair(table).order, RecordOrder(small));
    EXPECT_EQ(dir.Entries(),
              (std::vector<std::string>{"big.csv", "s.txt", "small.csv", "veh.cdx", "veh.dbf"}));
    // The number of refused pairs is reported as a test property in gtest's output.
    RecordProperty("refused_pairs", refused);
}

// Tables from elsewhere: flagged for a production index that did not come
// along, with deleted records. The dump lists them (live records only unless
// asked) and says the index is missing; only --tag needs it.
TEST(Tools, DbfdumpListsATableWhoseIndexIsMissing) {
    const struct {
        const char* name;
        uint8_t version;
    } cases[] = {{"dBase IV, flagged for its .mdx", 0x03},
                 {"dBase IV with memo, flagged for its .mdx", 0x8B},
                 {"dBase IV with memo as other writers mark it", 0x7B},
                 {"Visual FoxPro, for its .cdx", 0x30}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir(false);
        xbtest::TableDef def;
        def.version = c.version;
        // The header flag says a production index exists, but none is written beside the table.
        def.flags = 0x01;
        def.fields = {{"NAME", 'C', 5}};
        def.records = {{"A"}, {"B"}, {"C"}};
        // Record 2, "B", is marked deleted.
        def.deleted = {2};
        WriteFile(dir.File("t.dbf"), xbtest::DbfBytes(def));
        const std::string missing = "its production index is missing";

        TRun csv = RunProgram({kDbfdump, "--csv", dir.File("t.dbf")});
        EXPECT_EQ(csv.status, 0) << csv.err;
        // Deleted B is left out, and the missing-index warning goes to stderr, so stdout holds
        // only the data.
        EXPECT_EQ(csv.out, "NAME\nA\nC\n");
        EXPECT_NE(csv.err.find(missing), std::string::npos) << csv.err;
        TRun all = RunProgram({kDbfdump, "--csv", "--deleted", dir.File("t.dbf")});
        // --deleted adds a first column: '*' for a deleted record, empty otherwise.
        EXPECT_EQ(all.out, "*,NAME\n,A\n*,B\n,C\n") << all.err;
        TRun both = RunProgram({kDbfdump, dir.File("t.dbf")});
        EXPECT_EQ(both.status, 0) << both.err;
        // With no option, dbfdump prints the schema, a blank line, then the CSV.
        EXPECT_EQ(both.out, "field NAME C 5\n\nNAME\nA\nC\n");
        TRun tag = RunProgram({kDbfdump, "--tag", "NAME", dir.File("t.dbf")});
        EXPECT_EQ(tag.status, 1);
        // Only --tag needs the index, so only it fails, with status 1.
        EXPECT_NE(tag.err.find("has no tag NAME (its production index is missing)"),
                  std::string::npos)
            << tag.err;
    }
}

TEST(Tools, DbfdumpAndReindexRejectBadCommandLines) {
    TempFolder dir(false);
    struct TCase {
        std::vector<std::string> argv;
        int status;
        const char* message;
    };
    // junk.dbf has a .dbf name but text content, so it gets past the name check and fails at the
    // open with status 1.
    WriteFile(dir.File("junk.dbf"), "not a table at all, just some text of some length....");
    const TCase cases[] = {
        {{kDbfdump}, 2, "no table given"},
        {{kDbfdump, "--tag"}, 2, "--tag needs a tag name"},
        {{kDbfdump, "--csv", "--schema", "x.dbf"}, 2, "give one of"},
        {{kDbfdump, "-x", "x.dbf"}, 2, "unknown option '-x'"},
        {{kDbfdump, dir.File("missing.dbf")}, 1, "Cannot open"},
        {{kDbfdump, dir.File("junk.dbf")}, 1, "Cannot open"},
        {{kReindex}, 2, "no table given"},
        {{kReindex, "--schema"}, 2, "--schema needs a file"},
        {{kReindex, "a.dbf", "b.dbf"}, 2, "only one table"},
        {{kDbfdump, "a.dbf", "b.dbf"}, 2, "only one table"},
        {{kDbfdump, "--tag", "A", "--tag", "B", "x.dbf"}, 2, "--tag given twice"},
        {{kDbfdump, "--deleted", "--tag", "A", "x.dbf"}, 2, "--deleted lists records, not keys"},
        {{kDbfdump, "--schema", "--deleted", "x.dbf"}, 2, "--deleted lists records"},
        {{kReindex, dir.File("junk.dbf")}, 1, "Cannot open"},
        {{kReindex, dir.File("x.txt")}, 1, "must end in .dbf"},
        {{kReindex, "--schema", "a", "--schema", "b", "t.dbf"}, 2, "--schema given twice"},
        {{kReindex, "--bogus", "t.dbf"}, 2, "unknown option '--bogus'"},
    };
    for (const TCase& c : cases) {
        TRun run = RunProgram(c.argv);
        EXPECT_EQ(run.status, c.status) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // A command line not understood is answered with the usage after the message.
        const std::string tool = std::filesystem::path(c.argv[0]).filename();
        // The usage text appears exactly when the status is 2, never for failures of status 1.
        EXPECT_EQ(run.err.find("usage: " + tool) != std::string::npos, c.status == 2) << run.err;
    }
    // No case created a file: the folder still holds junk.dbf alone.
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"junk.dbf"}));
}

// -h and --help print the usage and every option on stdout and succeed,
// whatever else is on the line.
TEST(Tools, HelpListsEveryOption) {
    const struct {
        std::string tool;
        std::vector<std::string> shown;
    } cases[] = {
        {kDbfdump,
         {"usage: dbfdump [--schema | --csv | --tag NAME] [--deleted] TABLE.dbf", "--schema",
          "--csv", "--tag NAME", "--deleted", "--version", "production index is missing"}},
        {kReindex, {"usage: reindex [--schema SCHEMA] TABLE.dbf", "--schema SCHEMA", "--version"}},
        {kDbfbuild, {"usage: dbfbuild SCHEMA CSV TABLE.dbf", "--version", "TABLE.cdx"}},
    };
    for (const auto& c : cases) {
        for (const char* flag : {"-h", "--help"}) {
            SCOPED_TRACE(c.tool + " " + flag);
            // A table argument follows the flag, yet help is printed and nothing is read.
            TRun run = RunProgram({c.tool, flag, "x.dbf"});
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.err, "");
            // The output must begin with the usage line and then contain each listed text
            // somewhere.
            EXPECT_EQ(run.out.rfind(c.shown.front(), 0), 0u) << run.out;
            for (const std::string& text : c.shown)
                EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
        }
    }
}

// --version prints "TOOL VERSION" on stdout and succeeds, whatever else is on
// the line, as --help does; the tool does nothing else (no table is read).
TEST(Tools, VersionNamesTheToolAndTheProjectVersion) {
    // --version alone, before or after a table name, and beside an unknown option; in every case
    // it wins.
    const std::vector<std::vector<std::string>> rests = {
        {"--version"}, {"--version", "x.dbf"}, {"x.dbf", "--version"}, {"--version", "--bogus"}};
    for (const std::string& tool : {kDbfdump, kReindex, kDbfbuild}) {
        const std::string name = std::filesystem::path(tool).filename();
        for (const auto& rest : rests) {
            std::vector<std::string> argv{tool};
            argv.insert(argv.end(), rest.begin(), rest.end());
            SCOPED_TRACE(name + " " + rest.front() + " ...");
            TRun run = RunProgram(argv);
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.err, "");
            // ONDRIK_VERSION is a string literal, joined with " " at compile time.
            EXPECT_EQ(run.out, name + " " ONDRIK_VERSION "\n");
        }
    }
}

// Tables made by Visual FoxPro: our listing agrees with index_dump, and our
// rebuild of a character tag holds the same keys as FoxPro's own index.
class ReferenceTables : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = std::string(REFERENCE_DIR) + "/foxpro";
        // The reference tables are optional. Without them, or without index_dump and XBase, every
        // test of this fixture is skipped.
        if (!FileExists(m_folder + "/setup.dbf")) GTEST_SKIP() << "no reference tables";
        if (!HaveIndexDump() || !HavePerlXBase()) GTEST_SKIP() << "perl XBase is not installed";
    }
    std::string m_folder;
};

TEST_F(ReferenceTables, DbfdumpListsKeysAsIndexDumpDoes) {
    // Pairs of table and tag; each table's index is the .CDX file of the same base name.
    const std::pair<const char*, const char*> tags[] = {
        {"calls", "CALL_ID"},    {"calls", "CONTACT_ID"}, {"contacts", "CONTACT_ID"},
        {"contacts", "TYPE_ID"}, {"setup", "KEY_NAME"},   {"types", "TYPE_ID"}};
    for (const auto& [table, tag] : tags) {
        TRun dump = RunProgram({kDbfdump, "--tag", tag, m_folder + "/" + table + ".dbf"});
        TRun reference =
            RunProgram({IndexDumpPath(), "--type=char", m_folder + "/" + table + ".CDX", tag});
        EXPECT_EQ(dump.status, 0) << dump.err;
        // An empty reference listing would make the equality below pass vacuously.
        EXPECT_FALSE(reference.out.empty());
        EXPECT_EQ(dump.out, reference.out) << table << " " << tag;
    }
}

TEST_F(ReferenceTables, ReindexedCharacterTagMatchesFoxPro) {
    TempFolder dir(false);
    std::filesystem::copy_file(m_folder + "/setup.dbf", dir.File("setup.dbf"));
    std::filesystem::copy_file(m_folder + "/setup.CDX", dir.File("setup.CDX"));
    // The copies are made writable with chmod, since reindex must rewrite setup.CDX in place.
    chmod(dir.File("setup.dbf").c_str(), 0644);
    chmod(dir.File("setup.CDX").c_str(), 0644);
    std::string foxpro =
        RunProgram({IndexDumpPath(), "--type=char", dir.File("setup.CDX"), "KEY_NAME"}).out;
    TRun run = RunProgram({kReindex, dir.File("setup.dbf")});
    ASSERT_EQ(run.status, 0) << run.err;
    // reindex keeps the upper-case .CDX name and leaves no other file.
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"setup.CDX", "setup.dbf"}));
    EXPECT_EQ(RunProgram({IndexDumpPath(), "--type=char", dir.File("setup.CDX"), "KEY_NAME"}).out,
              foxpro);
    // The rebuilt index holds the same tag (FoxPro made it a candidate key,
    // which reads as unique; the rebuild keeps what the engine reports).
    TRun schema = RunProgram({kDbfdump, "--schema", dir.File("setup.dbf")});
    // The text begins after the statement keyword, so it matches whether the tag is listed as
    // 'tag' or 'unique'.
    EXPECT_NE(schema.out.find(" KEY_NAME key_name\n"), std::string::npos) << schema.out;
}

}  // namespace
