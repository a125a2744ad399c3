// The lookup session over the real engine (fixture tables built by the real
// dbfbuild, the sample data for the figures): what is left loaded when it
// cannot start, errors as typed reports, and choices handed back as data,
// counted call by call through wrappers in front of the bound entries.
#include <gtest/gtest.h>

#include "DateUtils.h"
#include "LookupSession.h"
#include "RecordingChooser.h"
#include "YarvelTestSupport.h"
#include "platform/Paths.h"

namespace {

using yarvel_test::Candidate;
using yarvel_test::DayCount;
using yarvel_test::PaddedModel;
using yarvel_test::Row;
using yarvel_test::TFixtureData;
using yarvel_test::TRow;

// The same VIN the lookup procedures' tests use, so the session's lookup and the window's VIN
// search here are handed one key and their results can be compared row for row.
const char kVin[] = "TEST000105ABCDEFG";
// Passed as a candidate's effective date so that at m_date (January 2024) the row is not yet in
// effect and drops out of the walk.
const char kLater[] = "0125";  // in effect only from January 2025

// Turns a record into its property lines so vehicles reached by different paths can be compared
// with one EXPECT_EQ; a null record gives an empty list, so a missing vehicle compares unequal to
// a loaded one instead of being dereferenced.
std::vector<std::string> Properties(const TVinRecord* record) {
    return record ? GetVehicleProperties(*record, true, "=", true) : std::vector<std::string>{};
}

// ---- Call counts ---------------------------------------------------------------

struct TCallCounts {
    int recordLoads = 0;     // YarvelGetRecordByVIN
    int walks = 0;           // YarvelGetFirstVIN
    int candidateLoads = 0;  // YarvelLoadFromCurrentRecord
    int fieldReads = 0;      // YarvelGetFieldValue
    int subModelWalks = 0;   // YarvelGetFirstSubModel
    int minVinAsked = 0;     // YarvelGetMinVinSizePermitted
};

// Globals because the wrappers below are plain functions with the engine's calling convention and
// cannot capture state: each one bumps its counter in g_counts and then forwards to the entry
// saved in g_real.
TCallCounts g_counts;
TYarvelEntryPoints g_real;

// Hands back the engine's own answer unchanged, so a counted lookup takes the same path as an
// uncounted one.
TYarvelBool YARVEL_CALL CountRecordByVIN(TVinRecord* record) {
    ++g_counts.recordLoads;
    return g_real.YarvelGetRecordByVIN(record);
}
void YARVEL_CALL CountFirstVIN(const TYarvelString* vin) {
    ++g_counts.walks;
    g_real.YarvelGetFirstVIN(vin);
}
void YARVEL_CALL CountLoadFromCurrent(TVinRecord* record) {
    ++g_counts.candidateLoads;
    g_real.YarvelLoadFromCurrentRecord(record);
}
void YARVEL_CALL CountFieldValue(TYarvelString** value, TYarvelFieldSelector selector) {
    ++g_counts.fieldReads;
    g_real.YarvelGetFieldValue(value, selector);
}
void YARVEL_CALL CountFirstSubModel(const TYarvelString* make, const TYarvelString* year,
                                    const TYarvelString* model) {
    ++g_counts.subModelWalks;
    g_real.YarvelGetFirstSubModel(make, year, model);
}
int32_t YARVEL_CALL CountMinVin() {
    ++g_counts.minVinAsked;
    return g_real.YarvelGetMinVinSizePermitted();
}

// Counts the calls of the bound engine while it lives.
class TCounting {
public:
    // g_real must be copied before the entries are overwritten: taken afterwards, it would hold
    // the wrappers themselves and each wrapper would forward to itself without end.
    TCounting() {
        g_counts = {};
        g_real = YarvelEntryPoints();
        TYarvelEntryPoints& entries = YarvelEntryPointsForTesting();
        entries.YarvelGetRecordByVIN = CountRecordByVIN;
        entries.YarvelGetFirstVIN = CountFirstVIN;
        entries.YarvelLoadFromCurrentRecord = CountLoadFromCurrent;
        entries.YarvelGetFieldValue = CountFieldValue;
        entries.YarvelGetFirstSubModel = CountFirstSubModel;
        entries.YarvelGetMinVinSizePermitted = CountMinVin;
    }
    // Puts the saved entries back so calls after the scope reach the engine directly; the restore
    // is skipped once the engine is no longer loaded.
    ~TCounting() {
        if (YarvelLoaded()) YarvelEntryPointsForTesting() = g_real;
    }
    // Copying is deleted so exactly one object restores the entries it replaced.
    TCounting(const TCounting&) = delete;
    TCounting& operator=(const TCounting&) = delete;
};

class LookupSessionTest : public ::testing::Test {
protected:
    // Builds the fixture tables in the temporary folder and points the host ini at them before the
    // session is made, since constructing a session starts the engine; EXPECT_TRUE is used because
    // ASSERT_TRUE cannot be used in a function that returns a value.
    std::unique_ptr<TLookupSession> Start(const std::vector<TRow>& master) {
        TFixtureData fixture = yarvel_test::DefaultFixture();
        fixture.master = master;
        const std::string data = m_folder.Path() + "data/";
        EXPECT_TRUE(yarvel_test::BuildTables(data, fixture));
        yarvel_test::WriteHostIni(m_folder.WindowsDir(), data);
        return std::make_unique<TLookupSession>();
    }
    // Collects the texts of the boxes shown so far, for the failure messages of the expectations.
    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        for (const auto& box : m_boxes.Boxes()) texts.push_back(box.request.text);
        return texts;
    }

