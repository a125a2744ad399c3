// The table layer over real tables: reference files made by Visual FoxPro and
// small tables written byte by byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <random>

#include "Cbdb.h"
#include "Sortlist.h"
#include "TestSupport.h"
#include "TextHelpers.h"
#include "XbaseFixtures.h"
#include "platform/TempFolder.h"

namespace {

using platform::testing::TempFolder;
using xbtest::TableDef;

// Folder of the reference tables, built from ONDRIK_REFERENCE_DIR with a trailing slash so that
// file names can be appended directly. Tests that need it check HaveReference first and skip when
// setup.dbf is missing.
const std::string kFoxPro = std::string(ONDRIK_REFERENCE_DIR) + "/foxpro/";

// Expects the call to raise exactly this message (a table layer error).
template <typename Error = ECBDBError, typename Call>
void ExpectMessage(Call&& call, const std::string& message) {
    ::ExpectMessage<Error>(std::forward<Call>(call), message);
}

// --- TSortedList -----------------------------------------------------------

int CompareInts(const void* a, const void* b) {
    // The list passes untyped item pointers, and each one here points to an int. Comparing the
    // values, rather than subtracting them, keeps the sign right even where x - y would overflow
    // int, as with INT_MIN against 1.
    const int x = *static_cast<const int*>(a);
    const int y = *static_cast<const int*>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Lists of even numbers; sizes on both sides of the switch to bisection.
class SortedListTest : public ::testing::TestWithParam<int> {};

// Adds 2, 4, ..., 2*count in a shuffled order. Seed 7 gives every run the same order. The test
// then checks that Items comes out ascending, that each Find moves CurrentIndex to the item's
// position, and that a miss leaves the index where the last hit put it.
TEST_P(SortedListTest, FindAndAddKeepOrderBySearchRule) {
    const int count = GetParam();
    std::vector<int> values(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) values[static_cast<size_t>(i)] = 2 * (i + 1);
    std::vector<int> order(values);
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    TSortedList list(CompareInts);
    // The stored pointer refers to the element of values, not of the shuffled copy. The list keeps
    // only pointers, so values must stay alive and unmoved while the list is in use.
    for (int& v : order) list.Add(&*std::find(values.begin(), values.end(), v));
    ASSERT_EQ(list.Count(), count);
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(*static_cast<int*>(list.Items(i)), 2 * (i + 1));
    }
    for (int i = 0; i < count; ++i) {
        const int probe = 2 * (i + 1);
        ASSERT_TRUE(list.Find(&probe));
        EXPECT_EQ(list.CurrentIndex(), i);
        EXPECT_EQ(*static_cast<int*>(list.Current()), probe);
    }
    const int before = list.CurrentIndex();
    // All four probes are odd, so none of them is in the list. -1 and 1 fall before the first item
    // (for count 1, 1 is also such a probe), 2*count+1 falls after the last, and count | 1 falls
    // among the items: for count 128 it is 129, between 128 and 130. The value of before is count
    // - 1, from the last successful Find.
    for (int odd : {-1, 1, 2 * count + 1, count | 1}) {
        EXPECT_FALSE(list.Find(&odd));
        EXPECT_EQ(list.CurrentIndex(), before) << "unchanged when not found";
    }
    // New items go just after the last smaller one.
    int smallest = 0;
    // The order of the three adds matters. 0 goes first and takes index 0, largest then lands
    // after all count evens at count + 1, and middle's index counts 0 plus the evens below it. For
    // count 5, middle is 5, the list is 0,2,4,6,8,10,11, and 5 goes in at 3 = (5+1)/2.
    int middle = count | 1;
    int largest = 2 * count + 1;
    EXPECT_EQ(list.Add(&smallest), 0);
    EXPECT_EQ(list.Add(&largest), count + 1);
    EXPECT_EQ(list.Add(&middle), (middle + 1) / 2);
    for (int i = 1; i < list.Count(); ++i) {
        ASSERT_LT(*static_cast<int*>(list.Items(i - 1)), *static_cast<int*>(list.Items(i)));
    }
}

// Besides the one-item list, 127 and 128 are neighbouring sizes, so a change of search method
// between them shows up as one failing instance. 200 runs well past that boundary.
INSTANTIATE_TEST_SUITE_P(Sizes, SortedListTest, ::testing::Values(1, 5, 127, 128, 200));

// A duplicate raises and is not added, so Count stays 1. Add does not move the current position,
// so Current stays null until a Find succeeds. A list built without a compare function refuses
// both Add and Find. Delete on an empty list reports the bad index in parentheses.
TEST(SortedListErrors, DuplicatesAndMissingCompareRaise) {
    int a = 1;
    int alsoOne = 1;
    TSortedList list(CompareInts);
    list.Add(&a);
    ExpectMessage<ESortedListError>([&] { list.Add(&alsoOne); },
                                    "Inserting item that already exists in sorted list.");
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Current(), nullptr) << "CurrentIndex starts at -1";

