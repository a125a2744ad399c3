// The engine session: start and stop, the not-started answer of every export,
// failed starts, and message suppression.
#include <filesystem>
#include <functional>
#include <stdexcept>

#include "YarvelTestSupport.h"
#include "platform/ErrorReports.h"

namespace yarvel_test {
namespace {

using platform::MsgButtons;
using platform::MsgIcon;

// Adds nothing to EngineTest; MissingTableTest and ErrorReportTest derive from it, so every
// session test shares the same set-up and tear-down.
class SessionTest : public EngineTest {};

// Every export but YarvelStart, called without a session: the error report
// and the default result.
struct TNotStartedCase {
    // Shown by SCOPED_TRACE, so a failing pass through the loop names the export it was calling.
    const char* name;
    // Runs one export against the engine and checks its return value itself, because each export
    // has a different signature and default.
    std::function<void(TEngine&)> call;
};

// Every case shares the inputs built here, and the outputs are checked only after the loop. This
// shows that no export, while not started, wrote into the list, the string or the record it was
// given.
TEST_F(SessionTest, EveryExportReportsNotStartedAndAnswersItsDefault) {
    TStr make("HOND"), year("2005"), model("ACCORD"), vin("1HGCM56653A000001");
    TAutoMake autoMake{nullptr, nullptr};
    TCollectedList list(TCollectedList::kMakes);
    TRecord record;
    // Puts -77 and similar marks into the record's fields so that any write by an export would
    // change them; ModelYear is checked below.
    record.FillSentinels();
    TStr out("untouched");
    // Holds one name, but GetModelAlwaysRatesSame is passed a count of 0, so the array is never
    // read past its first entry.
    const TYarvelString* names[] = {make.get()};

    // Stop is included because, without a session, it reports not started rather than returning
    // quietly.
    const TNotStartedCase cases[] = {
        {"YarvelStop", [](TEngine& engine) { engine.Stop(); }},
        {"YarvelGetDifferenceFields",
         [&](TEngine& engine) {
             // The defaults differ by export: 0 for counts and found flags, -1 for the earliest
             // symbol year, and 1 for the end-of flags, so a caller's loop stops.
             EXPECT_EQ(engine.GetDifferenceFields(make.get(), year.get(), model.get()), 0);
         }},
        {"YarvelGetEarliestSymbolYearAvailable",
         [](TEngine& engine) { EXPECT_EQ(engine.GetEarliestSymbolYearAvailable(), -1); }},
        {"YarvelGetFieldValue", [&](TEngine& engine) { engine.GetFieldValue(out.out(), 0); }},
        {"YarvelGetFirstSubModel",
         [&](TEngine& engine) { engine.GetFirstSubModel(make.get(), year.get(), model.get()); }},
        {"YarvelGetNextSubModel", [](TEngine& engine) { engine.GetNextSubModel(); }},
        {"YarvelGetEndOfModel", [](TEngine& engine) { EXPECT_EQ(engine.GetEndOfModel(), 1); }},
        {"YarvelGetListOfMakes", [&](TEngine& engine) { engine.GetListOfMakes(list.get()); }},
        {"YarvelGetListOfModels",
         [&](TEngine& engine) { engine.GetListOfModels(list.get(), &autoMake, year.get()); }},
        {"YarvelGetModelAlwaysRatesSame",
         [&](TEngine& engine) {
             EXPECT_EQ(
                 engine.GetModelAlwaysRatesSame(make.get(), year.get(), model.get(), names, 0), 0);
         }},
        {"YarvelGetModelVIN",
         [&](TEngine& engine) {
             engine.GetModelVIN(out.out(), make.get(), year.get(), model.get());
         }},
        {"YarvelGetRecordByVIN",
         [&](TEngine& engine) { EXPECT_EQ(engine.GetRecordByVIN(record.p()), 0); }},
        {"YarvelGetRecordByYMM",
         [&](TEngine& engine) { EXPECT_EQ(engine.GetRecordByYMM(record.p()), 0); }},
        {"YarvelSetSuppressMessages", [](TEngine& engine) { engine.SetSuppressMessages(1); }},
        {"YarvelGetRecordEffective",
         [](TEngine& engine) { EXPECT_EQ(engine.GetRecordEffective(DayCount(2006, 6, 1)), 0); }},
        {"YarvelGetFirstVIN", [&](TEngine& engine) { engine.GetFirstVIN(vin.get()); }},
        {"YarvelGetEndOfVIN", [](TEngine& engine) { EXPECT_EQ(engine.GetEndOfVIN(), 1); }},
        {"YarvelGetNextVIN", [](TEngine& engine) { engine.GetNextVIN(); }},
        {"YarvelGetDifferenceFieldsVIN",
         [&](TEngine& engine) { EXPECT_EQ(engine.GetDifferenceFieldsVIN(vin.get()), 0); }},
        {"YarvelLoadFromCurrentRecord",
         [&](TEngine& engine) { engine.LoadFromCurrentRecord(record.p()); }},
        {"YarvelGetMinVinSizePermitted",
         [](TEngine& engine) { EXPECT_EQ(engine.GetMinVinSizePermitted(), 0); }},
    };
    // Each case starts from an empty box list and must raise exactly one box: the not-started
    // text, with no icon and only an OK button.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClearBoxes();
        c.call(*e);
        ASSERT_EQ(Boxes().size(), 1u);
        EXPECT_EQ(Boxes()[0].request.text, kNotStarted);
        EXPECT_EQ(Boxes()[0].request.icon, MsgIcon::None);
        EXPECT_EQ(Boxes()[0].request.buttons, MsgButtons::OK);
    }
    // Empty means neither list export called the list's AddObject.
    EXPECT_TRUE(list.Entries().empty());
    EXPECT_EQ(out.Text(), "untouched");
    EXPECT_EQ(Val(record->ModelYear), -77);
    // Still null: nothing put a string into the record's VIN.
    EXPECT_EQ(Val(record->VIN), nullptr);
}

TEST_F(SessionTest, StartStopStartGivesAWorkingSession) {
    TFixtureData fixture = DefaultFixture();
    // A single default master row: make HOND, model ACCORD.
    fixture.master = {Row({})};
    ASSERT_TRUE(StartWith(fixture));
    // 9 and 1985 are answers from a started session; without one these exports give 0 and -1.
    EXPECT_EQ(e->GetMinVinSizePermitted(), 9);
    EXPECT_EQ(e->GetEarliestSymbolYearAvailable(), 1985);
    // Stopping a running session raises no box.
    e->Stop();
    EXPECT_TRUE(Boxes().empty());

    // Once stopped, the same call falls back to the not-started report.
    e->GetMinVinSizePermitted();
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{kNotStarted});
    ClearBoxes();

