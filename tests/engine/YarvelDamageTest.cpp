// A damaged master table: every walk the engine exports ends within the
// table's records, and the damage is reported as an error, never as "not
// found" (a host loops First/End/Next until End, so an endless walk hangs it).
// A master table changed under a running session: the next lookup answers
// from the new files or reports an error, never from the old ones.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "YarvelTestSupport.h"

namespace yarvel_test {
namespace {

constexpr int kRecords = 5;

// One model (HOND 2005 ACCORD) of five records; the first three are the
// candidates of one VIN pattern.
TFixtureData DamageFixture() {
    TFixtureData fixture = DefaultFixture();
    fixture.master = {
        Row({{"VIN", "1HGCM566&5"}, {"MODELINFO", "LX"}}),
        Row({{"VIN", "1HGCM566&5"}, {"MODELINFO", "EX"}}),
        Row({{"VIN", "1HGCM566&5"}, {"MODELINFO", "EX-L"}}),
        Row({{"VIN", "1HGCM726&5"}, {"MODELINFO", "DX"}}),
        Row({{"VIN", "1HGCM826&5"}, {"MODELINFO", "SE"}}),
        // First in every tag's order, so that opening the master (which reads
        // each tag's first record) meets none of the damage below.
        Row({{"VIN", "1FTTF18A&5"}, {"MANUFACT", "FORD"}, {"MODELNAME", "F150"}}),
    };
    return fixture;
}

struct TDamageCase {
    const char* name;
    int record;        // whose deletion mark is overwritten; 0: none
    const char* tag;   // key expression of the tag whose root page is damaged; nullptr: none
    bool vinBroken;    // the damage lies among the VIN's candidates or their index
    bool modelBroken;  // ... or on the sub-model walk's way
    bool vinFound;     // the VIN's first candidate in effect still loads
    const char* code;  // in the engine's error report; nullptr when intact
};

std::ostream& operator<<(std::ostream& os, const TDamageCase& c) {
    return os << c.name;
}

class DamageTest : public EngineTest, public ::testing::WithParamInterface<TDamageCase> {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        const TDamageCase& c = GetParam();
        ASSERT_TRUE(BuildTables(DataFolder(), DamageFixture()));
        if (c.record > 0) Damage(DataFolder() + "Yarvel.dbf", c.record);
        if (c.tag) {
            ASSERT_TRUE(DamageIndexRoot(DataFolder() + "Yarvel.cdx", c.tag));
        }
        WriteHostIni(m_folder->WindowsDir(), DataFolder());
        e->Start();
        ASSERT_TRUE(Boxes().empty()) << BoxTexts().front();
    }

    static void Damage(const std::string& table, int record) {
        std::fstream file(table, std::ios::in | std::ios::out | std::ios::binary);
        unsigned char head[12];
        file.read(reinterpret_cast<char*>(head), sizeof head);
        const int headerLength = head[8] | (head[9] << 8);
        const int recordLength = head[10] | (head[11] << 8);
        file.seekp(headerLength + (record - 1) * recordLength);
        file.put('X');  // neither " " (live) nor "*" (deleted)
        ASSERT_TRUE(file.good());
    }