    TSortedList bare;
    const std::string noCompare = "Compare function not assigned for sorted list.";
    ExpectMessage<ESortedListError>([&] { bare.Add(&a); }, noCompare);
    ExpectMessage<ESortedListError>([&] { bare.Find(&a); }, noCompare);
    ExpectMessage<ESortedListError>([&] { bare.Delete(0); }, "List index out of bounds (0)");
}

// --- Database, tables, data layer -------------------------------------------

// A table CODE C(4), KEY C(5), with a tag on each (KEYDOWN descending).
struct KeyedTable {
    // Rows are in record order: record n is rows[n-1], and both tags point at that same record
    // number.
    std::vector<std::pair<std::string, std::string>> rows;  // CODE, KEY
    bool descendingKeys = false;
};

// Builds the table and its compound index in memory and writes both files. Record numbers start at
// 1 because rec is bumped before it is used. The CODE tag is always ascending; only KEYTAG follows
// descendingKeys.
void WriteKeyedTable(const TempFolder& folder, const std::string& name, const KeyedTable& t) {
    TableDef table;
    table.fields = {{"CODE", 'C', 4}, {"KEY", 'C', 5}};
    table.flags = 0x01;
    xbtest::TagDef code = xbtest::Tag("CODE", "CODE", 4);
    xbtest::TagDef key = xbtest::Tag("KEYTAG", "KEY", 5);
    key.descending = t.descendingKeys;
    uint32_t rec = 0;
    for (const auto& [c, k] : t.rows) {
        table.records.push_back({c, k});
        code.entries.emplace_back(c, ++rec);
        key.entries.emplace_back(k, rec);
    }
    folder.Write(name + ".dbf", xbtest::DbfBytes(table));
    folder.Write(name + ".cdx", xbtest::CdxBytes({code, key}).bytes);
}

class TableLayerTest : public ::testing::Test {
protected:
    // Each test starts with AB/41, CD/40 and A/7. Record order (AB, CD, A), CODE order (A, AB, CD)
    // and KEY text order (CD, AB, A) therefore all differ.
    void SetUp() override {
        WriteKeyedTable(m_folder, "codes", {{{"AB", "41"}, {"CD", "40"}, {"A", "7"}}});
    }
    // Only setup.dbf is checked, although the reference test also opens contacts.dbf from the same
    // folder.
    bool HaveReference() const { return std::filesystem::exists(kFoxPro + "setup.dbf"); }

    TempFolder m_folder{false};
    TCBDatabase m_db;
};

