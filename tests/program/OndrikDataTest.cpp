/*
 * Tests the writing of the vehicle properties file as CRLF lines under a [VehicleProperties]
 * section, byte for byte, including which keys depend on the model year and how control characters
 * in values become blanks. The file is replaced through a temporary that is created, written,
 * synced and renamed, and the tests inject a failure at each step through SetFileFaultHandler,
 * which returns an error number for the chosen step and 0 elsewhere. Further cases cover clearing
 * the previous run's output, removing stale temporaries, the output folder lock and the program
 * ini keys. The fixture pins the short date format and removes any fault handler when each test
 * ends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <thread>

#include "DateUtils.h"
#include "OndrikData.h"
#include "VehDets.h"
#include "platform/Files.h"
#include "platform/Profile.h"
#include "platform/Services.h"
#include "platform/TempFolder.h"

namespace {

using platform::testing::TempFolder;

class OndrikDataTest : public ::testing::Test {
protected:
    OndrikDataTest() {
        // Pins the date format so the Effective line reads 1/15/2024 whatever the host's locale;
        // the previous handler is kept to restore in the destructor.
        m_previousFormat = platform::SetShortDateFormatHandler([] { return "M/d/yyyy"; });
        // Fields Fill2005 leaves alone stay empty or zero, which gives the blank lines such as
        // ModelInfo= in the expected file.
        ClearVinRecord(*m_record);
    }
    ~OndrikDataTest() override {
        platform::SetShortDateFormatHandler(m_previousFormat);
        platform::SetFileFaultHandler({});
    }

    // A 2005 vehicle with two anti-theft devices and several empty texts.
    void Fill2005() {
        TVinRecord& r = *m_record;
        r.ModelYear = 2005;
        // The trailing blank is dropped in the file (Make=Honda), while the VIN's trailing blank
        // is kept (VIN=1HGCM82633A004352 followed by a blank).
        r.Make = ReplaceRecordText(r.Make, "Honda ");
        r.Model = ReplaceRecordText(r.Model, "Accord");
        r.VehicleClass = ReplaceRecordText(r.VehicleClass, "Standard");
        r.VIN = ReplaceRecordText(r.VIN, "1HGCM82633A004352 ");
        r.Symbol = 12;
        r.Performance = YV_PERF_INTERMEDIATE;
        // Two bits set, so the file carries two AntiTheftDevice lines, Alarm then Passive
        // Disabling.
        r.AntiTheftDevices = YV_BIT(YV_THEFT_ALARM) | YV_BIT(YV_THEFT_PASSIVE_DISABLING);
        r.PassiveRestraints = YV_BIT(YV_RESTRAINT_DRIVER);
        r.AntiLockBrakes = YV_EQUIP_STANDARD;
        r.Cylinders = 4;
        r.SpecialEngineType = YV_ENGINE_NONE;
        r.Body = ReplaceRecordText(r.Body, "4D SED");
        r.EngineInfo = ReplaceRecordText(r.EngineInfo, "2.4L");
        r.DaytimeRunningLamps = YV_EQUIP_NOT_AVAILABLE;
        r.NonVSRSymbol = 11;
        // The 0.6 of a day is a time of day; only the date is written.
        r.EffectiveDate = *EncodeDate(2024, 1, 15) + 0.6;
        r.CompSymbol = 14;
        r.CollSymbol = 15;
        r.PriceSymbol = 16;
    }

    TempFolder m_folder;
    TVinRecordPtr m_record = NewVinRecord();
    platform::DateFormatHandler m_previousFormat;
};

TEST_F(OndrikDataTest, FileForA2005VehicleByteForByte) {
    Fill2005();
    // The file name is read back below as Data/Ondrik.dat.
    const std::string file = m_folder.Path() + "Data/" + kOutputDataFileName;
    // The Data folder is made first, because saving into a missing folder is an error.
    std::filesystem::create_directories(m_folder.Path() + "Data");
    SaveVehicleProperties(*m_record, file);
    EXPECT_EQ(m_folder.Read("Data/Ondrik.dat"),
              "[VehicleProperties]\r\n"
              "ModelYear=2005\r\n"
              "Make=Honda\r\n"
              "Model=Accord\r\n"
              "VehicleClass=Standard\r\n"
              "VIN=1HGCM82633A004352 \r\n"
              "Symbol=12\r\n"
              "Performance=Intermediate\r\n"
              "AntiTheftDevice=Alarm\r\n"
              "AntiTheftDevice=Passive Disabling\r\n"
              "PassiveRestraint=Driver\r\n"
              "HighTheft=No or not indicated\r\n"
              "ABS=Standard\r\n"
              "Cylinders=4\r\n"
              "SpecialEngineType=None\r\n"
              "Body=4D SED\r\n"
              "FWD=No or not indicated\r\n"
              "ModelInfo=\r\n"
              "BodyInfo=\r\n"
              "EngineInfo=2.4L\r\n"
              "RestraintInfo=\r\n"
              "TransmissionInfo=\r\n"
              "OtherInfo=\r\n"
              "DaytimeRunningLamps=Not Available\r\n"
              "NonVSRSymbol=11\r\n"
              "StateExceptions=\r\n"
              "Effective=1/15/2024\r\n"
              "Comp_Symbol=14\r\n"
              "Coll_Symbol=15\r\n"
              "Price_Symbol=16\r\n");
}

// With model year 2012, CompSymbol and CollisionSymbol follow the VIN directly, and Symbol, the
// device lines and Effective are expected to be absent.
TEST_F(OndrikDataTest, OriginalSymbol2012VehicleWithoutDevices) {
    Fill2005();
    m_record->ModelYear = 2012;
    m_record->AntiTheftDevices = 0;
    m_record->PassiveRestraints = 0;
    m_record->EffectiveDate = *ParseDateText("01/01/1950", "M/d/yyyy");
    const std::string text = VehiclePropertiesText(*m_record);
    EXPECT_NE(text.find("VIN=1HGCM82633A004352 \r\nCompSymbol=14\r\nCollisionSymbol=15\r\n"
                        "Performance=Intermediate\r\nHighTheft="),
              std::string::npos)
        << text;
    // "\nSymbol=" carries its newline so it cannot match inside NonVSRSymbol= or Comp_Symbol=.
    for (const char* absent : {"\nSymbol=", "AntiTheftDevice", "PassiveRestraint", "Effective"})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;
    // Comp_Symbol is still written at its place after StateExceptions.
    EXPECT_NE(text.find("StateExceptions=\r\nComp_Symbol=14\r\n"), std::string::npos);
}

// No value can add a line: control characters, in a VIN as the host passed
// it or in a master field, are written as blanks.
TEST_F(OndrikDataTest, ControlCharactersInValuesAreWrittenAsBlanks) {
    Fill2005();
    const std::string clean = VehiclePropertiesText(*m_record);
    // Each control character becomes one blank: the CR and LF give two blanks, the lone LF one,
    // and the DEL one, yielding "1FTTF18A55A123456  Symbol=1 X ".
    m_record->VIN = ReplaceRecordText(m_record->VIN, "1FTTF18A55A123456\r\nSymbol=1\nX\x7F");
    // Built with an explicit length of 8 because a plain literal would end at the embedded NUL.
    m_record->Body = ReplaceRecordText(m_record->Body, std::string("4D\0SED\t", 8));
    const std::string text = VehiclePropertiesText(*m_record);
    EXPECT_NE(text.find("\r\nVIN=1FTTF18A55A123456  Symbol=1 X \r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\nBody=4D SED\r\n"), std::string::npos) << text;
    auto lines = [](const std::string& t) { return std::count(t.begin(), t.end(), '\n'); };
    // The same count of LF and of CR as the clean text means no line was added and every line
    // still ends in CRLF.
    EXPECT_EQ(lines(text), lines(clean));
    EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), lines(clean));
    EXPECT_EQ(text.find("\nSymbol=1\r"), std::string::npos);
}

TEST_F(OndrikDataTest, ReplacesTheOldFileWhole) {
    Fill2005();
    // The old 10000-byte file is longer than the new text, so a leftover tail would show in the
    // comparison.
    const std::string file = m_folder.Write("Ondrik.dat", std::string(10000, 'x'));
    SaveVehicleProperties(*m_record, file);
    EXPECT_EQ(m_folder.Read("Ondrik.dat"), VehiclePropertiesText(*m_record));
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(m_folder.Path()))
        ++files;
    EXPECT_EQ(files, 2u);  // Ondrik.dat and the Windows folder: no temporary file left behind
}

TEST_F(OndrikDataTest, FailedWriteRaisesAndKeepsTheOldFile) {
    Fill2005();
    const std::string file = m_folder.Write("Ondrik.dat", "[VehicleProperties]\r\nold\r\n");
    // Each step of the replacement fails in turn, and every time the save must throw and the old
    // file must remain untouched.
    for (const auto step : {platform::FileStep::CreateTemp, platform::FileStep::Write,
                            platform::FileStep::Sync, platform::FileStep::Rename}) {
        platform::SetFileFaultHandler(
            [step](platform::FileStep s, const std::string&) { return s == step ? 28 : 0; });
        try {
            SaveVehicleProperties(*m_record, file);
            ADD_FAILURE() << "no error at step " << static_cast<int>(step);
        } catch (const EOndrikData& e) {
            // The message begins with "Cannot create file" and the path, whichever step failed.
            EXPECT_EQ(e.Message().rfind("Cannot create file " + file, 0), 0u) << e.Message();
        }
        EXPECT_EQ(m_folder.Read("Ondrik.dat"), "[VehicleProperties]\r\nold\r\n");
    }
}

TEST_F(OndrikDataTest, MissingFolderIsAnErrorAndStaysMissing) {
    const std::string folder = m_folder.Path() + "NoData/";
    // A missing folder makes the save throw, and the save does not create the folder.
    EXPECT_THROW(SaveVehicleProperties(*m_record, folder + "Ondrik.dat"), EOndrikData);
    EXPECT_FALSE(platform::DirectoryExists(folder));
}

// The previous run's file never survives to be read as this run's: removed,
// else emptied, else an error that names it (and the run looks nothing up).
TEST_F(OndrikDataTest, PreviousOutputFileIsRemovedOrEmptied) {
    struct TCase {
        const char* name;
        std::vector<platform::FileStep> failing;
        bool exists;
        const char* left;  // the file's bytes afterwards
        bool error;
    };
    const std::string old = "[VehicleProperties]\r\nSymbol=12\r\n";
    const TCase cases[] = {
        {"Removed", {}, false, "", false},
        {"CannotBeRemovedIsEmptied", {platform::FileStep::Delete}, true, "", false},
        {"NeitherIsAnError",
         {platform::FileStep::Delete, platform::FileStep::Truncate},
         true,
         "[VehicleProperties]\r\nSymbol=12\r\n",
         true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = m_folder.Write("Data/Ondrik.dat", old);
        // The steps named by the case fail with EACCES, whose text "Permission denied" ends the
        // expected message.
        platform::SetFileFaultHandler([&c](platform::FileStep step, const std::string&) {
            return std::count(c.failing.begin(), c.failing.end(), step) ? EACCES : 0;
        });
        try {
            ClearOutputDataFile(file);
            EXPECT_FALSE(c.error);
        } catch (const EOndrikData& e) {
            EXPECT_TRUE(c.error);
            EXPECT_EQ(e.Message(), "Cannot remove or empty the previous output data file " + file +
                                       ". Permission denied");
        }
        // Removed before the checks so the reads below are not faulted.
        platform::SetFileFaultHandler({});
        EXPECT_EQ(platform::FileExists(file), c.exists);
        if (c.exists) {
            EXPECT_EQ(m_folder.Read("Data/Ondrik.dat"), c.left);
        }
    }
    // A file that does not exist is no error.
    EXPECT_NO_THROW(ClearOutputDataFile(m_folder.Path() + "Data/Absent.dat"));
}

TEST_F(OndrikDataTest, StaleTemporariesAreRemovedOthersKept) {
    const std::string file = m_folder.Path() + "Data/Ondrik.dat";
    // Of these names, only Ondrik.dat followed by a dot and six letters or digits counts as stale:
    // the hyphen, seven characters, "keep" and the other base name are kept.
    for (const char* name : {"Ondrik.dat.aB3xZ9", "Ondrik.dat.Q00000", "Ondrik.dat.keep",
                             "Ondrik.dat.aB3x-9", "Ondrik.dat.aB3xZ9x", "Other.dat.aB3xZ9"})
        m_folder.Write(std::string("Data/") + name, "x");
    const std::string stuck = m_folder.Path() + "Data/Ondrik.dat.Q00000";
    platform::SetFileFaultHandler([&stuck](platform::FileStep step, const std::string& path) {
        return step == platform::FileStep::Delete && path == stuck ? EACCES : 0;
    });
    // Ondrik.dat.aB3xZ9 is removed; Ondrik.dat.Q00000 cannot be removed, so it is the one path
    // returned and stays in the folder.
    EXPECT_EQ(RemoveStaleTemporaries(file), std::vector<std::string>{stuck});
    platform::SetFileFaultHandler({});
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder.Path() + "Data"))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"Ondrik.dat.Q00000", "Ondrik.dat.aB3x-9",
                                              "Ondrik.dat.aB3xZ9x", "Ondrik.dat.keep",
                                              "Other.dat.aB3xZ9"}));
}

// A second holder waits for the lock, at most as long as it is told; a
// folder that is not there is not locked.
TEST_F(OndrikDataTest, OutputFolderLockWaitsThenGivesUp) {
    const std::string folder = m_folder.Path() + "Data/";
    std::filesystem::create_directories(folder);
    auto first = std::make_unique<TOutputFolderLock>(folder);
    ASSERT_TRUE(first->Held());
    try {
        // Asked to wait 1000 ms while the first lock is held, the second gives up and throws, its
        // message giving the wait as 1 seconds.
        TOutputFolderLock second(folder, std::chrono::milliseconds(1000));
        ADD_FAILURE() << "two holders at once";
    } catch (const EOndrikData& e) {
        EXPECT_EQ(e.Message(), "Another run of Ondrik is still using " + folder +
                                   " after 1 seconds. Nothing was looked up.");
    }
    // Releases the first lock after 200 ms, so a second holder allowed 10 seconds gets it long
    // before 5 seconds pass.
    std::thread release([&first] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        first.reset();
    });
    const auto before = std::chrono::steady_clock::now();
    TOutputFolderLock second(folder, std::chrono::seconds(10));
    release.join();
    EXPECT_TRUE(second.Held());
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    // A folder that is not there yields an unheld lock, not an exception.
    EXPECT_FALSE(TOutputFolderLock(m_folder.Path() + "NoData/").Held());
}

TEST_F(OndrikDataTest, ProgramIniKeys) {
    // The leading comment line and an unrelated key must survive the writes below.
    m_folder.Write("windows/Ondrik.ini", "; kept\r\n[Settings]\r\nOther=5\r\n");
    // The command line is stored without its leading blanks or its trailing blank and tab.
    WriteRunIdentification("/opt/ondrik/", "1.0.0.0", "  /opt/ondrik/Ondrik /VIN=1HGCM82633A \t");
    WriteUseOrigSymbol(true);
    const std::string ini = "Ondrik.ini";
    EXPECT_EQ(platform::ReadProfileString(ini, "Version Info", "Location", ""), "/opt/ondrik/");
    EXPECT_EQ(platform::ReadProfileString(ini, "Version Info", "Number", ""), "1.0.0.0");
    EXPECT_EQ(platform::ReadProfileString(ini, "Last", "CommandLine", ""),
              "/opt/ondrik/Ondrik /VIN=1HGCM82633A");
    // The setting is written as 1 for true and 0 for false.
    EXPECT_EQ(platform::ReadProfileString(ini, "Settings", "UseOrigSymbol", ""), "1");
    WriteUseOrigSymbol(false);
    EXPECT_EQ(platform::ReadProfileString(ini, "Settings", "UseOrigSymbol", ""), "0");
    EXPECT_EQ(platform::ReadProfileString(ini, "Settings", "Other", ""), "5");
    EXPECT_EQ(m_folder.Read("windows/Ondrik.ini").rfind("; kept\r\n", 0), 0u);
}

TEST_F(OndrikDataTest, ProgramIniThatCannotBeWrittenRaises) {
    // The ini write fails at the rename step, so the old ini is never replaced and the call must
    // throw.
    platform::SetFileFaultHandler([](platform::FileStep s, const std::string&) {
        return s == platform::FileStep::Rename ? 13 : 0;
    });
    try {
        WriteUseOrigSymbol(true);
        ADD_FAILURE();
    } catch (const EOndrikData& e) {
        EXPECT_EQ(e.Message(), "Unable to write to " + m_folder.WindowsDir() + "Ondrik.ini");
    }
}

}  // namespace