    // Restarts on the tables and ini that StartWith already wrote.
    e->Start();
    TRecord record;
    // This VIN matches the default master row, and the make comes back as the AutoMake name
    // "Honda" rather than the stored "HOND".
    record->VIN = Replaced(record->VIN, "TEST00019512345");
    record->EffectiveDate = DayCount(2006, 1, 1);
    EXPECT_EQ(e->GetRecordByVIN(record.p()), 1);
    EXPECT_EQ(Text(record->Make), "Honda");
    // The text after << is built only when the check fails, so front() is read only when a box
    // exists.
    EXPECT_TRUE(Boxes().empty()) << BoxTexts().front();
}

TEST_F(SessionTest, SecondStartKeepsTheRunningSession) {
    TFixtureData fixture = DefaultFixture();
    fixture.master = {Row({})};
    ASSERT_TRUE(StartWith(fixture));
    // Suppression is set before the second Start, so the silent lookup below shows that the first
    // session was kept.
    e->SetSuppressMessages(1);
    e->Start();
    EXPECT_TRUE(Boxes().empty());

    // Still the first session: its suppression stands.
    TRecord record;
    record->VIN = Replaced(record->VIN, "NOSUCHVIN1234567");
    // The unknown VIN finds nothing and returns 0; with suppression on, its not-found box stays
    // hidden.
    EXPECT_EQ(e->GetRecordByVIN(record.p()), 0);
    EXPECT_TRUE(Boxes().empty());

    // One stop ends it; there is no second session left running.
    e->Stop();
    // After a single Stop, the session is gone.
    e->GetMinVinSizePermitted();
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{kNotStarted});
}