    platform::testing::TempFolder m_folder;
    platform::testing::RecordingServices m_boxes;
    // Falls before kLater's January 2025, so rows carrying kLater are out of effect on this date.
    const double m_date = DayCount(2024, 1, 15);
};

// ---- Start and release ---------------------------------------------------------

// Whatever keeps the session from starting, nothing stays loaded and no box
// is shown: the caller reports the one failure.
TEST_F(LookupSessionTest, AFailedStartLeavesNothingLoaded) {
    struct TCase {
        const char* name;
        std::function<std::string()> folder;
        const char* message;
    };
    // Three ways a start can fail: a folder with no library, a library build lacking an export,
    // and a library whose engine is given a data folder that does not exist.
    const TCase cases[] = {
        {"no library", [&] { return m_folder.Path(); }, "YarvelPortal: Dll not found - "},
        {"an export missing", [] { return std::string(PARTIAL_YARVEL_DIR); },
         "YarvelPortal: Routine not valid."},
        {"the engine does not start",
         [&] {
             // The ini names a data folder that was never built, so the library loads but the
             // engine cannot open its tables.
             yarvel_test::WriteHostIni(m_folder.WindowsDir(), m_folder.Path() + "absent/");
             return platform::ProgramFolder();
         },
         "YarvelPortal: Cannot add table to database that does not exist"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_boxes.ClearRecords();
        // The constructor must throw EYarvelPortal; reaching ADD_FAILURE means the session
        // started.
        try {
            TLookupSession session(c.folder());
            ADD_FAILURE() << "started";
        } catch (const EYarvelPortal& e) {
            // rfind with position 0 is a prefix test, needed because some messages go on past the
            // expected text, such as the path after "Dll not found - ".
            EXPECT_EQ(e.Message().rfind(c.message, 0), 0u) << e.Message();
        }
        // Checked after every case, so a failure at any stage of the start is shown to unload what
        // it had loaded and to show no box.
        EXPECT_FALSE(YarvelLoaded());
        EXPECT_TRUE(m_boxes.Boxes().empty()) << BoxTexts().front();
    }
}

// The minimum VIN length is asked of the engine as the session starts; inside the counting scope
// neither lookup asks again.
TEST_F(LookupSessionTest, StopsAndReleasesTheEngineAndAsksTheMinimumOnce) {
    auto session = Start({Candidate("ALPHA", "LX")});
    EXPECT_TRUE(YarvelLoaded());
    EXPECT_EQ(session->MinVinLength(), 9);
    {
        TCounting counting;
        // "TEST0001" has 8 characters, one short of the minimum of 9, so it is refused as Invalid.
        EXPECT_EQ(session->LookupVin("TEST0001", m_date).Outcome, TLookupOutcome::Invalid);
        EXPECT_EQ(session->LookupVin(kVin, m_date).Outcome, TLookupOutcome::Found);
        EXPECT_EQ(g_counts.minVinAsked, 0);
    }
    // Destroying the session stops and unloads the engine.
    session.reset();
    EXPECT_FALSE(YarvelLoaded());
    EXPECT_TRUE(m_boxes.Boxes().empty()) << BoxTexts().front();
}

// ---- Errors ---------------------------------------------------------------------

// An engine error during a lookup is its outcome, told by a typed report:
// whatever box handler is installed and whatever it does with the text.
TEST_F(LookupSessionTest, EngineErrorsAreTypedReportsWhateverHandlesTheBoxes) {
    // The second candidate carries "1A", which the engine cannot read as an integer, so loading it
    // fails partway through the walk.
    auto session = Start({Candidate("ALPHA", "LX"), Candidate("BRAVO", "EX", "", "1A")});
    const TLookupResult recorded = session->LookupVin(kVin, m_date);
    ASSERT_EQ(recorded.Outcome, TLookupOutcome::Error);
    ASSERT_FALSE(recorded.Errors.empty());
    const TEngineErrorReport& first = recorded.Errors.front();
    EXPECT_EQ(first.Kind, platform::ErrorKind::Conversion);
    EXPECT_EQ(first.Message, "'1A' is not a valid integer value");
    EXPECT_EQ(first.Export, "YarvelLoadFromCurrentRecord");
    // The result's message is the first report's message.
    EXPECT_EQ(recorded.Message, first.Message);
    EXPECT_FALSE(recorded.Vehicle);
    EXPECT_TRUE(recorded.Vehicles.empty());
    // The boxes are the engine's own, one per report.
    ASSERT_EQ(m_boxes.Boxes().size(), recorded.Errors.size());
    EXPECT_EQ(BoxTexts().front(), "YARVEL.DLL Error: '1A' is not a valid integer value");

    // A handler that shows something else entirely changes nothing.
    platform::MessageBoxHandler previous = platform::SetMessageBoxHandler(
        [](const platform::MessageBoxRequest&) { return platform::mrOK; });
    const TLookupResult rehandled = session->LookupVin(kVin, m_date);
    // The previous handler is put back so the recording of boxes goes on for the rest of the test.
    platform::SetMessageBoxHandler(std::move(previous));
    EXPECT_EQ(rehandled.Outcome, TLookupOutcome::Error);
}

// ---- Choices as data ------------------------------------------------------------

struct TVinCase {
    const char* name;
    std::vector<TRow> master;
    TLookupOutcome outcome;
    // Only read when the outcome is Several.
    size_t rows;          // Several: the rows handed back
    // Calls of YarvelGetRecordByVIN expected during the lookup.
    int engineLoads = 0;  // the engine's own loads of the VIN
};

std::ostream& operator<<(std::ostream& os, const TVinCase& c) {
    return os << c.name;
}

class SessionVinTest : public LookupSessionTest, public ::testing::WithParamInterface<TVinCase> {};

// The session's one walk reaches what the window's VIN search reaches: the
// same outcome, and for every row the vehicle the window takes for it.
TEST_P(SessionVinTest, OneWalkGivesWhatTheWindowsSearchGives) {
    const TVinCase& c = GetParam();
    auto session = Start(c.master);
    TLookupResult result;
    {
        TCounting counting;
        result = session->LookupVin(kVin, m_date);
        EXPECT_EQ(g_counts.walks, 1);
        // The walk's rows are the vehicles: the engine loads the VIN itself
        // only when the walk meets no candidate.
        EXPECT_EQ(g_counts.recordLoads, c.engineLoads);
    }
    ASSERT_EQ(result.Outcome, c.outcome) << LookupOutcomeWord(result.Outcome);

    // With several rows the window's search is replayed once per row; for any other outcome one
    // replay suffices.
    const size_t rows = result.Outcome == TLookupOutcome::Several ? c.rows : 1;
    EXPECT_EQ(result.Vehicles.size(), result.Outcome == TLookupOutcome::Several ? c.rows : 0u);
    for (size_t row = 0; row < rows; ++row) {
        SCOPED_TRACE(row);
        TVinRecordPtr record = NewVinRecord();
        // The chooser answers with the row index, so the window takes that row and its vehicle can
        // be compared with Vehicles[row].
        TRecordingChooser chooser(static_cast<int>(row));
        const TVinSearchOutcome window = SearchByVIN(*record, kVin, m_date, chooser);
        switch (result.Outcome) {
            case TLookupOutcome::Several:
                ASSERT_EQ(chooser.Asked.size(), 1u);
                EXPECT_EQ(chooser.Asked[0].Rows, result.Choice.Rows);
                EXPECT_EQ(chooser.Asked[0].Titles, result.Choice.Titles);
                EXPECT_EQ(window, TVinSearchOutcome::Found);
                EXPECT_EQ(Properties(result.Vehicles[row].get()), Properties(record.get()));
                break;
            case TLookupOutcome::Found:
                EXPECT_TRUE(chooser.Asked.empty());
                EXPECT_EQ(window, TVinSearchOutcome::Found);
                EXPECT_EQ(Properties(result.Vehicle.get()), Properties(record.get()));
                break;
            case TLookupOutcome::NotFound:
                EXPECT_EQ(window, TVinSearchOutcome::NotFound);
                break;
            // Reached only by the Error case in the list below.
            default:
                EXPECT_EQ(window, TVinSearchOutcome::Error);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SessionVinTest,
    ::testing::Values(
        TVinCase{"OneCandidate", {Candidate("ALPHA", "LX")}, TLookupOutcome::Found, 0},
        TVinCase{"TwoRows",
                 {Candidate("ALPHA", "LX"), Candidate("BRAVO", "EX")},
                 TLookupOutcome::Several,
                 2},
        TVinCase{"OneOfTwoInEffect",
                 {Candidate("ALPHA", "LX", kLater), Candidate("BRAVO", "EX")},
                 TLookupOutcome::Found,
                 0},
        TVinCase{"NeighboursCollapse",
                 {Candidate("ALPHA", "LX"), Candidate("ALPHA", "EX")},
                 TLookupOutcome::Found,
                 0},
        TVinCase{"NameThatReturns",
                 {Candidate("ALPHA", "LX"), Candidate("BRAVO", "EX"), Candidate("ALPHA", "EXL")},
                 TLookupOutcome::Several,
                 3},
        TVinCase{"NoneInEffect",
                 {Candidate("ALPHA", "LX", kLater), Candidate("BRAVO", "EX", kLater)},
                 TLookupOutcome::NotFound,
                 0},
        // Only the engine's own load tries the mask of position 7.
        TVinCase{"OnlyTheLastMaskFinds",
                 {Row({{"VIN", "TEST00&1&5"}, {"MODELNAME", "ALPHA"}})},
                 TLookupOutcome::Found,
                 0,
                 1},
        TVinCase{"NoKey", {Row({{"VIN", "OTHER001&5"}})}, TLookupOutcome::NotFound, 0, 1},
        TVinCase{"FailedLoadLast",
                 {Candidate("ALPHA", "LX"), Candidate("BRAVO", "EX", "", "1A")},
                 TLookupOutcome::Error,
                 0}),
    [](const auto& row) { return std::string(row.param.name); });

// Two of the three sub-models share the pattern MULTI001&5 and collapse, leaving two rows; the
// expected counts are one sub-model walk and two engine loads, one per row.
TEST_F(LookupSessionTest, YearMakeModelChoiceIsOneWalkAndOneLoadPerRow) {
    auto session = Start({Row({{"VIN", "MULTI001&5"}, {"MODELINFO", "LX"}}),
                          Row({{"VIN", "MULTI001&5"}, {"MODELINFO", "EX"}}),
                          Row({{"VIN", "MULTI002&5"}, {"MODELINFO", "EXL"}})});
    TLookupResult result;
    {
        TCounting counting;
        result = session->LookupYmm(nullptr, "2005", "HOND", PaddedModel("ACCORD"), m_date);
        EXPECT_EQ(g_counts.subModelWalks, 1);
        EXPECT_EQ(g_counts.recordLoads, 2);
    }
    ASSERT_EQ(result.Outcome, TLookupOutcome::Several);
    ASSERT_EQ(result.Vehicles.size(), 2u);
    // Each row is replayed through LookupByYMM with a record prepared as the window prepares it
    // (cleared, with the lookup's date), and the chooser picking that row.
    for (size_t row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        TRecordingChooser chooser(static_cast<int>(row));
        TVinRecordPtr record = NewVinRecord();
        ClearVinRecord(*record);
        record->EffectiveDate = m_date;
        ASSERT_TRUE(LookupByYMM(*record, nullptr, "2005", "HOND", PaddedModel("ACCORD"), chooser));
        EXPECT_EQ(Properties(result.Vehicles[row].get()), Properties(record.get()));
    }
    // The second row is the sub-model with the differing pattern MULTI002&5.
    EXPECT_EQ(RecordText(result.Vehicles[1]->ModelInfo), "EXL");
}

// The sample VIN with three descriptions, on the sample data: the figures
// of a choice handed back whole. Explaining it walks and loads no more.
TEST_F(LookupSessionTest, SampleChoiceCountsOneWalkAndOneLoadPerRow) {
    // The host ini points at the sample data instead of fixture tables, and the session is made
    // after it is written.
    yarvel_test::WriteHostIni(m_folder.WindowsDir(), std::string(SAMPLE_DATA_DIR) + "/");
    TLookupSession session;
    // Run without and then with the explanation; TCounting is made inside the loop body, so each
    // run starts from zero counts.
    for (const bool explain : {false, true}) {
        SCOPED_TRACE(explain);
        TCounting counting;
        const TLookupResult result =
            session.LookupVin("1HGCM56635A123456", *EncodeDate(2006, 7, 1), explain);
        ASSERT_EQ(result.Outcome, TLookupOutcome::Several);
        ASSERT_EQ(result.Choice.Rows.size(), 3u);
        for (const TVinRecordPtr& vehicle : result.Vehicles) {
            ASSERT_TRUE(vehicle);
            EXPECT_EQ(RecordText(vehicle->VIN), "1HGCM56635A123456");
        }
        EXPECT_EQ(g_counts.walks, 1);
        // The walk finds candidates, so the engine's own VIN load is never called.
        EXPECT_EQ(g_counts.recordLoads, 0);
        // One candidate load for each of the three rows.
        EXPECT_EQ(g_counts.candidateLoads, 3);
        // The same figure holds in both runs, so asking for the explanation adds no field reads.
        EXPECT_EQ(g_counts.fieldReads, 48);
        EXPECT_EQ(result.Explain.has_value(), explain);
        if (explain) {
            EXPECT_EQ(result.Explain->Candidates.size(), 3u);
        }
    }
}

}  // namespace
