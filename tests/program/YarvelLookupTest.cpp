// Runs the built yarvel-lookup on the sample data, as support would.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "TestSupport.h"
#include "YarvelTestSupport.h"
#include "platform/TempFolder.h"

namespace {

using platform::testing::TempFolder;

// Sample data cases (data/sample/README.md).
const char kUnambiguousVin[] = "1C3LA36A16N123456";  // 2006 Chrysler 300, one description
const char kSeveralVin[] = "1HGCM56635A123456";      // 2005 Honda Accord LX, EX and EX-L
const char kSharedNameVin[] = "1HGCM72635A123456";   // two 2005 Accord coupes, one model name
const char kUnknownVin[] = "1FAKE00000A000000";

class YarvelLookupTest : public ::testing::Test {
protected:
    TRun Run(std::vector<std::string> args) {
        args.insert(args.begin(), YARVEL_LOOKUP);
        return RunProgram(args);
    }

    static std::vector<std::string> SplitLines(const std::string& text) {
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
            lines.push_back(text.substr(start, nl - start));
        return lines;
    }

    TempFolder m_folder;  // the Windows directory: no installation's Pollark.Ini interferes
};

TEST_F(YarvelLookupTest, UnambiguousVinPrintsTheOutputDataFileLines) {
    const TRun run = Run({kUnambiguousVin, "--date", "1/15/2024"});
    EXPECT_EQ(run.status, 0) << run.err;
    const auto lines = SplitLines(run.out);
    ASSERT_GE(lines.size(), 8u) << run.out;
    const std::vector<std::string> head(lines.begin(), lines.begin() + 7);
    EXPECT_EQ(head, (std::vector<std::string>{"[VehicleProperties]", "ModelYear=2006",
                                              "Make=Chrysler", "Model=300", "VehicleClass=Luxury",
                                              std::string("VIN=") + kUnambiguousVin, "Symbol=9"}));
    EXPECT_NE(run.out.find("\nEffective=1/15/2024\nComp_Symbol=0\n"), std::string::npos);
    EXPECT_EQ(lines.back(), "Price_Symbol=0");
    EXPECT_EQ(run.err, "");

    // The original-symbol date carries no effective date.
    const TRun original = Run({kUnambiguousVin, "--date", "01/01/1950"});
    EXPECT_EQ(original.status, 0);
    EXPECT_EQ(original.out.find("Effective="), std::string::npos);
}

// JSON ends with what the VIN says of itself; the result stays the lookup's.
TEST_F(YarvelLookupTest, JsonCarriesTheVinsHints) {
    const struct {
        const char* vin;
        const char* tail;
    } cases[] = {
        // A wrong check digit; the year agrees.
        {kUnambiguousVin,
         "\"hints\":{\"checkDigit\":{\"given\":\"1\",\"expected\":\"4\",\"valid\":false},"
         "\"modelYear\":{\"year\":2006,\"differs\":false}}}\n"},
        // Several: compared with the first row's vehicle.
        {kSeveralVin,
         "\"hints\":{\"checkDigit\":{\"given\":\"3\",\"expected\":\"2\",\"valid\":false},"
         "\"modelYear\":{\"year\":2005,\"differs\":false}}}\n"},
        // Nothing found: nothing to differ from.
        {"1HGCM82633A004352",
         "\"hints\":{\"checkDigit\":{\"given\":\"3\",\"expected\":\"3\",\"valid\":true},"
         "\"modelYear\":{\"year\":2003}}}\n"},
        {"1C3LA36A", "\"hints\":{}}\n"},
    };
    for (const auto& c : cases) {
        const TRun run = Run({"--json", c.vin, "--date", "2024-01-15"});
        const std::string tail = c.tail;
        ASSERT_GE(run.out.size(), tail.size()) << c.vin;
        EXPECT_EQ(run.out.substr(run.out.size() - tail.size()), tail) << run.out;
    }
    const TRun found = Run({"--json", kUnambiguousVin, "--date", "2024-01-15"});
    EXPECT_EQ(found.status, 0);
    EXPECT_NE(found.out.find("[\"ModelYear\",\"2006\"]"), std::string::npos);
}

TEST_F(YarvelLookupTest, SeveralDescriptionsPrintTheProgramsChoice) {
    const TRun run = Run({kSeveralVin, "--date", "1/15/2024"});
    EXPECT_EQ(run.status, 2) << run.err;
    // The rows of the program's choice dialog, as it writes them when headless.
    EXPECT_EQ(run.out,
              "ISO: 1HGCM56635A123456 Choices\n"
              "Model Name\tModel/Series\tTransmission\tSymbol\n"
              "Accord LX\tLX\t5-Speed Automatic\t12\n"
              "Accord EX\tEX\t5-Speed Manual\t13\n"
              "Accord EX-L\tEX-L\t5-Speed Automatic\t14\n");

    const TRun json = Run({kSeveralVin, "--json", "--date", "2024-01-15"});
    EXPECT_EQ(json.status, 2);
    const std::string head =
        "{\"result\":\"several\",\"query\":{\"vin\":\"1HGCM56635A123456\",\"date\":"
        "\"2024-01-15\"},\"caption\":\"ISO: 1HGCM56635A123456 Choices\",\"columns\":[\"Model "
        "Name\",\"Model/Series\",\"Transmission\",\"Symbol\"],\"choiceRows\":3,\"candidates\":[{"
        "\"values\":[\"Accord LX\",\"LX\",\"5-Speed Automatic\",\"12\"],\"properties\":[["
        "\"ModelYear\",\"2005\"],";
    EXPECT_EQ(json.out.substr(0, head.size()), head);
    // Each row carries the vehicle choosing it gives: the EX-L is the high-theft one.
    const auto exl = json.out.find("\"values\":[\"Accord EX-L\"");
    ASSERT_NE(exl, std::string::npos);
    EXPECT_NE(json.out.find("[\"HighTheft\",\"Yes\"]", exl), std::string::npos);
    EXPECT_EQ(json.out.find("[\"HighTheft\",\"Yes\"]"),
              json.out.find("[\"HighTheft\",\"Yes\"]", exl));

    // Two descriptions in a row under one model name: the first is taken
    // without asking, as the program does.
    const TRun shared = Run({kSharedNameVin, "--date", "1/15/2024"});
    EXPECT_EQ(shared.status, 0) << shared.out << shared.err;
    EXPECT_NE(
        shared.out.find("\nModel=Accord\nVehicleClass=Passenger Car\nVIN=1HGCM72635A123456\n"),
        std::string::npos)
        << shared.out;
    EXPECT_NE(shared.out.find("\nModelInfo=LX\n"), std::string::npos) << shared.out;
}

// --explain tells on stderr how the answer came about: the key and its
// mask, every candidate walked with its effective month, what was taken and
// why. The answer on stdout and the exit status stay as without it.
TEST_F(YarvelLookupTest, ExplainTellsHowTheAnswerCameAbout) {
    const std::string kPrefix = "yarvel-lookup: explain: ";
    const std::string kCheckDigit = "the VIN with its check digit (position 9) masked";
    auto masked = [](int position) {
        return "the VIN with its check digit (position 9) and position " +
               std::to_string(position) + " masked";
    };
    const std::string kFirst =
        "the first candidate in effect on the date; those in effect after it share its model name";
    const struct {
        const char* vin;
        const char* date;
        int status;
        std::vector<std::string> lines;  // after the prefix
    } cases[] = {
        // Two descriptions that differ in effect month (September, then March 2006).
        {"4T1BE32K16U123456",
         "2006-07-01",
         0,
         {"VIN pattern 4T1BE32K&6: " + kCheckDigit,
          "candidate 1: 4T1BE32K&6 2006 Camry, effective 2006-09, not in effect on the date",
          "candidate 2: 4T1BE32K&6 2006 Camry, effective 2006-03, in effect on the date, choice "
          "row 1, taken",
          "taken: candidate 2, " + kFirst}},
        {"4T1BE32K16U123456",
         "2006-10-01",
         0,
         {"VIN pattern 4T1BE32K&6: " + kCheckDigit,
          "candidate 1: 4T1BE32K&6 2006 Camry, effective 2006-09, in effect on the date, choice "
          "row 1, taken",
          "candidate 2: 4T1BE32K&6 2006 Camry, effective 2006-03, in effect on the date",
          "taken: candidate 1, " + kFirst}},
        {"4T1BE32K16U123456",
         "2006-02-01",
         1,
         {"VIN pattern 4T1BE32K&6: " + kCheckDigit,
          "candidate 1: 4T1BE32K&6 2006 Camry, effective 2006-09, not in effect on the date",
          "candidate 2: 4T1BE32K&6 2006 Camry, effective 2006-03, not in effect on the date",
          "taken: none, no candidate is in effect on the date"}},
        // A revised description: the revision first.
        {"1ZVFT82H755123456",
         "2006-06-15",
         0,
         {"VIN pattern 1ZVFT82H&5: " + kCheckDigit,
          "candidate 1: 1ZVFT82H&5 2005 Mustang, effective 2007-01, not in effect on the date",
          "candidate 2: 1ZVFT82H&5 2005 Mustang, effective 2005-01, in effect on the date, choice "
          "row 1, taken",
          "taken: candidate 2, " + kFirst}},
        // The masks in the engine's order.
        {"1FTTF18A55A123456",
         "2024-01-15",
         0,
         {"VIN pattern 1FTTF18A&5: " + kCheckDigit,
          "candidate 1: 1FTTF18A&5 2005 F150, effective always (blank), in effect on the date, "
          "choice row 1, taken",
          "taken: candidate 1, the only candidate, in effect on the date"}},
        {"1GNDT13W72K123456",
         "2024-01-15",
         0,
         {"VIN pattern 1GNDT&3W&2: " + masked(6),
          "candidate 1: 1GNDT&3W&2 2002 Blazer, effective always (blank), in effect on the date, "
          "choice row 1, taken",
          "taken: candidate 1, the only candidate, in effect on the date"}},
        {"1GNDT13X72K123456",
         "2024-01-15",
         0,
         {"VIN pattern 1GN&T13X&2: " + masked(4),
          "candidate 1: 1GN&T13X&2 2002 Blazer, effective always (blank), in effect on the date, "
          "choice row 1, taken",
          "taken: candidate 1, the only candidate, in effect on the date"}},
        {"1GNDT13Y72K123456",
         "2024-01-15",
         0,
         {"VIN pattern 1GNDT13&&2: " + masked(8),
          "candidate 1: 1GNDT13&&2 2002 Blazer, effective always (blank), in effect on the date, "
          "choice row 1, taken",
          "taken: candidate 1, the only candidate, in effect on the date"}},
        // The last mask: only the engine's own load tries it.
        {"JHMES96643S123456",
         "2024-01-15",
         0,
         {"VIN pattern JHMES9&6&3: " + masked(7),
          "taken: the engine's own load found the pattern through its last mask (position 7), "
          "which the candidate walk does not try"}},
        {kSeveralVin,
         "2024-01-15",
         2,
         {"VIN pattern 1HGCM566&5: " + kCheckDigit,
          "candidate 1: 1HGCM566&5 2005 Accord LX, effective always (blank), in effect on the "
          "date, choice row 1",
          "candidate 2: 1HGCM566&5 2005 Accord EX, effective always (blank), in effect on the "
          "date, choice row 2",
          "candidate 3: 1HGCM566&5 2005 Accord EX-L, effective always (blank), in effect on the "
          "date, choice row 3",
          "taken: none, several candidates in effect under different model names: a choice"}},
        {kUnknownVin,
         "2024-01-15",
         1,
         {"taken: none, no VIN pattern matches the VIN under any mask"}},
        {"1C3LA36A",
         "2024-01-15",
         1,
         {"taken: none, the VIN was refused; the engine was not asked"}},
    };
    for (const auto& c : cases) {
        const TRun plain = Run({c.vin, "--date", c.date});
        const TRun run = Run({c.vin, "--date", c.date, "--explain"});
        EXPECT_EQ(run.status, c.status) << c.vin << " " << c.date;
        EXPECT_EQ(run.status, plain.status) << c.vin;
        EXPECT_EQ(run.out, plain.out) << c.vin;
        std::vector<std::string> expected;
        for (const std::string& line : c.lines) expected.push_back(kPrefix + line);
        std::vector<std::string> told;
        for (const std::string& line : SplitLines(run.err))
            if (line.rfind(kPrefix, 0) == 0) told.push_back(line);
        EXPECT_EQ(told, expected) << c.vin << " " << c.date << "\n" << run.err;
    }

    // JSON: the same as an "explain" object after the hints, only when asked;
    // candidates indexed from 0.
    const TRun json = Run({"4T1BE32K16U123456", "--date", "2006-07-01", "--json", "--explain"});
    EXPECT_EQ(json.status, 0);
    const std::string tail =
        "\"explain\":{\"pattern\":\"4T1BE32K&6\",\"maskPosition\":0,\"candidates\":[{"
        "\"pattern\":\"4T1BE32K&6\",\"model\":\"Camry\",\"modelYear\":2006,\"effective\":"
        "\"2006-09\",\"inEffect\":false},{\"pattern\":\"4T1BE32K&6\",\"model\":\"Camry\","
        "\"modelYear\":2006,\"effective\":\"2006-03\",\"inEffect\":true,\"row\":0}],\"taken\":1,"
        "\"reason\":\"first_in_effect\",\"why\":\"" +
        kFirst + "\"}}\n";
    ASSERT_GE(json.out.size(), tail.size()) << json.out;
    EXPECT_EQ(json.out.substr(json.out.size() - tail.size()), tail) << json.out;
    EXPECT_EQ(json.err.find(kPrefix), std::string::npos) << json.err;
    // Every line of a JSON batch explains itself; nobody is taken from a choice.
    m_folder.Write("explain.txt", std::string(kSeveralVin) + ",2024-01-15\n" + kUnknownVin + "\n");
    const TRun batch = Run({"--batch", m_folder.Path() + "explain.txt", "--json", "--explain"});
    const auto lines = SplitLines(batch.out);
    ASSERT_EQ(lines.size(), 2u) << batch.out;
    EXPECT_NE(lines[0].find("\"taken\":null,\"reason\":\"choice\""), std::string::npos) << lines[0];
    EXPECT_NE(
        lines[1].find("\"explain\":{\"candidates\":[],\"taken\":null,\"reason\":\"no_pattern\""),
        std::string::npos)
        << lines[1];
}

// --hints: what the VIN says of itself where it disagrees, one line on
// stderr, or a last cell of a batch line; the answer stays as it is.
TEST_F(YarvelLookupTest, HintsWhereTheVinDisagrees) {
    const struct {
        const char* vin;
        const char* hint;  // empty: none
    } cases[] = {
        {"1C3LA36A46N123456", ""},  // its check digit and year hold
        {kUnambiguousVin, "check digit 1, expected 4"},
        // Found through the last mask (position 7), which lets a letter at 7
        // move the year code into the later cycle.
        {"JHMES9A603S123456", "position 10 codes model year 2033, the vehicle found is of 2003"},
        {"JHMES9A643S123456",
         "check digit 4, expected 0; position 10 codes model year 2033, the vehicle found is of "
         "2003"},
        {kUnknownVin, "check digit 0, expected 6"},  // nothing found: no year to differ from
        {"1C3LA36A", ""},
    };
    std::string batch;
    for (const auto& c : cases) {
        const TRun plain = Run({c.vin, "--date", "2024-01-15"});
        const TRun run = Run({c.vin, "--date", "2024-01-15", "--hints"});
        EXPECT_EQ(run.status, plain.status) << c.vin;
        EXPECT_EQ(run.out, plain.out) << c.vin;
        const std::string hint =
            *c.hint ? std::string("yarvel-lookup: hint: ") + c.hint + "\n" : "";
        EXPECT_EQ(run.err, plain.err + hint) << c.vin;
        batch += std::string(c.vin) + ",2024-01-15\n";
    }
    m_folder.Write("hints.txt", batch);
    const auto plain = SplitLines(Run({"--batch", m_folder.Path() + "hints.txt"}).out);
    const auto hinted = SplitLines(Run({"--batch", m_folder.Path() + "hints.txt", "--hints"}).out);
    ASSERT_EQ(plain.size(), std::size(cases));
    ASSERT_EQ(hinted.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string cell = *cases[i].hint ? std::string("\thints: ") + cases[i].hint : "";
        EXPECT_EQ(hinted[i], plain[i] + cell);
    }
}

TEST_F(YarvelLookupTest, UnknownAndTooShortVins) {
    const TRun unknown = Run({kUnknownVin, "--date", "2024-01-15"});
    EXPECT_EQ(unknown.status, 1) << unknown.err;
    EXPECT_EQ(unknown.out,
              std::string("No vehicle found for VIN ") + kUnknownVin + " on 1/15/2024\n");

    const TRun shortVin = Run({"1C3LA36A", "--json"});
    EXPECT_EQ(shortVin.status, 1);
    EXPECT_NE(shortVin.out.find("\"result\":\"invalid\""), std::string::npos);
    EXPECT_NE(shortVin.out.find("\"message\":\"VIN must be at least 9 characters in order for a "
                                "lookup to occur\""),
              std::string::npos)
        << shortVin.out;
}

// One changed byte of a sample table.
void SetByte(TempFolder& folder, const std::string& file, size_t offset, char value) {
    std::string bytes = folder.Read(file);
    ASSERT_LT(offset, bytes.size()) << file;
    bytes[offset] = value;
    folder.Write(file, bytes);
}

// Where a master table's records lie in its bytes.
struct TMasterBytes {
    explicit TMasterBytes(const std::string& table)
        : bytes(table),
          headerLength(uint8_t(table[8]) | uint8_t(table[9]) << 8),
          recordLength(uint8_t(table[10]) | uint8_t(table[11]) << 8) {}
    // The offset of the first record whose VIN pattern is `pattern`; past
    // the records when there is none.
    size_t FirstOf(const std::string& pattern) const {
        size_t at = headerLength;
        while (at + recordLength <= bytes.size() && bytes.compare(at + 1, 10, pattern) != 0)
            at += recordLength;
        return at;
    }
    const std::string& bytes;
    size_t headerLength;
    size_t recordLength;
};

// Damaged tables are an error with the error status, never "No vehicle
// found" nor another answer, and the engine's report of it is printed once,
// however many of the lookup's steps meet the damage.
TEST_F(YarvelLookupTest, DamagedTablesAreOneError) {
    const std::vector<std::string> several = {kSeveralVin, "--date", "7/1/2006"};
    struct TDamage {
        const char* name;
        void (*damage)(TempFolder& folder);
        std::vector<std::string> args;
        const char* report;
    };
    const TDamage damages[] = {
        {"candidate's deletion mark",
         [](TempFolder& folder) {
             std::string table = folder.Read("data/Yarvel.dbf");
             const TMasterBytes master(table);
             const size_t at = master.FirstOf("1HGCM566&5");
             ASSERT_LT(at + master.recordLength, table.size())
                 << "the sample holds the VIN's candidates";
             table[at] = 'X';  // a deletion mark neither " " nor "*"
             folder.Write("data/Yarvel.dbf", table);
         },
         several, "Codebase Error Code = -80"},
        // Records moved without their index (the header, and so the
        // pairing stamp, unchanged): the VIN's entry leads to a record that
        // does not hold its key.
        {"candidate moved under its index",
         [](TempFolder& folder) {
             std::string table = folder.Read("data/Yarvel.dbf");
             const TMasterBytes master(table);
             const size_t at = master.FirstOf("1HGCM566&5");
             ASSERT_LT(at + master.recordLength, table.size())
                 << "the sample holds the VIN's candidates";
             // With the table's last record, which no tag puts first.
             const size_t count = (table.size() - master.headerLength) / master.recordLength;
             std::swap_ranges(
                 table.begin() + static_cast<std::ptrdiff_t>(at),
                 table.begin() + static_cast<std::ptrdiff_t>(at + master.recordLength),
                 table.begin() + static_cast<std::ptrdiff_t>(master.headerLength +
                                                             (count - 1) * master.recordLength));
             folder.Write("data/Yarvel.dbf", table);
         },
         several, "Codebase Error Code = -93"},
        // Met by one candidate's translation only: the others would still
        // make a choice, and one of them would have been taken.
        {"translation record's deletion mark",
         [](TempFolder& folder) { SetByte(folder, "data/VinTrans.dbf", 4226, 'A'); }, several,
         "Error seeking in table VinTrans.dbf"},
        // The list of makes is a walk of the whole table: the damaged record
        // must not end it as if the table had ended. The ninth record (of
        // 35 bytes after a header of 360): the first is read at start.
        {"make record's deletion mark",
         [](TempFolder& folder) { SetByte(folder, "data/AutoMake.dbf", 360 + 8 * 35, '\0'); },
         {"--year", "2005", "--make", "Honda", "--model", "Accord"},
         "Error reading field Abbr in table AutoMake.dbf"},
    };
    const std::string data = m_folder.Path() + "data";
    for (const TDamage& d : damages) {
        SCOPED_TRACE(d.name);
        std::filesystem::remove_all(data);
        std::filesystem::copy(SAMPLE_DATA_DIR, data);
        d.damage(m_folder);

        std::vector<std::string> args = {"--data", data};
        args.insert(args.end(), d.args.begin(), d.args.end());
        const TRun run = Run(args);
        EXPECT_EQ(run.status, 3) << run.out;
        EXPECT_EQ(run.out, "");
        auto count = [&](const std::string& text) {
            int n = 0;
            for (size_t at = 0; (at = run.err.find(text, at)) != std::string::npos; ++at) ++n;
            return n;
        };
        EXPECT_EQ(count(d.report), 1) << run.err;
        EXPECT_EQ(count("yarvel-lookup: the engine reported an error"), 1) << run.err;
    }
}

TEST_F(YarvelLookupTest, YearMakeAndModel) {
    // One sub-model: its data, under its VIN pattern, as the program stores it.
    const TRun one = Run({"--year", "2006", "--make", "chrysler", "--model", "300"});
    EXPECT_EQ(one.status, 0) << one.out << one.err;
    EXPECT_NE(one.out.find("\nModelYear=2006\nMake=Chrysler\nModel=300\n"), std::string::npos);
    EXPECT_NE(one.out.find("\nVIN=1C3LA36A&6\n"), std::string::npos) << one.out;

    // The make may be given by its abbreviation; four descriptions under three patterns.
    const TRun several = Run({"--year=2005", "--make=HOND", "--model=Accord"});
    EXPECT_EQ(several.status, 2) << several.out << several.err;
    const auto lines = SplitLines(several.out);
    ASSERT_EQ(lines.size(), 5u) << several.out;
    EXPECT_EQ(lines[0], "ISO: 2005 HOND ACCORD Choices");
    EXPECT_EQ(lines[1].substr(lines[1].rfind('\t')), "\tVIN");
    EXPECT_EQ(lines[2].substr(lines[2].rfind('\t')), "\t1HGCM726&5");
    EXPECT_EQ(lines[4].substr(lines[4].rfind('\t')), "\tJHMCN364&5");

    const TRun noModel = Run({"--year", "2005", "--make", "Honda", "--model", "Zephyr"});
    EXPECT_EQ(noModel.status, 1);
    EXPECT_EQ(noModel.out.rfind("No model Zephyr of Honda in 2005; the models are: ", 0), 0u)
        << noModel.out;
}

TEST_F(YarvelLookupTest, JsonEscapesAndConvertsToUtf8) {
    const TRun run =
        Run({"--json", "--year", "2005", "--make", "Ho\"n\\da\t\xC3\xA9", "--model", "x"});
    EXPECT_EQ(run.status, 1);
    // é goes to Windows-1252 for the engine and back to UTF-8 for the output.
    EXPECT_NE(run.out.find("\"make\":\"Ho\\\"n\\\\da\\t\xC3\xA9\""), std::string::npos) << run.out;
}

TEST_F(YarvelLookupTest, BatchPrintsOneLinePerVin) {
    m_folder.Write("vins.txt", std::string(kUnambiguousVin) + "\r\n\r\n# comment\r\n" +
                                   kUnknownVin + ", 1/15/2024\n" + kUnambiguousVin +
                                   "\t13/45/2024\nABC\n");
    const TRun run = Run({"--batch", m_folder.Path() + "vins.txt"});
    EXPECT_EQ(run.status, 3) << run.err;  // the line with a bad date
    const auto lines = SplitLines(run.out);
    ASSERT_EQ(lines.size(), 4u) << run.out;
    EXPECT_EQ(lines[0].rfind(std::string(kUnambiguousVin) + "\t", 0), 0u);
    EXPECT_NE(lines[0].find("\tfound\tModelYear=2006\tMake=Chrysler\t"), std::string::npos);
    EXPECT_EQ(lines[1], std::string(kUnknownVin) +
                            "\t1/15/2024\tnot_found\tNo vehicle found for VIN " + kUnknownVin +
                            " on 1/15/2024");
    EXPECT_EQ(lines[2],
              std::string(kUnambiguousVin) + "\t13/45/2024\terror\tnot a date: 13/45/2024");
    EXPECT_NE(lines[3].find("\tinvalid\tVIN must be at least"), std::string::npos);

    // Not found is an answer, not an error.
    m_folder.Write("good.txt", std::string(kUnambiguousVin) + "\n" + kUnknownVin + "\n");
    const TRun good = Run({"--batch", m_folder.Path() + "good.txt"});
    EXPECT_EQ(good.status, 0);
    EXPECT_EQ(SplitLines(good.out).size(), 2u);

    const TRun json = Run({"--batch", m_folder.Path() + "vins.txt", "--json"});
    const auto jsonLines = SplitLines(json.out);
    ASSERT_EQ(jsonLines.size(), 4u);
    for (const auto& l : jsonLines) EXPECT_EQ(l.rfind("{\"result\":", 0), 0u) << l;
    // A date that cannot be read is shown as given, not as today's.
    EXPECT_NE(jsonLines[2].find("\"date\":\"13/45/2024\"},\"message\":\"not a date: 13/45/2024\""),
              std::string::npos)
        << jsonLines[2];
}

TEST_F(YarvelLookupTest, BatchFromAWindowsEditor) {
    // A byte-order mark, CRLF line ends, a lower-case VIN, several descriptions.
    // A NUL inside a line must not cut its output line.
    m_folder.Write("windows.txt", std::string("\xEF\xBB\xBF") + "1c3la36a16n123456\r\n" +
                                      kSeveralVin + ",2024-01-15\r\n" +
                                      std::string("1C3LA\0"
                                                  "36A16N123456,2024-01-15\r\n",
                                                  29));
    const TRun run = Run({"--batch", m_folder.Path() + "windows.txt"});
    EXPECT_EQ(run.status, 0) << run.err;
    const auto lines = SplitLines(run.out);
    ASSERT_EQ(lines.size(), 3u) << run.out;
    EXPECT_EQ(lines[2].rfind("1C3LA 36A16N123456\t2024-01-15\t", 0), 0u) << lines[2];
    EXPECT_EQ(lines[0].rfind(std::string(kUnambiguousVin) + "\t", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("\tfound\tModelYear=2006\t"), std::string::npos) << lines[0];
    // The several line names the columns in which the descriptions differ.
    EXPECT_EQ(lines[1], std::string(kSeveralVin) +
                            "\t2024-01-15\tseveral\t3 descriptions differing in Model Name, "
                            "Model/Series, Transmission, Symbol: Accord LX, LX, 5-Speed Automatic, "
                            "12 | Accord EX, EX, 5-Speed Manual, 13 | Accord EX-L, EX-L, 5-Speed "
                            "Automatic, 14");
}

// --date dates the lines that give none; --jobs splits the batch over
// processes and keeps the output in input order, statuses combined.
TEST_F(YarvelLookupTest, BatchOverSeveralProcessesKeepsTheOrder) {
    const std::vector<std::string> kinds = {
        std::string(kUnambiguousVin), std::string(kSeveralVin) + ",2024-01-15",
        std::string(kUnknownVin) + "\t1/15/2024", "ABC", std::string(kSharedNameVin)};
    std::string file;
    for (int i = 0; i < 400; ++i) file += kinds[(i * 7) % kinds.size()] + "\n";
    m_folder.Write("many.txt", file);
    const std::string path = m_folder.Path() + "many.txt";

    const TRun one = Run({"--batch", path, "--date", "2006-07-01", "--jobs", "1"});
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.err, "");  // no progress line where stderr is no terminal
    const auto lines = SplitLines(one.out);
    ASSERT_EQ(lines.size(), 400u);
    EXPECT_EQ(lines[0].rfind(std::string(kUnambiguousVin) + "\t2006-07-01\tfound\t", 0), 0u)
        << lines[0];
    EXPECT_NE(lines[0].find("\tEffective=7/1/2006\t"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1].rfind(std::string(kUnknownVin) + "\t1/15/2024\tnot_found\t", 0), 0u);
    EXPECT_EQ(lines[2].rfind(std::string(kSharedNameVin) + "\t2006-07-01\tfound\t", 0), 0u);

    for (const char* jobs : {"2", "3"}) {
        const TRun many = Run({"--batch", path, "--date", "2006-07-01", "--jobs", jobs});
        EXPECT_EQ(many.status, 0) << jobs << many.err;
        EXPECT_EQ(many.out, one.out) << jobs;
    }
    // An error on any worker's share is the batch's status.
    m_folder.Write("bad.txt", file + std::string(kUnambiguousVin) + ",13/45/2024\n");
    const TRun bad = Run({"--batch", m_folder.Path() + "bad.txt", "--jobs", "3", "--json"});
    EXPECT_EQ(bad.status, 3);
    const auto jsonLines = SplitLines(bad.out);
    ASSERT_EQ(jsonLines.size(), 401u);
    EXPECT_NE(jsonLines.back().find("not a date: 13/45/2024"), std::string::npos);
}

// Control characters of the input never reach text output.
TEST_F(YarvelLookupTest, TextOutputCarriesNoControlCharacters) {
    m_folder.Write("garbage.txt", std::string("1C3LA\x1B[2J36A16N\x0B\x0C") + "123456\n" +
                                      "AB\x1B" + "CDEFGHIJKL,2024-01-15\n" + kUnknownVin +
                                      ",1/15/2024\x1B\n");
    const TRun batch = Run({"--batch", m_folder.Path() + "garbage.txt"});
    ASSERT_EQ(SplitLines(batch.out).size(), 3u) << batch.out;
    // A message that repeats what was given.
    const TRun single = Run({"--year", "2005", "--make", "Ho\x1B[31mnda", "--model", "x"});
    EXPECT_EQ(single.status, 1);
    EXPECT_EQ(single.out.rfind("No make Ho [31mnda; the makes are: ", 0), 0u) << single.out;
    for (const TRun* run : {&batch, &single}) {
        for (const char c : run->out)
            EXPECT_TRUE(c == '\t' || c == '\n' || static_cast<unsigned char>(c) >= 0x20)
                << int(c) << " in " << run->out;
        EXPECT_EQ(run->out.find('\x7F'), std::string::npos);
    }
}

// The lists the window's make and model boxes offer.
TEST_F(YarvelLookupTest, MakesAndModelsLists) {
    const TRun makes = Run({"--list-makes"});
    EXPECT_EQ(makes.status, 0) << makes.err;
    const auto all = SplitLines(makes.out);
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), [](std::string a, std::string b) {
        for (auto* t : {&a, &b})
            for (char& c : *t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return a < b;
    })) << makes.out;
    EXPECT_NE(std::find(all.begin(), all.end(), "Honda"), all.end()) << makes.out;

    const TRun of2005 = Run({"--list-makes", "--year", "2005"});
    // Only the makes with a 2005 model.
    const auto some = SplitLines(of2005.out);
    EXPECT_NE(std::find(some.begin(), some.end(), "Honda"), some.end()) << of2005.out;
    EXPECT_LT(some.size(), all.size()) << of2005.out;
    EXPECT_TRUE(std::includes(all.begin(), all.end(), some.begin(), some.end(),
                              [](const std::string& a, const std::string& b) {
                                  return std::lexicographical_compare(
                                      a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
                                          return std::tolower(static_cast<unsigned char>(x)) <
                                                 std::tolower(static_cast<unsigned char>(y));
                                      });
                              }));

    const TRun models = Run({"--list-models", "--year", "2005", "--make", "hond", "--json"});
    EXPECT_EQ(models.status, 0) << models.err;
    EXPECT_EQ(models.out,
              "{\"result\":\"list\",\"query\":{\"year\":\"2005\",\"make\":\"hond\"},\"models\":["
              "\"Accord\",\"Accord EX\",\"Accord EX-L\",\"Accord LX\",\"CR-V\",\"Odyssey\"]}\n");
    const TRun noMake = Run({"--list-models", "--year", "2005", "--make", "Zephyr"});
    EXPECT_EQ(noMake.status, 1);
    EXPECT_EQ(noMake.out.rfind("No make Zephyr; the makes are: Acura, ", 0), 0u) << noMake.out;
}

