/*
 * Checks ReadCommandLine, which reads /NAME=value switches into a vehicle record, counts them and
 * reports them once through a log callback, and WholeCommandLine, which quotes arguments back into
 * one line. The parameterized fixture sets a fixed short date format through the platform handler,
 * clears a new record, and puts the earlier handler back in its destructor. In the table, a
 * non-empty argument list counts one, each VIN, MAKE, MODEL or YEAR switch that sets a field
 * counts one more, and EFFECTIVE sets the date without adding. So {"/MAKE=Ford", "/MAKE=Honda"}
 * counts 1 + 2 = 3.
 */
#include <gtest/gtest.h>

#include "CommandLine.h"
#include "DateUtils.h"
#include "Helpers.h"
#include "VehDets.h"
#include "platform/Services.h"

namespace {

// One row per case; name becomes the test's suffix through the name generator at the end of the
// instantiation.
struct TSwitchCase {
    const char* name;
    std::vector<std::string> arguments;
    int parametersFound;
    bool vinGiven;
    const char* vin;
    const char* make;
    const char* model;
    int modelYear;
};

class CommandLineSwitchTest : public ::testing::TestWithParam<TSwitchCase> {
protected:
    // The members are initialised before this body runs, so m_record already exists when it is
    // cleared.
    CommandLineSwitchTest() {
        m_format = platform::SetShortDateFormatHandler([] { return "M/d/yyyy"; });
        ClearVinRecord(*m_record);
    }
    // The handler saved in the constructor is restored, so the fixed format does not reach later
    // tests.
    ~CommandLineSwitchTest() override { platform::SetShortDateFormatHandler(m_format); }
    TVinRecordPtr m_record = NewVinRecord();
    platform::DateFormatHandler m_format;
};

TEST_P(CommandLineSwitchTest, FillsTheRecordAndCounts) {
    const TSwitchCase& c = GetParam();
    std::vector<std::string> log;
    const TCommandLineReading reading = ReadCommandLine(
        c.arguments, *m_record, [&log](const std::string& entry) { log.push_back(entry); });
    EXPECT_EQ(reading.ParametersFound, c.parametersFound);
    EXPECT_EQ(reading.VinGiven, c.vinGiven);
    EXPECT_EQ(RecordText(m_record->VIN), c.vin);
    EXPECT_EQ(RecordText(m_record->Make), c.make);
    EXPECT_EQ(RecordText(m_record->Model), c.model);
    // Packed record fields are copied: the assertions bind references.
    EXPECT_EQ(int32_t{m_record->ModelYear}, c.modelYear);
    // Any non-empty argument list produces exactly one log entry, and an empty list produces none.
    EXPECT_EQ(log.size(), c.arguments.empty() ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Switches, CommandLineSwitchTest,
    ::testing::Values(
        TSwitchCase{"None", {}, 0, false, "", "", "", 0},
        TSwitchCase{"HostVin",
                    {"/VIN=1HGCM56635A123456", "/EFFECTIVE=7/1/2006"},
                    2,
                    true,
                    "1HGCM56635A123456",
                    "",
                    "",
                    0},
        TSwitchCase{"LowerCaseSwitchKeepsValueCase", {"/vin=1hgcm5"}, 2, true, "1hgcm5", "", "", 0},
        TSwitchCase{"EmptyValueIgnored", {"/VIN="}, 1, false, "", "", "", 0},
        TSwitchCase{
            "QuotedBlank", {"/MODEL=\"GRAND CHEROKEE\""}, 2, false, "", "", "GRAND CHEROKEE", 0},
        TSwitchCase{"BlanksAroundNameAndValue", {" /make = Honda "}, 2, false, "", "Honda", "", 0},
        TSwitchCase{"BareVinStoresItsOwnName", {"/VIN"}, 2, true, "/VIN", "", "", 0},
        TSwitchCase{"NoSlashIgnoredButCounts", {"MAKE=Honda"}, 1, false, "", "", "", 0},
        TSwitchCase{"UnknownSwitchCounts", {"/COLOR=red"}, 1, false, "", "", "", 0},
        TSwitchCase{
            "RepeatedSwitchLastWins", {"/MAKE=Ford", "/MAKE=Honda"}, 3, false, "", "Honda", "", 0},
        TSwitchCase{"YearMakeModel",
                    {"/YEAR=2005", "/MAKE=HOND", "/MODEL=ACCORD"},
                    4,
                    false,
                    "",
                    "HOND",
                    "ACCORD",
                    2005},
        TSwitchCase{"EqualsInsideValue", {"/MODEL=A=B"}, 2, false, "", "", "A=B", 0}),
    [](const auto& row) { return std::string(row.param.name); });

// A YEAR value that is not an integer raises EConvertError before anything is logged.
TEST(CommandLineTest, YearThatIsNoIntegerRaisesAndLogsNothing) {
    TVinRecordPtr record = NewVinRecord();
    for (const char* argument : {"/YEAR=20x5", "/YEAR"}) {
        int logged = 0;
        try {
            ReadCommandLine({argument}, *record, [&logged](const std::string&) { ++logged; });
            FAIL() << argument;
        } catch (const EConvertError& e) {
            // A bare /YEAR takes its own text as the value, so that text is named in the message.
            const std::string value = std::string(argument) == "/YEAR" ? "/YEAR" : "20x5";
            EXPECT_EQ(e.Message(), "'" + value + "' is not a valid integer value");
        }
        EXPECT_EQ(logged, 0);
    }
}

TEST(CommandLineTest, EffectiveDateReadOrToday) {
    // The effective date is parsed in the current short date format, so it is switched to
    // day-first here.
    const auto previous = platform::SetShortDateFormatHandler([] { return "dd.MM.yyyy"; });
    TVinRecordPtr record = NewVinRecord();
    // An empty callback is accepted when no log is wanted.
    ReadCommandLine({"/EFFECTIVE=01.01.1950"}, *record, {});
    EXPECT_EQ(double{record->EffectiveDate}, *EncodeDate(1950, 1, 1));
    const double before = NowDayCount();
    // Text that does not parse gives the current day count. Readings taken before and after the
    // call bound it.
    ReadCommandLine({"/EFFECTIVE=not a date"}, *record, {});
    EXPECT_GE(double{record->EffectiveDate}, before);
    EXPECT_LE(double{record->EffectiveDate}, NowDayCount());
    platform::SetShortDateFormatHandler(previous);
}

TEST(CommandLineTest, LogEntryListsEveryNameAndValue) {
    TVinRecordPtr record = NewVinRecord();
    std::string log;
    ReadCommandLine({"/vin=ABC", "odd"}, *record,
                    [&log](const std::string& entry) { log = entry; });
    // The entry has a header line and then "NAME = value" lines with CRLF. Names are upper-cased,
    // and an argument without "=" gives its upper-cased text as the name and its own text as the
    // value.
    EXPECT_EQ(log, "Command line parameters found\r\n/VIN = ABC\r\nODD = odd\r\n");
}

TEST(CommandLineTest, CounterStopsAtItsTopInsteadOfWrapping) {
    TVinRecordPtr record = NewVinRecord();
    const std::vector<std::string> many(300, "/MAKE=Ford");
    // 300 switches would count 301, but the counter stops at 255.
    EXPECT_EQ(ReadCommandLine(many, *record, {}).ParametersFound, 255);
}

TEST(CommandLineTest, WholeCommandLineCanBeRunAgain) {
    // Arguments with blanks or quotes, and empty ones, are wrapped in double quotes with inner
    // quotes escaped by a backslash. Plain arguments stay as they are.
    EXPECT_EQ(WholeCommandLine(
                  {"/opt/ondrik/Ondrik", "/VIN=1HG", "/MODEL=GRAND CHEROKEE", "/MAKE=a\"b", ""}),
              "/opt/ondrik/Ondrik /VIN=1HG \"/MODEL=GRAND CHEROKEE\" \"/MAKE=a\\\"b\" \"\"");
    EXPECT_EQ(WholeCommandLine({"/opt/ondrik/Ondrik"}), "/opt/ondrik/Ondrik");
}

}  // namespace