// A table missing from the data folder: the start reports the table layer's
// message and leaves the session not started.
class MissingTableTest : public SessionTest, public ::testing::WithParamInterface<const char*> {};

// Runs once for each of the three table files listed below.
TEST_P(MissingTableTest, StartReportsItAndStaysNotStarted) {
    TFixtureData fixture = DefaultFixture();
    fixture.master = {Row({})};
    // All tables are built first, then the one file under test is deleted, and the ini is pointed
    // at the folder.
    ASSERT_TRUE(BuildTables(DataFolder(), fixture));
    std::filesystem::remove(DataFolder() + GetParam());
    WriteHostIni(Folder().WindowsDir(), DataFolder());

    e->Start();
    // DataFolder() ends in a separator, so the file name is appended directly; the two lines of
    // the message are joined by "\r\n".
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{
                              std::string("YARVEL.DLL Error: Cannot add table to database that "
                                          "does not exist\r\nTable, ") +
                              DataFolder() + GetParam() + ", not found."});
    ClearBoxes();
    // A failed start answers like no start: default 0 and the not-started box.
    EXPECT_EQ(e->GetMinVinSizePermitted(), 0);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{kNotStarted});

    // Once the file is back, a new start works.
    ASSERT_TRUE(BuildTables(DataFolder(), fixture));
    ClearBoxes();
    e->Start();
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(e->GetMinVinSizePermitted(), 9);
}

INSTANTIATE_TEST_SUITE_P(Tables, MissingTableTest,
                         ::testing::Values("Yarvel.dbf", "AutoMake.dbf", "VinTrans.dbf"));

// The host ini as users write it: a mark before the first section, the
// folder without its separator, or a folder that is not there.
TEST_F(SessionTest, HostIniDataFolderAsUsersWriteIt) {
    TFixtureData fixture = DefaultFixture();
    fixture.master = {Row({})};
    ASSERT_TRUE(BuildTables(DataFolder(), fixture));
    std::string folder = DataFolder();
    // Drops the trailing separator, so the ini names the folder without it and the engine must
    // still find the tables inside it.
    folder.pop_back();
    // The file begins with a leading mark before the first section and uses "\r\n" line ends.
    Folder().Write("windows/Pollark.Ini",
                   "\xEF\xBB\xBF[DataPath]\r\nUseAltDataPath=1\r\n"
                   "AlternateDataPath=" +
                       folder + "\r\n");
    e->Start();
    EXPECT_TRUE(Boxes().empty()) << BoxTexts().front();
    EXPECT_EQ(e->GetMinVinSizePermitted(), 9);
    e->Stop();

    // A folder that does not exist makes the engine add a third line naming it after the
    // table-not-found message.
    const std::string missing = Folder().Path() + "nowhere/";
    WriteHostIni(Folder().WindowsDir(), missing);
    e->Start();
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{
                              "YARVEL.DLL Error: Cannot add table to database that does not "
                              "exist\r\nTable, " +
                              missing + "Yarvel.dbf, not found.\r\nThe folder " + missing +
                              " does not exist."});
}