TEST_F(YarvelLookupTest, LowerCaseVinIsUpperCased) {
    const TRun run = Run({"1c3la36a16n123456", "--date", "1/15/2024"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find(std::string("\nVIN=") + kUnambiguousVin + "\n"), std::string::npos)
        << run.out;
    const TRun json = Run({"--json", "1c3la36a16n123456"});
    EXPECT_NE(json.out.find(std::string("\"vin\":\"") + kUnambiguousVin + "\""), std::string::npos)
        << json.out;
}

TEST_F(YarvelLookupTest, DataFolderGivenOnTheCommandLine) {
    // The tool's private Windows directory goes to $TMPDIR; watch it there.
    const std::string tmp = m_folder.Path() + "tmp/";
    std::filesystem::create_directories(tmp);
    const char* oldTmp = std::getenv("TMPDIR");
    const std::string savedTmp = oldTmp ? oldTmp : "";
    setenv("TMPDIR", tmp.c_str(), 1);

    // Folders of earlier runs: one killed (its process is gone), one running.
    const int gone = RunProgram({"true"}).pid;
    const std::string killed = tmp + "yarvel-lookup." + std::to_string(gone) + ".AbC123";
    const std::string running = tmp + "yarvel-lookup." + std::to_string(getpid()) + ".XyZ789";
    std::filesystem::create_directories(killed);
    std::filesystem::create_directories(running);
    m_folder.Write("tmp/yarvel-lookup." + std::to_string(gone) + ".AbC123/Pollark.Ini", "");

    // A copy of the sample tables elsewhere is found through the generated host ini.
    std::filesystem::copy(SAMPLE_DATA_DIR, m_folder.Path() + "my data");
    const TRun run = Run({"--data", m_folder.Path() + "my data", kUnambiguousVin});
    // A folder without tables: the engine does not start, which is an error, not "not found".
    std::filesystem::create_directories(m_folder.Path() + "empty");
    const TRun empty = Run({"--data", m_folder.Path() + "empty", kUnambiguousVin});
    const TRun emptyJsonRun = Run({"--json", "--data", m_folder.Path() + "empty", kUnambiguousVin});

    if (oldTmp)
        setenv("TMPDIR", savedTmp.c_str(), 1);
    else
        unsetenv("TMPDIR");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\nMake=Chrysler\n"), std::string::npos);
    const TRun& emptyJson = emptyJsonRun;
    EXPECT_EQ(empty.status, 3);
    // Reported once, with the engine's own reason, on one line.
    EXPECT_EQ(empty.err.rfind("yarvel-lookup: the engine did not start: ", 0), 0u) << empty.err;
    EXPECT_NE(empty.err.find("Yarvel.dbf"), std::string::npos) << empty.err;
    EXPECT_EQ(SplitLines(empty.err).size(), 1u) << empty.err;
    EXPECT_EQ(emptyJson.status, 3);
    EXPECT_EQ(
        emptyJson.out.rfind("{\"result\":\"error\",\"message\":\"the engine did not start: ", 0),
        0u)
        << emptyJson.out;
    EXPECT_FALSE(std::filesystem::exists(killed)) << "the killed run's folder is removed";
    EXPECT_TRUE(std::filesystem::exists(running)) << "a running one's folder is kept";
    std::filesystem::remove(running);
    EXPECT_TRUE(std::filesystem::is_empty(tmp)) << "temporary Windows directory left behind";
}

TEST_F(YarvelLookupTest, StrangeCommandLinesGetTheUsageAndTheErrorStatus) {
    struct {
        std::vector<std::string> args;
        bool json;            // asked for JSON: the error is also the one object on stdout
        const char* message;  // the first line on stderr, after "yarvel-lookup: "
    } const cases[] = {
        {{}, false, "give a VIN, --year/--make/--model, --batch, --list-makes or --list-models"},
        {{"--bogus"}, false, "unknown option --bogus"},
        {{"--year", "2005", "--make", "Honda"}, false, "--year, --make and --model go together"},
        {{"--year", "two", "--make", "Honda", "--model", "Accord"},
         false,
         "the year must be a number: two"},
        {{kUnambiguousVin, "--batch", "x"},
         false,
         "give only one of a VIN, --year/--make/--model, --batch, --list-makes and "
         "--list-models"},
        {{kUnambiguousVin, kUnknownVin}, false, "only one VIN can be given: 1FAKE00000A000000"},
        {{kUnambiguousVin, "--date"}, false, "option --date needs a value"},
        {{kUnambiguousVin, "--date", "tomorrow"}, false, "not a date: tomorrow"},
        {{"   "}, false, "the VIN is empty"},
        {{kUnambiguousVin, "--json=yes"}, true, "option --json takes no value"},
        {{"--json", "--bogus"}, true, "unknown option --bogus"},
        {{"--json", kUnambiguousVin, "--date", "tomorrow"}, true, "not a date: tomorrow"},
        {{kUnambiguousVin, "--jobs", "2"}, false, "--jobs applies to --batch"},
        {{"--batch", "x", "--jobs", "0"}, false, "--jobs: Value 0 not in range 1 to 1024"},
        {{"--list-models", "--year", "2005"},
         false,
         "--list-models needs --year and --make, and no --model"},
        {{"--list-makes", "--make", "Honda"}, false, "--list-makes takes only --year"},
        {{"--year", "2005", "--make", "Honda", "--model", "Accord", "--explain"},
         false,
         "--explain applies to a VIN lookup (with --batch, to --json)"},
        {{"--year", "2005", "--make", "Honda", "--model", "Accord", "--hints"},
         false,
         "--hints applies to a VIN lookup or --batch"},
        {{"--batch", "x", "--explain"},
         false,
         "--explain applies to a VIN lookup (with --batch, to --json)"},
    };
    for (const auto& c : cases) {
        const TRun run = Run(c.args);
        const std::string name = c.args.empty() ? "(none)" : c.args.back();
        EXPECT_EQ(run.status, 3) << name;
        EXPECT_EQ(
            run.err.rfind(std::string("yarvel-lookup: ") + c.message + "\nUsage: yarvel-lookup", 0),
            0u)
            << run.err;
        if (c.json) {
            EXPECT_EQ(run.out.rfind("{\"result\":\"error\",\"usage\":true,\"message\":\"", 0), 0u)
                << run.out;
            EXPECT_EQ(SplitLines(run.out).size(), 1u) << run.out;
        } else {
            EXPECT_EQ(run.out, "") << name;
        }
    }
    const TRun missing = Run({"--batch", m_folder.Path() + "absent.txt"});
    EXPECT_EQ(missing.status, 3);
    EXPECT_EQ(missing.err, "yarvel-lookup: cannot read " + m_folder.Path() + "absent.txt\n");
    const TRun missingJson = Run({"--json", "--batch", m_folder.Path() + "absent.txt"});
    EXPECT_EQ(missingJson.out, "{\"result\":\"error\",\"message\":\"cannot read " +
                                   m_folder.Path() + "absent.txt\"}\n");
    const TRun noData = Run({"--data", m_folder.Path() + "absent", kUnambiguousVin});
    EXPECT_EQ(noData.status, 3);

    const TRun help = Run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Exit status:"), std::string::npos);
    // Every option with the name of its value, its description beside it.
    for (const char* option : {"\n  --date DATE    lookup date", "\n  --data DIR     use the",
                               "\n  --year YEAR    look up", "\n  --batch FILE   one VIN",
                               "\n  --json         print JSON", "\n  -h, --help     print this"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option << "\n" << help.out;
    EXPECT_EQ(Run({"--version"}).out, "yarvel-lookup 1.0.0.0\n");
}

}  // namespace