// Table IDs come from a counter that only rises. The same file may be registered several times,
// each time under its own ID. A removed ID stays unused, so FindTable fails on 2 and the next
// table gets 4. Removing an unknown ID does nothing.
TEST_F(TableLayerTest, TableNumbersKeepRising) {
    int32_t first = 0;
    int32_t second = 0;
    int32_t third = 0;
    // The third argument false registers the table without opening it; true also opens it, as the
    // later tests show.
    m_db.AddTable("codes.dbf", m_folder.Path(), false, first);
    m_db.AddTable("codes.dbf", m_folder.Path(), true, second);
    m_db.AddTable("codes.dbf", m_folder.Path(), false, third);
    EXPECT_EQ(std::vector<int32_t>({first, second, third}), std::vector<int32_t>({1, 2, 3}));
    m_db.RemoveTable(2);
    TTableHolder* holder = nullptr;
    EXPECT_FALSE(m_db.FindTable(2, holder));
    int32_t again = 0;
    TCBTable* table = m_db.AddTable("codes.dbf", m_folder.Path(), false, again);
    EXPECT_EQ(again, 4) << "never 2 again";
    ASSERT_TRUE(m_db.FindTable(4, holder));
    EXPECT_EQ(&holder->Table(), table);
    EXPECT_EQ(m_db.TableCount(), 3);
    m_db.RemoveTable(99);  // nothing registered under 99: nothing happens
    EXPECT_EQ(m_db.TableCount(), 3);
}

// A missing file raises before anything is registered, so TableCount and LastTableID stay 0, and
// an overlong name fails without registering anything either. A file that exists but is not a
// table is handled differently: it is registered, left closed, and the engine's code ends the
// message.
TEST_F(TableLayerTest, AddTableFailures) {
    int32_t id = 0;
    ExpectMessage([&] { m_db.AddTable("nothere.dbf", m_folder.Path(), true, id); },
                  "Cannot add table to database that does not exist\r\nTable, " + m_folder.Path() +
                      "nothere.dbf, not found.");
    EXPECT_EQ(m_db.TableCount(), 0) << "nothing registered";
    EXPECT_EQ(m_db.LastTableID(), 0);

    const std::string longName = std::string(260, 'x') + ".dbf";
    EXPECT_THROW(m_db.AddTable(longName, m_folder.Path(), false, id), ECBDBError);
    EXPECT_EQ(m_db.TableCount(), 0);

    // Opening fails: the table stays registered, closed, and the read-only
    // mode is as it was.
    m_folder.Write("junk.dbf", "not a table at all, just text");
    ExpectMessage([&] { m_db.AddTable("junk.dbf", m_folder.Path(), true, id); },
                  "Error opening table " + m_folder.Path() + "junk.dbf - error code: -80");
    // The failed open still produced an ID, so the holder can be found. Opening that table again
    // read-only fails too, and the database's own read-only mode stays off.
    TTableHolder* holder = nullptr;
    ASSERT_TRUE(m_db.FindTable(id, holder));
    EXPECT_FALSE(holder->Table().IsOpen());
    holder->Table().SetReadOnly(true);
    EXPECT_THROW(holder->Table().Open(), ECBDBError);
    EXPECT_FALSE(m_db.ReadOnly());
    EXPECT_EQ(code4readOnly(m_db.Engine(), 0), 0) << "the engine's mode was restored too";
}

// Data folders arrive in any letter case; the name asked for is found.
TEST_F(TableLayerTest, TableFoundWithoutRegardToLetterCase) {
    // Only the letter case on disk changes. The lookup with codes.dbf must still find both files,
    // and FileName reports the name as stored on disk. On a file system that ignores case this
    // passes regardless.
    std::filesystem::rename(m_folder.File("codes.dbf"), m_folder.File("CODES.DBF"));
    std::filesystem::rename(m_folder.File("codes.cdx"), m_folder.File("Codes.CDX"));
    int32_t id = 0;
    TCBTable* table = m_db.AddTable("codes.dbf", m_folder.Path(), true, id);
    ASSERT_TRUE(table->IsOpen());
    EXPECT_EQ(table->FileName(), "CODES.DBF");
    table->Top();
    EXPECT_FALSE(table->Eof());
}