TEST_F(SessionTest, MasterThatCannotBeOpenedLeavesNoSession) {
    TFixtureData fixture = DefaultFixture();
    fixture.master = {Row({})};
    ASSERT_TRUE(BuildTables(DataFolder(), fixture));
    // Registered (the file exists), but not a table.
    std::filesystem::remove(DataFolder() + "Yarvel.cdx");
    Folder().Write("data/Yarvel.dbf", "this is not a table");
    WriteHostIni(Folder().WindowsDir(), DataFolder());

    e->Start();
    ASSERT_EQ(Boxes().size(), 1u);
    // rfind(prefix, 0) == 0 means the text starts with the prefix; only the prefix is compared
    // because the error code after it is not fixed.
    EXPECT_EQ(Boxes()[0].request.text.rfind("YARVEL.DLL Error: Error opening table " +
                                                DataFolder() + "Yarvel.dbf - error code: ",
                                            0),
              0u)
        << Boxes()[0].request.text;
    ClearBoxes();

    TRecord record;
    record->VIN = Replaced(record->VIN, "TEST00019512345");
    // The failed open left no session, so the lookup reports not started and finds nothing.
    EXPECT_EQ(e->GetRecordByVIN(record.p()), 0);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{kNotStarted});

    // After the rebuild, the record still holds the earlier VIN; only the effective date is added
    // before the lookup.
    ASSERT_TRUE(BuildTables(DataFolder(), fixture));
    ClearBoxes();
    e->Start();
    record->EffectiveDate = DayCount(2006, 1, 1);
    EXPECT_EQ(e->GetRecordByVIN(record.p()), 1);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(SessionTest, WithoutHostIniTheDataFolderIsBesideTheProgram) {
    // No Pollark.Ini: the data folder is the program's folder + "Data/",
    // which for this test program is the build's bin/ with the sample data.
    ASSERT_TRUE(std::filesystem::exists(std::string(TEST_PROGRAM_DIR) + "/Data/Yarvel.dbf"));
    // No ini is written in this test, so Start falls back to the program folder's Data/ tables
    // checked above.
    e->Start();
    EXPECT_TRUE(Boxes().empty()) << BoxTexts().front();
    EXPECT_EQ(e->GetMinVinSizePermitted(), 9);
}

TEST_F(SessionTest, SuppressionSilencesLookupBoxesButNotTheErrorReport) {
    TFixtureData fixture = DefaultFixture();
    // Three rows: the default, one whose TWODIGVSR "1A" is not a number, and one with an effective
    // date set.
    fixture.master = {Row({}), Row({{"VIN", "BADSYM01&5"}, {"TWODIGVSR", "1A"}}),
                      Row({{"VIN", "EFFDAT01&5"}, {"EFF_DATE", "0107"}})};
    ASSERT_TRUE(StartWith(fixture));
    e->SetSuppressMessages(1);

    TRecord record;
    record->EffectiveDate = DayCount(2006, 6, 1);
    record->VIN = Replaced(record->VIN, "NOSUCHVIN1234567");
    EXPECT_EQ(e->GetRecordByVIN(record.p()), 0);
    record->VIN = Replaced(record->VIN, "EFFDAT01X5");  // its only record is not in effect yet
    EXPECT_EQ(e->GetRecordByVIN(record.p()), 0);
    TStr unknown("NOSUCHVIN1234567");
    // An unknown VIN leaves the VIN walk at its end at once.
    e->GetFirstVIN(unknown.get());
    EXPECT_EQ(e->GetEndOfVIN(), 1);
    EXPECT_EQ(e->GetDifferenceFieldsVIN(unknown.get()), 0);
    // Every lookup that found nothing stayed silent under suppression.
    EXPECT_TRUE(Boxes().empty()) << BoxTexts().front();

    // The conversion error in this row's symbol is still boxed, even with suppression on.
    record->VIN = Replaced(record->VIN, "BADSYM01X5");
    EXPECT_EQ(e->GetRecordByVIN(record.p()), 0);
    EXPECT_EQ(BoxTexts(),
              std::vector<std::string>{"YARVEL.DLL Error: '1A' is not a valid integer value"});

    // Switched back on, the boxes return.
    ClearBoxes();
    // With suppression off, the same not-found lookup shows its box again.
    e->SetSuppressMessages(0);
    record->VIN = Replaced(record->VIN, "NOSUCHVIN1234567");
    EXPECT_EQ(e->GetRecordByVIN(record.p()), 0);
    EXPECT_EQ(BoxTexts(),
              std::vector<std::string>{"No vehicles were found matching VIN: NOSUCHVIN1234567"});
}