    // Error boxes and "not found" boxes shown so far.
    int Errors() const { return Count("YARVEL.DLL Error"); }
    int NotFound() const { return Count("No vehicles were found"); }
    // Boxes starting with `prefix` (and holding "Codebase Error Code = <code>").
    int Count(const std::string& prefix, const char* code = nullptr) const {
        int n = 0;
        for (const std::string& text : BoxTexts())
            n += text.rfind(prefix, 0) == 0 &&
                 (!code ||
                  text.find(std::string("Codebase Error Code = ") + code) != std::string::npos);
        return n;
    }
};

TEST_P(DamageTest, WalksEndAndTheDamageIsAnError) {
    const TDamageCase& c = GetParam();
    const bool damaged = c.code != nullptr;
    TStr vin("1HGCM56635A123456"), make("HOND"), year("2005"), model("ACCORD");

    // Each step reads its record, as a host does.
    auto read = [&] {
        TStr value;
        e->GetFieldValue(value.out(), YV_FIELD_MODELINFO);
    };
    int steps = 0;
    for (e->GetFirstVIN(vin.get()); !e->GetEndOfVIN() && steps <= kRecords; e->GetNextVIN()) {
        read();
        ++steps;
    }
    EXPECT_LE(steps, 3) << "the VIN walk ends within the VIN's candidates";
    if (!damaged) {
        EXPECT_EQ(steps, 3);
    }
    EXPECT_EQ(Errors() > 0, c.vinBroken) << ::testing::PrintToString(BoxTexts());
    EXPECT_EQ(NotFound(), 0) << ::testing::PrintToString(BoxTexts());
    if (c.vinBroken) {
        EXPECT_GT(Count("YARVEL.DLL Error", c.code), 0)
            << "the engine's code: " << ::testing::PrintToString(BoxTexts());
    }
    ClearBoxes();

    steps = 0;
    for (e->GetFirstSubModel(make.get(), year.get(), model.get());
         !e->GetEndOfModel() && steps <= kRecords; e->GetNextSubModel()) {
        read();
        ++steps;
    }
    EXPECT_LE(steps, kRecords) << "the sub-model walk ends within the table";
    if (!damaged) {
        EXPECT_EQ(steps, kRecords);
    }
    EXPECT_EQ(Errors() > 0, c.modelBroken) << ::testing::PrintToString(BoxTexts());
    ClearBoxes();

    // The lookups that walk inside the engine return too, and say why they
    // found nothing.
    TRecord record;
    record->VIN = Replaced(record->VIN, "1HGCM56635A123456");
    record->EffectiveDate = DayCount(2006, 1, 1);
    // The first candidate in effect wins: the ones after it are not read.
    EXPECT_EQ(e->GetRecordByVIN(record.p()) != 0, c.vinFound);
    e->GetDifferenceFieldsVIN(vin.get());
    e->GetDifferenceFields(make.get(), year.get(), model.get());
    EXPECT_EQ(Errors() > 0, damaged) << ::testing::PrintToString(BoxTexts());
    EXPECT_EQ(NotFound(), 0) << ::testing::PrintToString(BoxTexts());
}

INSTANTIATE_TEST_SUITE_P(
    Marks, DamageTest,
    ::testing::Values(TDamageCase{"Intact", 0, nullptr, false, false, true, nullptr},
                      TDamageCase{"FirstCandidate", 1, nullptr, true, true, false, "-80"},
                      TDamageCase{"SecondCandidate", 2, nullptr, true, true, true, "-80"},
                      TDamageCase{"LastCandidate", 3, nullptr, true, true, true, "-80"},
                      TDamageCase{"OtherSubModel", 5, nullptr, false, true, true, "-80"}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- Indexes that contradict their tables -----------------------------------

// Damage that the engine finds when it opens its tables: the session does not
// start, and its one error names the table, the index and the engine's code,
// or the tag whose order the lookups cannot use.
struct TOpenDamage {
    const char* name;
    const char* index;       // in the data folder
    const char* expression;  // of the damaged tag
    std::function<void(std::string& bytes, size_t header, size_t root)> patch;
    std::vector<std::string> named;
};

std::ostream& operator<<(std::ostream& os, const TOpenDamage& c) {
    return os << c.name;
}

const TOpenDamage kOpenDamages[] = {
    {"RootClaimsMoreKeysThanAPageHolds",
     "Yarvel.cdx",
     "LEFT(VIN,10)",
     [](std::string& bytes, size_t, size_t root) { bytes[root + 2] = bytes[root + 3] = '\xFF'; },
     {"Yarvel.dbf", "Yarvel.cdx", "-90"}},
    // Every translation would miss: "PU" instead of "Pickup", without a word.
    {"TranslationKeysZeroed",
     "VinTrans.cdx",
     "FIELDNAME+CODE",
     [](std::string& bytes, size_t, size_t root) { bytes[root + 2] = bytes[root + 3] = 0; },
     {"VinTrans.dbf", "VinTrans.cdx", "-90"}},
    {"KeyLengthNotTheExpressions",
     "Yarvel.cdx",
     "LEFT(VIN,10)",
     [](std::string& bytes, size_t header, size_t) { bytes[header + 12] = 9; },
     {"Yarvel.dbf", "Yarvel.cdx", "-90"}},
    // Each key still true to its record, the candidates handed out last first.
    {"VinTagDescending",
     "Yarvel.cdx",
     "LEFT(VIN,10)",
     [](std::string& bytes, size_t header, size_t) { bytes[header + 502] = 1; },
     {"VINTAG", "Yarvel.dbf", "ascending"}},
    {"MakeTagDescending",
     "AutoMake.cdx",
     "ABBR",
     [](std::string& bytes, size_t header, size_t) { bytes[header + 502] = 1; },
     {"ABBRTAG", "AutoMake.dbf", "ascending"}},
};

class OpenDamageTest : public EngineTest, public ::testing::WithParamInterface<TOpenDamage> {};

TEST_P(OpenDamageTest, SessionDoesNotStartAndSaysWhy) {
    const TOpenDamage& c = GetParam();
    ASSERT_TRUE(BuildTables(DataFolder(), DamageFixture()));
    ASSERT_TRUE(PatchIndexTag(DataFolder() + c.index, c.expression, c.patch));
    WriteHostIni(m_folder->WindowsDir(), DataFolder());
    e->Start();
    ASSERT_EQ(BoxTexts().size(), 1u) << ::testing::PrintToString(BoxTexts());
    for (const std::string& word : c.named)
        EXPECT_NE(BoxTexts()[0].find(word), std::string::npos) << BoxTexts()[0];
    ClearBoxes();
    TStr vin("1HGCM56635A123456");
    e->GetFirstVIN(vin.get());
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{kNotStarted}) << "no lookup answers";
}

INSTANTIATE_TEST_SUITE_P(Headers, OpenDamageTest, ::testing::ValuesIn(kOpenDamages),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- A master table changed while the session is open -------------------------

// What happens to the session's master table (data/) between two lookups;
// fresh/ holds the tables of another build of it.
struct TChangeCase {
    const char* name;
    void (*change)(const platform::testing::TempFolder& folder);
    const char* answer;  // MODELINFO of the VIN after the change; nullptr: an error
    // Words the error names: the files to look at and the engine's code.
    std::vector<std::string> named;
};

std::ostream& operator<<(std::ostream& os, const TChangeCase& c) {
    return os << c.name;
}

void Rename(const platform::testing::TempFolder& folder, const char* from, const char* to) {
    std::filesystem::rename(folder.File(from), folder.File(to));
}

const TChangeCase kChanges[] = {
    {"CutShort",
     [](const platform::testing::TempFolder& folder) {
         const std::string table = folder.Read("data/Yarvel.dbf");
         const size_t headerLength = uint8_t(table[8]) | uint8_t(table[9]) << 8;
         const size_t recordLength = uint8_t(table[10]) | uint8_t(table[11]) << 8;
         std::filesystem::resize_file(folder.File("data/Yarvel.dbf"),
                                      headerLength + recordLength / 2);
     },
     nullptr,
     {"Yarvel.dbf"}},
    // As cp does: the same files, new bytes.
    {"RewrittenInPlace",
     [](const platform::testing::TempFolder& folder) {
         folder.Write("data/Yarvel.dbf", folder.Read("fresh/Yarvel.dbf"));
         folder.Write("data/Yarvel.cdx", folder.Read("fresh/Yarvel.cdx"));
     },
     "NEW",
     {}},
    {"ReplacedByRename",
     [](const platform::testing::TempFolder& folder) {
         Rename(folder, "fresh/Yarvel.dbf", "data/Yarvel.dbf");
         Rename(folder, "fresh/Yarvel.cdx", "data/Yarvel.cdx");
     },
     "NEW",
     {}},
    // Half an update: the old index would find the VIN in the wrong record.
    // Either file may be the stale one, so the error names both, as at open.
    {"TableReplacedIndexKept",
     [](const platform::testing::TempFolder& folder) {
         Rename(folder, "fresh/Yarvel.dbf", "data/Yarvel.dbf");
     },
     nullptr,
     {"data/Yarvel.dbf", "data/Yarvel.cdx", "-92"}},
};

class ChangedMasterTest : public EngineTest, public ::testing::WithParamInterface<TChangeCase> {
protected:
    // The VIN's MODELINFO, or "(none)" when the lookup found nothing.
    std::string Answer() {
        TRecord record;
        record->VIN = Replaced(record->VIN, "TEST00019512345");
        record->EffectiveDate = DayCount(2006, 1, 1);
        return e->GetRecordByVIN(record.p()) ? Text(record->ModelInfo) : "(none)";
    }
    int Count(const std::string& prefix) const {
        int n = 0;
        for (const std::string& text : BoxTexts()) n += text.rfind(prefix, 0) == 0;
        return n;
    }
};

TEST_P(ChangedMasterTest, NextLookupAnswersFromTheNewFilesOrReportsAnError) {
    TFixtureData before = DefaultFixture(), after = DefaultFixture();
    before.master = {Row({{"MODELINFO", "OLD"}})};
    // Another size, and the VIN in another record.
    after.master = {Row({{"VIN", "NEWS0001&5"}}), Row({{"MODELINFO", "NEW"}})};
    ASSERT_TRUE(BuildTables(Folder().Path() + "fresh/", after));
    ASSERT_TRUE(StartWith(before));
    ASSERT_EQ(Answer(), "OLD");

    GetParam().change(Folder());
    // A lookup answered wholly from the caches looks at the files again at
    // the latest a second after the change.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    ClearBoxes();
    const std::string answer = Answer();
    if (GetParam().answer) {
        EXPECT_EQ(answer, GetParam().answer);
        EXPECT_TRUE(Boxes().empty()) << BoxTexts().front();
    } else {
        EXPECT_EQ(answer, "(none)");
        EXPECT_GT(Count("YARVEL.DLL Error"), 0) << ::testing::PrintToString(BoxTexts());
        EXPECT_EQ(Count("No vehicles were found"), 0) << ::testing::PrintToString(BoxTexts());
        for (const std::string& text : BoxTexts())
            for (const std::string& word : GetParam().named)
                EXPECT_NE(text.find(word), std::string::npos) << word << " in " << text;
    }
}

INSTANTIATE_TEST_SUITE_P(Changes, ChangedMasterTest, ::testing::ValuesIn(kChanges),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace yarvel_test