// An index stamped with the table state it was built for opens only with
// that state: a folder updated half-way is an error naming both files.
TEST_F(TableLayerTest, IndexBuiltForAnotherTableStateIsRefusedNamingBoth) {
    const std::string table = xbtest::ReadFileBytes(m_folder.File("codes.dbf"));
    const std::string index = xbtest::ReadFileBytes(m_folder.File("codes.cdx"));
    // Builds an index whose stamp is the 4 mark bytes followed by table bytes 1-11 and 20-27, 23
    // bytes in all, placed at XB_PAIR_AT. changedAt flips the lowest bit of one stamp byte. Any
    // value of 23 or more leaves the stamp matching the table.
    auto stamped = [&](size_t changedAt) {
        std::string pair = std::string(XB_PAIR_MARK, 4) + table.substr(1, 11) + table.substr(20, 8);
        if (changedAt < pair.size()) pair[changedAt] ^= 0x01;
        std::string bytes = index;
        bytes.replace(XB_PAIR_AT, pair.size(), pair);
        return bytes;
    };
    struct TCase {
        const char* name;
        size_t changedAt;  // in the stamp; past it: unchanged
        bool opens;
    };
    // Stamp offset 4+k is table byte 1+k for k below 11, and 4+11+k is table byte 20+k. So 4+3
    // alters table byte 4, and 4+11+5 alters table byte 25. Offset 0 breaks the mark itself, and
    // the table still opens with such an index.
    const TCase cases[] = {
        {"the same state", 99, true},           {"another update date", 4 + 2, false},
        {"another record count", 4 + 3, false}, {"another record length", 4 + 9, false},
        {"other contents", 4 + 11 + 5, false},  {"no stamp mark", 0, true},
    };
    const std::string refused = "Error opening table " + m_folder.Path() + "codes.dbf: its index " +
                                m_folder.Path() +
                                "codes.cdx was built for another version of the table - "
                                "error code: -92";
    // Every case rewrites codes.cdx and registers the table again in the same m_db. Earlier
    // registrations remain, and each case gets a new ID.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_folder.Write("codes.cdx", stamped(c.changedAt));
        int32_t id = 0;
        if (c.opens) {
            EXPECT_TRUE(m_db.AddTable("codes.dbf", m_folder.Path(), true, id)->IsOpen());
        } else {
            ExpectMessage([&] { m_db.AddTable("codes.dbf", m_folder.Path(), true, id); }, refused);
        }
    }
}

// Character fields come back padded to their width, and field names match without regard to case.
// GetFieldInt turns the text 41 into a number. A miss on a field or a tag raises but leaves the
// table usable.
TEST_F(TableLayerTest, FieldsAndErrorsOfAByteByByteTable) {
    int32_t id = 0;
    TCBTable* table = m_db.AddTable("codes.dbf", m_folder.Path(), true, id);
    table->Top();
    EXPECT_EQ(table->GetField("CODE"), "AB  ") << "a 4-character field holding AB";
    EXPECT_EQ(table->GetField("code"), "AB  ");
    EXPECT_EQ(table->GetFieldInt("KEY"), 41);
    EXPECT_EQ(table->NumFields(), 2);

    ExpectMessage([&] { table->GetField("NOPE"); }, "Field \"NOPE\" not found in codes.dbf.");
    ExpectMessage([&] { table->GetFieldInt("NOPE"); }, "Field \"NOPE\" not found in codes.dbf.");
    ExpectMessage([&] { table->SelectTag("NOPE"); },
                  "Tag \"NOPE\" not found in table " + m_folder.Path() + "codes.dbf.");
    EXPECT_EQ(table->GetField("CODE"), "AB  ") << "a caught miss leaves no error behind";

    // Reading with no current record: the engine's code comes back raised.
    EXPECT_FALSE(table->Seek("ZZ", "CODE"));
    EXPECT_TRUE(table->Eof());
    ExpectMessage([&] { table->GetField("CODE"); },
                  "Error reading field CODE in table codes.dbf\r\n\r\nCodebase Error Code = -140");
    EXPECT_NO_THROW(table->CheckError("X", false)) << "nothing recorded: nothing raised";
}