TEST_F(SessionTest, AFailingBoxDoesNotEscapeTheExport) {
    // The report itself fails (the box handler throws): the export still
    // returns its default and the caller carries on.
    m_boxes->FailNextBox();
    EXPECT_EQ(e->GetEarliestSymbolYearAvailable(), -1);
    EXPECT_EQ(e->GetMinVinSizePermitted(), 0);
}

TEST_F(SessionTest, MissingArgumentsAreReportedNotFollowed) {
    TFixtureData fixture = DefaultFixture();
    fixture.master = {Row({})};
    ASSERT_TRUE(StartWith(fixture));
    TStr year("2005");
    // A list with no owner and no AddObject counts as a missing list, just like a null pointer.
    TYarvelList noCallback{nullptr, nullptr};

    struct TCase {
        const char* message;
        std::function<void()> call;
    };
    // Each message is the box text after the "YARVEL.DLL Error: " prefix.
    const TCase cases[] = {
        {"Record not specified on YarvelGetRecordByVIN", [&] { e->GetRecordByVIN(nullptr); }},
        {"Record not specified on YarvelGetRecordByYMM", [&] { e->GetRecordByYMM(nullptr); }},
        {"Record not specified on YarvelLoadFromCurrentRecord",
         [&] { e->LoadFromCurrentRecord(nullptr); }},
        {"Value not specified on YarvelGetFieldValue", [&] { e->GetFieldValue(nullptr, 0); }},
        {"VIN not specified on YarvelGetModelVIN",
         [&] { e->GetModelVIN(nullptr, nullptr, nullptr, nullptr); }},
        {"List not specified on YarvelGetListOfMakes", [&] { e->GetListOfMakes(nullptr); }},
        {"List not specified on YarvelGetListOfMakes", [&] { e->GetListOfMakes(&noCallback); }},
        {"List not specified on YarvelGetListOfModels",
         [&] { e->GetListOfModels(nullptr, nullptr, year.get()); }},
        {"AutoMake not specified on YarvelGetListOfModels",
         [&] {
             // The list is valid here, so only the missing AutoMake is reported.
             TCollectedList list(TCollectedList::kModels);
             e->GetListOfModels(list.get(), nullptr, year.get());
         }},
        {"FieldNames not specified on YarvelGetModelAlwaysRatesSame",
         [&] { e->GetModelAlwaysRatesSame(nullptr, nullptr, nullptr, nullptr, 2); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        ClearBoxes();
        c.call();
        EXPECT_EQ(BoxTexts(),
                  std::vector<std::string>{std::string("YARVEL.DLL Error: ") + c.message});
    }
}

}  // namespace
}  // namespace yarvel_test

