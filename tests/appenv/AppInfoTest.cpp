/*
 * Checks how the application-info objects find their folders. Each test gets a temporary folder
 * that stands as the Windows directory, and it may write a host ini and a quote marker there
 * before building the object under test. TCBDBAppInfo follows the ini named by SetIniFileName.
 * TAppInfo ignores that ini and publishes its four paths as key=value lines. TAppPaths is checked
 * for replacing keys without regard to case, for appending, and for removing a key whose value is
 * empty. TDataPathUserPreferences is checked for parsing with defaults, and for a save that keeps
 * the host lines or throws EIniFileException.
 */
#include <gtest/gtest.h>

#include "AppInfo.h"
#include "platform/Paths.h"
#include "platform/TempFolder.h"

namespace {

using platform::testing::TempFolder;

// One host-ini situation per row. The three paths are the expected results after Expand. iniFile
// and marker let a row write those files in another letter case than the one the code asks for.
struct PathCase {
    const char* name;
    const char* ini;       // Pollark.Ini; "%T" stands for the per-test folder
    bool quoteMarker;      // qtfolder.def in the data folder
    const char* dataPath;  // "%A" stands for the program folder
    const char* userPath;
    const char* quotePath;
    const char* iniFile = "Pollark.Ini";  // as written in the Windows directory
    const char* marker = "qtfolder.def";
};

// Each "%T" becomes the per-test folder and each "%A" the program folder; both keys are two
// characters long, as the replace assumes. For example, "%AData/" becomes the program folder
// followed by "Data/".
std::string Expand(std::string text, const TempFolder& temp) {
    for (auto [key, value] : {std::pair{"%T", temp.Path()}, {"%A", platform::ProgramFolder()}})
        for (auto pos = text.find(key); pos != std::string::npos; pos = text.find(key))
            text.replace(pos, 2, value);
    return text;
}

class AppInfoPathsTest : public ::testing::TestWithParam<PathCase> {};

// Whatever the row, AppPath is the program folder and UserWinPath is the temporary Windows
// directory; only the data, user and quote paths follow the ini.
TEST_P(AppInfoPathsTest, EngineEnvironmentFollowsHostIni) {
    TempFolder temp;
    const PathCase& c = GetParam();
    // An empty ini text writes no file, so the NoIni row sees the defaults: data and quotes in the
    // program's Data/ folder, user files in Data/User/.
    if (*c.ini) temp.Write(std::string("windows/") + c.iniFile, Expand(c.ini, temp));
    // The marker goes into alt/, the folder that the rows' AlternateDataPath names; with it there,
    // QuotePath gains "Quotes/" unless UseAltQuotePath decides it.
    if (c.quoteMarker) temp.Write(std::string("alt/") + c.marker, "");
    TCBDBAppInfo info;
    info.SetIniFileName("Pollark.Ini");
    EXPECT_EQ(info.DataPath(), Expand(c.dataPath, temp));
    EXPECT_EQ(info.UserPath(), Expand(c.userPath, temp));
    EXPECT_EQ(info.QuotePath(), Expand(c.quotePath, temp));
    EXPECT_EQ(info.AppPath(), platform::ProgramFolder());
    EXPECT_EQ(info.UserWinPath(), temp.WindowsDir());
}

// AltDataGetsSeparator expects a "/" appended to "alt". ByteOrderMark shows a UTF-8 mark and CRLF
// lines still parse. AltDataEmpty yields an empty data path and a bare "User/". AltDataSwitchedOff
// reads lower-case section and key names, with 0 meaning off. QuoteMarker counts 2 as on.
// AltQuoteWinsOverMarker lets an empty alternate quote path beat the marker.
INSTANTIATE_TEST_SUITE_P(
    HostIni, AppInfoPathsTest,
    ::testing::Values(
        PathCase{"NoIni", "", false, "%AData/", "%AData/User/", "%AData/"},
        PathCase{"AltDataGetsSeparator", "[DataPath]\nUseAltDataPath=1\nAlternateDataPath=%Talt\n",
                 false, "%Talt/", "%Talt/User/", "%Talt/"},
        PathCase{"ByteOrderMark",
                 "\xEF\xBB\xBF[DataPath]\r\nUseAltDataPath=1\r\nAlternateDataPath=%Talt/\r\n",
                 false, "%Talt/", "%Talt/User/", "%Talt/"},
        PathCase{"AltDataEmpty", "[DataPath]\nUseAltDataPath=1\nAlternateDataPath=\n", false, "",
                 "User/", ""},
        PathCase{"AltDataSwitchedOff", "[datapath]\nusealtdatapath=0\nAlternateDataPath=/x/\n",
                 false, "%AData/", "%AData/User/", "%AData/"},
        PathCase{"QuoteMarker", "[DataPath]\nUseAltDataPath=2\nAlternateDataPath=%Talt/\n", true,
                 "%Talt/", "%Talt/User/", "%Talt/Quotes/"},
        PathCase{"IniAndMarkerInAnotherCase",
                 "[DataPath]\nUseAltDataPath=1\nAlternateDataPath=%Talt/\n", true, "%Talt/",
                 "%Talt/User/", "%Talt/Quotes/", "pollark.ini", "QTFOLDER.DEF"},
        PathCase{"AltQuoteWinsOverMarker",
                 "[DataPath]\nUseAltDataPath=1\nAlternateDataPath=%Talt/\nUseAltQuotePath=1\n"
                 "AlternateQuotePath=\n",
                 true, "%Talt/", "%Talt/User/", ""}),
    [](const auto& row) { return std::string(row.param.name); });

// A valid host ini is written, yet TAppInfo keeps the defaults: no ini name, no preferences, the
// log in the program folder, and the process-wide database.
TEST(AppInfoTest, ProgramEnvironmentIgnoresHostIni) {
    TempFolder temp;
    temp.Write("windows/Pollark.Ini", "[DataPath]\nUseAltDataPath=1\nAlternateDataPath=/x/\n");
    TAppInfo info;
    EXPECT_EQ(info.DataPath(), platform::ProgramFolder() + "Data/");
    EXPECT_EQ(info.GetIniFileName(), "");
    EXPECT_EQ(info.Preferences(), nullptr);
    EXPECT_EQ(info.LogFileName(), platform::ProgramFolder() + "AppLog.txt");
    EXPECT_EQ(&info.Database(), &ProcessDatabase()) << "one session per module";
    // Lines() must hold exactly these four entries in this order, with the values the getters
    // return.
    const std::vector<std::string> published{
        "AppPath=" + info.AppPath(), "UserWinPath=" + info.UserWinPath(),
        "DataPath=" + info.DataPath(), "QuotePath=" + info.QuotePath()};
    EXPECT_EQ(info.Paths().Lines(), published);
}

// Keys match without regard to case: "datapath" replaces the first entry, both its key spelling
// and its value, and the empty value removes the QuotePath entry; only "datapath=/b/" remains.
TEST(AppPathsTest, PublishReplacesAppendsAndRemoves) {
    TAppPaths paths;
    paths.PublishPath("DataPath", "/a/");
    paths.PublishPath("QuotePath", "/q/");
    paths.PublishPath("datapath", "/b/");
    paths.PublishPath("QUOTEPATH", "");
    EXPECT_EQ(paths.Lines(), std::vector<std::string>{"datapath=/b/"});
}

struct PrefCase {
    const char* ini;
    bool useAltData;
    int32_t logListLength;
    const char* location;
};

// Rows: no ini gives the defaults (LogListLength 1000). UseAltDataPath=2 is true and "0x10" reads
// as 16. "yes" is false and "abc" falls back to 1000, while upper- and lower-case section names
// are still found. Location comes from [Version Info].
TEST(UserPreferencesTest, ValuesAndDefaults) {
    const PrefCase cases[] = {
        {"", false, 1000, ""},
        {"[DataPath]\nUseAltDataPath=2\n[Preferences]\nLogListLength=0x10\n", true, 16, ""},
        {"[DATAPATH]\nUSEALTDATAPATH=yes\n[preferences]\nloglistlength=abc\n", false, 1000, ""},
        {"[Version Info]\nLocation=C:/Pollark\n", false, 1000, "C:/Pollark"},
    };
    for (const auto& c : cases) {
        // A fresh folder per row, so no row sees an earlier row's ini.
        TempFolder temp;
        if (*c.ini) temp.Write("windows/Pollark.Ini", c.ini);
        TDataPathUserPreferences prefs("Pollark.Ini");
        prefs.LoadPreferences();
        EXPECT_EQ(prefs.UseAltDataPath, c.useAltData) << c.ini;
        EXPECT_EQ(prefs.LogListLength, c.logListLength) << c.ini;
        EXPECT_EQ(prefs.Location, c.location) << c.ini;
        EXPECT_FALSE(prefs.UseAltQuotePath);
    }
}

// Saving keeps the comment and the existing section byte for byte. It then adds a blank line, a
// [Preferences] section and only UseAppLogFile and LogListLength, all with CRLF endings.
TEST(UserPreferencesTest, SaveWritesTwoKeysOnly) {
    TempFolder temp;
    temp.Write("windows/Pollark.Ini", "; host file\r\n[DataPath]\r\nUseAltDataPath=1\r\n");
    TDataPathUserPreferences prefs("Pollark.Ini");
    prefs.LoadPreferences();
    prefs.UseAppLogFile = true;
    prefs.LogListLength = 50;
    prefs.SavePreferences();
    EXPECT_EQ(temp.Read("windows/Pollark.Ini"),
              "; host file\r\n[DataPath]\r\nUseAltDataPath=1\r\n\r\n[Preferences]\r\n"
              "UseAppLogFile=1\r\nLogListLength=50\r\n");
    // With WINDIR naming a folder that cannot hold files, the second save must throw
    // EIniFileException naming the ini, not return quietly.
    setenv("WINDIR", "/proc/no-such-folder", 1);
    try {
        prefs.SavePreferences();
        ADD_FAILURE() << "write to an impossible folder succeeded";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(e.Message(), "Unable to write to Pollark.Ini");
    }
}

}  // namespace