// Before Open, LoadDBFieldList has no list to fill. FindFieldInfo goes through LoadDBFieldList,
// whose open check names LoadDBFieldList in the message. After Open the lookup ignores case,
// FieldNumber counts from 1 in field order, and a miss returns null. Close drops the list.
TEST_F(TableLayerTest, FieldInfoList) {
    int32_t id = 0;
    TCBTable* table = m_db.AddTable("codes.dbf", m_folder.Path(), false, id);
    ExpectMessage([&] { table->LoadDBFieldList(); }, "Field list not created on LoadDBFieldList");
    ExpectMessage([&] { table->FindFieldInfo("KEY"); },
                  "Access to table (" + m_folder.Path() +
                      "codes.dbf) via TCBTable.LoadDBFieldList when table NOT OPEN");
    table->Open();
    const TFieldInfo* key = table->FindFieldInfo("key");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->Name, "KEY");
    EXPECT_EQ(key->FieldType, 'C');
    EXPECT_EQ(key->Length, 5);
    EXPECT_EQ(key->Decimals, 0);
    EXPECT_EQ(key->FieldNumber, 2);
    EXPECT_EQ(table->FindFieldInfo("MISSING"), nullptr) << "and nothing raised";
    EXPECT_EQ(table->FieldList()->size(), 2u);
    table->Close();
    EXPECT_EQ(table->FieldList(), nullptr) << "handles do not outlive the open file";
}

// Each of these three methods checks the open state first and names itself in the message.
TEST_F(TableLayerTest, ClosedTableRefusesAccess) {
    int32_t id = 0;
    TCBTable* table = m_db.AddTable("codes.dbf", m_folder.Path(), false, id);
    const std::string prefix = "Access to table (" + m_folder.Path() + "codes.dbf) via ";
    ExpectMessage([&] { table->Eof(); }, prefix + "TCBTable.Eof when table NOT OPEN");
    ExpectMessage([&] { table->GetField("CODE"); },
                  prefix + "TCBTable.GetField when table NOT OPEN");
    ExpectMessage([&] { table->Seek("A", "CODE"); }, prefix + "TCBTable.Seek when table NOT OPEN");
}

// The walk follows whichever tag is selected: record order until Seek selects CODE, then CODE
// order. Seek matches a key prefix, so C finds CD. An empty tag name in Seek keeps CODE selected,
// and SelectTag with an empty name returns to record order.
TEST_F(TableLayerTest, SeekSelectsTagForTopAndSkipNext) {
    int32_t id = 0;
    TCBTable* table = m_db.AddTable("codes.dbf", m_folder.Path(), true, id);
    auto walk = [&] {
        std::vector<std::string> codes;
        for (table->Top(); !table->Eof(); table->SkipNext())
            codes.push_back(table->GetField("CODE"));
        return codes;
    };
    EXPECT_EQ(walk(), (std::vector<std::string>{"AB  ", "CD  ", "A   "})) << "record order";
    ASSERT_TRUE(table->Seek("C", "CODE"));
    EXPECT_EQ(table->GetField("CODE"), "CD  ");
    EXPECT_EQ(walk(), (std::vector<std::string>{"A   ", "AB  ", "CD  "})) << "CODE order";
    ASSERT_TRUE(table->Seek("A", ""));  // an empty tag name keeps the order
    // SeekNext moves on only while the next key in CODE order still starts with A. It goes from A
    // to AB, and CD ends it.
    EXPECT_TRUE(table->SeekNext("A"));
    EXPECT_EQ(table->GetField("CODE"), "AB  ");
    EXPECT_FALSE(table->SeekNext("A"));
    table->SelectTag("");
    EXPECT_EQ(walk().front(), "AB  ");
}