namespace yarvel_test {
namespace {

// What the program decides on: every error box comes with one typed report,
// raised first, whose message is the box's text after its prefix and whose
// operation is the export that failed.
class ErrorReportTest : public SessionTest {
protected:
    // Records each report together with the number of boxes already shown, so a test can check
    // that the report came before its box.
    void SetUp() override {
        SessionTest::SetUp();
        m_observer = platform::AddErrorReportObserver([this](const platform::ErrorReport& report) {
            m_reports.push_back(report);
            m_boxesBeforeReport.push_back(Boxes().size());
        });
    }
    // The observer is removed before the base tear-down because that tear-down calls Stop, which
    // can raise a report after the fixture's box recorder is gone.
    void TearDown() override {
        platform::RemoveErrorReportObserver(m_observer);
        SessionTest::TearDown();
    }
    // A master whose one record holds a symbol that is no number.
    void StartDefault() {
        TFixtureData fixture = DefaultFixture();
        fixture.master = {Row({}), Row({{"VIN", "BADSYM01&5"}, {"TWODIGVSR", "1A"}})};
        ASSERT_TRUE(StartWith(fixture));
    }
    std::vector<platform::ErrorReport> m_reports;
    std::vector<size_t> m_boxesBeforeReport;
    platform::ErrorObserverId m_observer = 0;
};

TEST_F(ErrorReportTest, EveryErrorBoxHasItsTypedReport) {
    using platform::ErrorKind;
    struct TCase {
        const char* name;
        std::function<void()> call;
        ErrorKind kind;
        const char* operation;
        const char* message;  // empty: only the box's text is compared
    };
    const TCase cases[] = {
        {"not started", [&] { e->GetEarliestSymbolYearAvailable(); }, ErrorKind::NotStarted,
         "YarvelGetEarliestSymbolYearAvailable", "Not valid without Yarvel support started."},
        {"stop without a session", [&] { e->Stop(); }, ErrorKind::NotStarted, "YarvelStop", ""},
        {"argument missing",
         [&] {
             StartDefault();
             e->GetRecordByVIN(nullptr);
         },
         ErrorKind::Argument, "YarvelGetRecordByVIN",
         "Record not specified on YarvelGetRecordByVIN"},
        {"stored value no number",
         [&] {
             StartDefault();
             TRecord record;
             record->EffectiveDate = DayCount(2006, 6, 1);
             record->VIN = Replaced(record->VIN, "BADSYM01X5");
             e->GetRecordByVIN(record.p());
         },
         ErrorKind::Conversion, "YarvelGetRecordByVIN", "'1A' is not a valid integer value"},
        {"table unreadable at start",
         [&] {
             TFixtureData fixture = DefaultFixture();
             fixture.master = {Row({})};
             ASSERT_TRUE(BuildTables(DataFolder(), fixture));
             std::filesystem::remove(DataFolder() + "Yarvel.cdx");
             Folder().Write("data/Yarvel.dbf", "this is not a table");
             WriteHostIni(Folder().WindowsDir(), DataFolder());
             e->Start();
         },
         ErrorKind::Data, "YarvelStart", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Stop first so each case begins with no session; the report and box from that Stop are
        // cleared just after.
        e->Stop();
        ClearBoxes();
        m_reports.clear();
        m_boxesBeforeReport.clear();
        c.call();
        ASSERT_EQ(m_reports.size(), 1u);
        ASSERT_EQ(Boxes().size(), 1u);
        const platform::ErrorReport& report = m_reports[0];
        EXPECT_EQ(report.kind, c.kind) << platform::ErrorKindName(report.kind);
        EXPECT_EQ(report.operation, c.operation);
        EXPECT_EQ(report.source, "Yarvel");
        // An empty message skips only this field comparison; the box-text check still ties the
        // report to the box.
        if (*c.message) {
            EXPECT_EQ(report.message, c.message);
        }
        EXPECT_EQ(Boxes()[0].request.text, "YARVEL.DLL Error: " + report.message);
        // No box existed yet when the observer saw the report.
        EXPECT_EQ(m_boxesBeforeReport[0], 0u) << "the report comes before the box";
    }
}

// Together with the fixture's own observer, four are registered; the thrower's exception is caught
// and the others still run.
TEST_F(ErrorReportTest, ObserversComeAndGoInAnyOrderAndAThrowingOneIsSkipped) {
    int first = 0, second = 0;
    const auto a = platform::AddErrorReportObserver([&](const platform::ErrorReport&) { ++first; });
    const auto thrower = platform::AddErrorReportObserver(
        [](const platform::ErrorReport&) { throw std::runtime_error("observer"); });
    const auto b =
        platform::AddErrorReportObserver([&](const platform::ErrorReport&) { ++second; });
    // All observers run: first becomes 1, the thrower throws, second becomes 1.
    e->GetEarliestSymbolYearAvailable();
    platform::RemoveErrorReportObserver(a);
    // With a removed, only the thrower and b run, so second becomes 2.
    e->GetEarliestSymbolYearAvailable();
    platform::RemoveErrorReportObserver(thrower);
    platform::RemoveErrorReportObserver(b);
    platform::RemoveErrorReportObserver(b);  // twice is harmless
    // Only the fixture's observer is left, so it holds 3 reports in total, one for each call.
    e->GetEarliestSymbolYearAvailable();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    EXPECT_EQ(m_reports.size(), 3u);
    EXPECT_EQ(Boxes().size(), 3u);
}

}  // namespace
}  // namespace yarvel_test