// A step the engine fails ends a walk with an error, never as if the table
// had ended there: a damaged record where a step reads it (top and bottom
// do), a damaged index page where a skip reaches it.
TEST_F(TableLayerTest, FailedWalkStepRaises) {
    // A table as WriteKeyedTable makes it, its CODE tag in leaves of two.
    TableDef def;
    // There are four records, so with at most two keys per leaf the CODE tag spans two leaves: A
    // and AB in the first, CD and EF in the second. KEY holds the same value in every record and
    // has no tag here.
    def.fields = {{"CODE", 'C', 4}, {"KEY", 'C', 5}};
    def.flags = 0x01;
    xbtest::TagDef code = xbtest::Tag("CODE", "CODE", 4);
    code.maxPerLeaf = 2;
    uint32_t rec = 0;
    for (const char* c : {"AB", "CD", "A", "EF"}) {
        def.records.push_back({c, "1"});
        code.entries.emplace_back(c, ++rec);
    }
    const std::string dbf = xbtest::DbfBytes(def);
    const xbtest::CdxImage cdx = xbtest::CdxBytes({code});
    // 97 bytes precede the first record: a 32-byte header, 32 bytes for each of the two field
    // descriptors, and one closing byte. Each record is one mark byte plus the field widths 4 and
    // 5. So deletionMark(4) is 97 + 3*10 = 127.
    const uint32_t headerLength = 32 + 32 * 2 + 1;
    const uint32_t recordLength = 1 + 4 + 5;
    auto deletionMark = [&](uint32_t record) { return headerLength + (record - 1) * recordLength; };

    struct TCase {
        const char* name;
        bool inIndex;  // the damaged byte is the index's, else the table's
        size_t at;
        char value;
        const char* tag;
        bool bottom;     // a Bottom, else a walk from Top
        int readBefore;  // records read before the step that raises
        const char* message;
    };
    // The first two cases put an unexpected value in a record's mark byte. The third damages the
    // second CODE leaf, which a CODE walk reaches only after reading A and AB, hence readBefore 2.
    // Only the index message carries the %1 and %2 placeholders.
    const TCase cases[] = {
        {"TopOnADamagedRecord", false, deletionMark(1), '\0', "", false, 0,
         "Error going to the top of table walk.dbf\r\n\r\nCodebase Error Code = -80"},
        {"BottomOnADamagedRecord", false, deletionMark(4), 'X', "", true, 0,
         "Error going to the bottom of table walk.dbf\r\n\r\nCodebase Error Code = -80"},
        // The second leaf's key count beyond what a page holds.
        {"SkipIntoADamagedLeaf", true, cdx.tags[0].levels[0][1] + 2, '\x7F', "CODE", false, 2,
         "Error skipping in table %1: its index %2 is damaged\r\n\r\nCodebase Error Code = -90"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string table = dbf;
        std::string index = cdx.bytes;
        (c.inIndex ? index : table)[c.at] = c.value;
        m_folder.Write("walk.dbf", table);
        m_folder.Write("walk.cdx", index);
        // A database of its own for each case keeps the damaged tables out of m_db.
        TCBDatabase db;
        int32_t id = 0;
        TCBTable* walked = db.AddTable("walk.dbf", m_folder.Path(), true, id);
        walked->SelectTag(c.tag);
        int read = 0;
        ExpectMessage(
            [&] {
                if (c.bottom) {
                    walked->Bottom();
                    return;
                }
                for (walked->Top(); !walked->Eof(); walked->SkipNext()) {
                    walked->GetField("CODE");
                    ++read;
                }
            },
            ReplaceAllText(m_folder.File("walk.cdx"), "%2",
                           ReplaceAllText(m_folder.File("walk.dbf"), "%1", c.message)));
        // The count covers records read before the raising step. It is 0 for Top and Bottom, whose
        // failure comes before any read.
        EXPECT_EQ(read, c.readBefore);
    }
}

// KEY_NAME is 50 characters wide, so CONTACTS is followed by 42 spaces. Seek on the prefix CONTACT
// lands on CONTACTS, and SeekNext then reaches CONTACT_TYPES. The next SeekNext fails, so no later
// key has that prefix.
TEST_F(TableLayerTest, ReferenceTablesThroughTheLayer) {
    if (!HaveReference()) GTEST_SKIP() << "reference folder absent";
    int32_t id = 0;
    TCBTable* setup = m_db.AddTable("setup.dbf", kFoxPro, true, id);
    ASSERT_TRUE(setup->Seek("CONTACT", "KEY_NAME"));
    EXPECT_EQ(setup->GetField("KEY_NAME"), "CONTACTS" + std::string(42, ' '));
    EXPECT_EQ(setup->GetFieldInt("VALUE"), 8);
    ASSERT_TRUE(setup->SeekNext("CONTACT"));
    EXPECT_EQ(setup->GetField("KEY_NAME"), "CONTACT_TYPES" + std::string(37, ' '));
    EXPECT_FALSE(setup->SeekNext("CONTACT"));

    // After a seek on TYPE_ID, Top and SkipNext walk TYPE_ID's order.
    TCBTable* contacts = m_db.AddTable("contacts.dbf", kFoxPro, true, id);
    // The id variable is reused, and each AddTable overwrites it with the new table's ID. After
    // this seek, Top restarts at the first key in TYPE_ID order.
    ASSERT_TRUE(contacts->Seek("2", "TYPE_ID"));
    EXPECT_EQ(contacts->GetFieldInt("CONTACT_ID"), 1);
    std::vector<int32_t> ids;
    for (contacts->Top(); !contacts->Eof(); contacts->SkipNext()) {
        ids.push_back(contacts->GetFieldInt("CONTACT_ID"));
    }
    EXPECT_EQ(ids, (std::vector<int32_t>{2, 4, 5, 1, 3}));
}

// The constructor registers the table without opening it; when the file is missing it raises and
// registers nothing. SetPath reopens the table under a new, higher ID. SetFileName moves the
// single registration to the new file but leaves it closed. Destruction removes the registration.
TEST_F(TableLayerTest, DataLayerLifecycle) {
    ExpectMessage([&] { TCBDataLayer missing(m_db, m_folder.Path(), "gone.dbf"); },
                  "Cannot add table to database that does not exist\r\nTable, " + m_folder.Path() +
                      "gone.dbf, not found.");
    EXPECT_EQ(m_db.TableCount(), 0);
    {
        TCBDataLayer layer(m_db, m_folder.Path(), "codes.dbf");
        EXPECT_TRUE(layer.Attached());
        EXPECT_FALSE(layer.IsActive());
        EXPECT_EQ(m_db.TableCount(), 1);
        layer.Open();
        EXPECT_TRUE(layer.IsActive());

        // SetPath on an open layer reopens it in the new folder.
        TempFolder other(false);
        WriteKeyedTable(other, "codes", {{{"ZZ", "1"}}});
        const int32_t before = layer.Table()->TableID();
        layer.SetPath(other.Path());
        EXPECT_TRUE(layer.IsActive());
        EXPECT_GT(layer.Table()->TableID(), before);
        layer.Table()->Top();
        EXPECT_EQ(layer.Table()->GetField("CODE"), "ZZ  ");

        // SetFileName on an open layer leaves it closed.
        WriteKeyedTable(other, "more", {{{"YY", "1"}}});
        layer.SetFileName("more.dbf");
        EXPECT_TRUE(layer.Attached());
        EXPECT_FALSE(layer.IsActive());
        EXPECT_EQ(layer.Table()->FullName(), other.Path() + "more.dbf");
        EXPECT_EQ(m_db.TableCount(), 1);
        layer.Close();  // already closed: nothing happens
    }
    EXPECT_EQ(m_db.TableCount(), 0) << "destruction detaches";
}

struct KeyCase {
    const char* label;
    KeyedTable table;
    int32_t expected;  // 0: raises
};

// Lets gtest show a case by its label in failure messages instead of dumping its bytes.
void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.label;
}

class GetKeyTest : public ::testing::TestWithParam<KeyCase> {};

// GetKey takes the last key in KEYTAG order and tries the numbers after it until one is free. With
// 41 last and 42 taken it returns 43. An empty table gives 1.
TEST_P(GetKeyTest, NextFreeKey) {
    TempFolder folder(false);
    WriteKeyedTable(folder, "keyed", GetParam().table);
    TCBDatabase db;
    TCBDataLayer layer(db, folder.Path(), "keyed.dbf");
    layer.SetKeyField("KEY");
    layer.SetKeyTag("KEYTAG");
    layer.Open();
    if (GetParam().expected != 0) {
        EXPECT_EQ(layer.GetKey(), GetParam().expected);
    } else {
        ExpectMessage([&] { layer.GetKey(); },
                      "Max attempts exceeded on new record key for keyed.dbf");
    }
}

// 601 rows hold keys 100 to 700. In descending text order 100 comes last, so tries start at 101,
// and every number up to 700 is taken. The first free number, 701, would be the 601st try, and
// GetKey gives up before it.
KeyedTable ManyKeys() {
    KeyedTable t{{}, true};
    for (int k = 100; k <= 700; ++k) t.rows.emplace_back("X", std::to_string(k));
    return t;
}

// The name generator turns each label into the test's name, so labels must be unique and contain
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, GetKeyTest,
    ::testing::Values(KeyCase{"LastIs41", {{{"A", "40"}, {"B", "41"}}}, 42},
                      // Descending text order puts 41 last while 42 is taken.
                      KeyCase{"NextTaken", {{{"A", "41"}, {"B", "42"}}, true}, 43},
                      KeyCase{"Empty", {}, 1}, KeyCase{"AllTaken", ManyKeys(), 0}),
    [](const auto& row) { return std::string(row.param.label); });

// FindByKey checks the open state and names itself in the message. Once the table is open, it
// looks the number up in KEYTAG, and 41 lands on AB. After SetNoKeyField(true), FindByKey only
// reports false, while GetKey raises.
TEST_F(TableLayerTest, KeyServicesNeedKeyFieldAndOpenTable) {
    TCBDataLayer layer(m_db, m_folder.Path(), "codes.dbf");
    layer.SetKeyField("KEY");
    layer.SetKeyTag("KEYTAG");
    ExpectMessage([&] { layer.FindByKey(41); },
                  "Access to table (" + m_folder.Path() +
                      "codes.dbf) via TCBDataLayer.FindByKey when table NOT OPEN");
    layer.Open();
    EXPECT_TRUE(layer.FindByKey(41));
    EXPECT_EQ(layer.Table()->GetField("CODE"), "AB  ");
    EXPECT_FALSE(layer.FindByKey(42));
    layer.SetNoKeyField(true);
    EXPECT_FALSE(layer.FindByKey(41));
    ExpectMessage([&] { layer.GetKey(); },
                  "TCBDataLayer.GetKey invoked when table has no KEY field");
}

// Each setter is read back through its getter, and the read-only mode is also checked through
// code4readOnly on the engine. Neither switch leaves an error code behind.
TEST_F(TableLayerTest, OptimizeAndReadOnlyReachTheEngine) {
    m_db.SetOptimize(true);
    EXPECT_TRUE(m_db.Optimize());
    m_db.SetOptimize(false);
    EXPECT_FALSE(m_db.Optimize());
    m_db.SetReadOnly(true);
    EXPECT_TRUE(m_db.ReadOnly());
    EXPECT_EQ(code4readOnly(m_db.Engine(), 1), 1) << "switched on in the engine";
    m_db.SetReadOnly(false);
    EXPECT_EQ(code4readOnly(m_db.Engine(), 0), 0) << "and off again";
    EXPECT_EQ(m_db.GetErrorCode(), 0);
}

}  // namespace
