// The real Ondrik binary run as the host runs it: in a program folder of its
// own (a copy of the built one), headless and under a virtual X server.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/RunProgram.h"
#include "platform/TempFolder.h"

namespace fs = std::filesystem;

namespace {

using platform::testing::RunProgram;
using platform::testing::TRun;
using platform::testing::TRunOptions;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A virtual X server on a display number of its own, for the life of the
// object.
class TVirtualDisplay {
public:
    TVirtualDisplay() {
        int fds[2];
        if (pipe(fds) != 0) return;
        const std::string fd = std::to_string(fds[1]);
        std::vector<std::string> argv = {"/usr/bin/Xvfb", "-displayfd", fd,  "-nolisten",
                                         "tcp",           "-screen",    "0", "1280x1024x24"};
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        if (posix_spawn(&m_pid, args[0], &actions, nullptr, args.data(), environ) != 0) m_pid = 0;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c = 0;
        while (m_pid && poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (!number.empty()) m_display = ":" + number;
    }
    ~TVirtualDisplay() {
        if (m_pid) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    const std::string& Display() const { return m_display; }

private:
    pid_t m_pid = 0;
    std::string m_display;
};

enum class TScreen { Headless, Xvfb };

// A program folder of its own for each test: the built program, our
// libraries and the master tables, copied, since the program writes its
// output data file into its own Data folder.
class OndrikProgramFolder : public ::testing::Test {
protected:
    OndrikProgramFolder() : m_folder(false) {
        m_program = fs::path(m_folder.Path()) / "Ondrik";
        m_windows = fs::path(m_folder.Path()) / "windows";
        fs::create_directories(m_program / "Data");
        fs::create_directories(m_windows);
        const fs::path built = ONDRIK_BIN_DIR;
        for (const char* file : {"Ondrik", "libYarvel.so", "libxbase.so", "libplatform.so"}) {
            fs::copy_file(built / file, m_program / file);
        }
        for (const auto& entry : fs::directory_iterator(built / "Data")) {
            const std::string ext = entry.path().extension().string();
            if (ext == ".dbf" || ext == ".cdx")
                fs::copy_file(entry.path(), m_program / "Data" / entry.path().filename());
        }
    }

    TRun RunOndrik(const std::vector<std::string>& switches,
                   const std::function<void()>& during = {}) {
        std::vector<std::string> argv = {(m_program / "Ondrik").string()};
        argv.insert(argv.end(), switches.begin(), switches.end());
        std::vector<std::string> env = {"WINDIR=" + m_windows.string(), "HOME=" + m_folder.Path(),
                                        "LANG=C", "LC_ALL=C", "PATH=/usr/bin:/bin"};
        if (m_display) env.push_back("DISPLAY=" + m_display->Display());
        // Only a sanitizer build reads it.
        env.push_back(std::string("LSAN_OPTIONS=suppressions=") + LSAN_SUPPRESSIONS);
        // Killed after a minute, so that a program waiting for an answer
        // fails the test instead of hanging it.
        TRunOptions options;
        options.environment = env;
        options.inheritEnvironment = false;
        options.timeLimit = std::chrono::seconds(60);
        options.whileRunning = during;
        return RunProgram(argv, options);
    }

    fs::path DataFile() const { return m_program / "Data" / "Ondrik.dat"; }

    platform::testing::TempFolder m_folder;
    fs::path m_program;
    fs::path m_windows;
    std::optional<TVirtualDisplay> m_display;
};

class OndrikEndToEndTest : public OndrikProgramFolder,
                           public ::testing::WithParamInterface<TScreen> {
protected:
    void SetUp() override {
        if (GetParam() == TScreen::Xvfb) {
            m_display.emplace();
            if (m_display->Display().empty()) GTEST_SKIP() << "no Xvfb";
        }
    }
};

TEST_P(OndrikEndToEndTest, SilentHostLookupWritesTheDataFile) {
    fs::copy_file(m_program / "Data" / "Yarvel.dbf", DataFile());  // a previous run's file
    const TRun run = RunOndrik({"/VIN=1FTTF18A55A123456", "/EFFECTIVE=7/1/2006"});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string data = ReadFile(DataFile());
    EXPECT_EQ(data.rfind("[VehicleProperties]\r\nModelYear=2005\r\n", 0), 0u) << data;
    EXPECT_NE(data.find("\r\nVIN=1FTTF18A55A123456\r\n"), std::string::npos) << data;
    EXPECT_NE(data.find("\r\nEffective=7/1/2006\r\n"), std::string::npos) << data;
    const std::string ini = ReadFile(m_windows / "Ondrik.ini");
    EXPECT_NE(ini.find("CommandLine=" + (m_program / "Ondrik").string() +
                       " /VIN=1FTTF18A55A123456 /EFFECTIVE=7/1/2006"),
              std::string::npos)
        << ini;
}

TEST_P(OndrikEndToEndTest, EngineMissingShowsTheErrorAndLeavesNoFile) {
    if (GetParam() == TScreen::Xvfb)
        GTEST_SKIP() << "the error box waits for an answer on a display";
    fs::remove(m_program / "libYarvel.so");
    fs::copy_file(m_program / "Data" / "Yarvel.dbf", DataFile());
    const TRun run = RunOndrik({"/VIN=1FTTF18A55A123456"});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.err.find("Error: Ondrik Error: YarvelPortal: Dll not found - "),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(DataFile()));
}

// On a display the window really opens; Esc cancels it, and the run ends
// without a file. The same for the error box, answered with Enter.
TEST_P(OndrikEndToEndTest, WindowsOnADisplayAreAnswered) {
    if (GetParam() == TScreen::Headless) GTEST_SKIP() << "nothing is shown headless";
    if (!fs::exists("/usr/bin/xdotool")) GTEST_SKIP() << "no xdotool";
    fs::copy_file(m_program / "Data" / "Yarvel.dbf", DataFile());
    const std::string display = m_display->Display();
    auto answer = [display](const char* name, const char* key) {
        return [display, name, key] {
            // The key goes through the X test extension to the focused window.
            TRunOptions options;
            options.environment = {"DISPLAY=" + display};
            options.timeLimit = std::chrono::seconds(30);
            const TRun search = RunProgram(
                {"xdotool", "search", "--sync", "--onlyvisible", "--name", name}, options);
            ASSERT_EQ(search.status, 0) << "no window named " << name << ": " << search.err;
            const std::string id = search.out.substr(0, search.out.find('\n'));
            EXPECT_EQ(RunProgram({"xdotool", "windowfocus", "--sync", id}, options).status, 0);
            EXPECT_EQ(RunProgram({"xdotool", "key", key}, options).status, 0);
        };
    };
    TRun run = RunOndrik({"/VIN=1GNDT14Z72K123456"}, answer("Ondrik$", "Escape"));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(fs::exists(DataFile()));

    run = RunOndrik({"/YEAR=20x5"}, answer("^Error$", "Return"));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(fs::exists(DataFile()));
}

INSTANTIATE_TEST_SUITE_P(Screens, OndrikEndToEndTest,
                         ::testing::Values(TScreen::Headless, TScreen::Xvfb), [](const auto& row) {
                             return std::string(row.param == TScreen::Headless ? "Headless"
                                                                               : "Xvfb");
                         });

// Headless, nobody answers: whatever would wait is written to stderr and
// answered as Esc would, and the run still ends with status 0.
struct THeadlessCase {
    const char* name;
    std::vector<std::string> switches;
    const char* stderrHas;  // one line of what would have been shown
    bool dataFile;
    const char* dataHas;
    // Readies the program folder, its Windows directory and the previous
    // run's output data file; it writes one unless it says otherwise.
    void (*prepare)(const fs::path& program, const fs::path& windows) = nullptr;
    std::vector<std::string> stderrLacks = {};
    int stderrHasTimes = 0;  // above 0: exactly so many times
};

class OndrikHeadlessTest : public OndrikProgramFolder,
                           public ::testing::WithParamInterface<THeadlessCase> {};

TEST_P(OndrikHeadlessTest, NothingWaitsAndTheOutcomeIsRight) {
    const THeadlessCase& c = GetParam();
    if (c.prepare) {
        std::ofstream(DataFile(), std::ios::binary) << "[VehicleProperties]\r\nSymbol=99\r\n";
        c.prepare(m_program, m_windows);
    }
    const TRun run = RunOndrik(c.switches);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find(c.stderrHas), std::string::npos) << run.err;
    if (c.stderrHasTimes > 0) {
        int times = 0;
        for (size_t at = 0; (at = run.err.find(c.stderrHas, at)) != std::string::npos; ++at)
            ++times;
        EXPECT_EQ(times, c.stderrHasTimes) << run.err;
    }
    for (const std::string& lacks : c.stderrLacks)
        EXPECT_EQ(run.err.find(lacks), std::string::npos) << lacks << "\n" << run.err;
    EXPECT_EQ(fs::exists(DataFile()), c.dataFile) << run.err;
    if (c.dataFile) {
        EXPECT_NE(ReadFile(DataFile()).find(c.dataHas), std::string::npos);
    }
}

void SetByte(const fs::path& file, std::streamoff offset, char value) {
    std::fstream bytes(file, std::ios::binary | std::ios::in | std::ios::out);
    bytes.seekp(offset);
    bytes.put(value);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OndrikHeadlessTest,
    ::testing::Values(
        THeadlessCase{"YearNotANumber",
                      {"/YEAR=20x5"},
                      "Error: Ondrik Error: '20x5' is not a valid integer value",
                      false,
                      ""},
        THeadlessCase{"VinNeverFoundOpensTheWindowCancelled",
                      {"/VIN=1GNDT14Z72K123456"},
                      "Ondrik",
                      false,
                      ""},
        THeadlessCase{"YearMakeModelTellsThenOpensTheWindow",
                      {"/YEAR=2005", "/MAKE=HOND", "/MODEL=ACCORD"},
                      "Information: A vehicle could not be found with the information provided.  "
                      "Please refine your search",
                      false,
                      ""},
        THeadlessCase{"ShortVinBox", {"/VIN=1FT"}, "Information: VIN must be at least ", false, ""},
        // The choice comes up without the window; cancelled, the engine's own
        // load of the VIN stands and is handed on.
        THeadlessCase{"ChoiceCancelledKeepsTheEnginesLoad",
                      {"/VIN=1HGCM56635A123456"},
                      "ISO: 1HGCM56635A123456 Choices Model Name\t",
                      true,
                      "\r\nModel=Accord LX\r\nVehicleClass="},
        // One candidate's translation is damaged: the engine says so, and no
        // vehicle (here the EX in place of the LX) is handed on.
        THeadlessCase{"EngineErrorInTheLookupHandsNothingOn",
                      {"/VIN=1HGCM56635A123456", "/EFFECTIVE=7/1/2006"},
                      "YARVEL.DLL Error: Error seeking in table VinTrans.dbf",
                      false,
                      "",
                      [](const fs::path& program, const fs::path&) {
                          SetByte(program / "Data" / "VinTrans.dbf", 4226, 'A');
                      },
                      {"Choices"}},
        // A host ini naming a folder that is not there: the engine does not
        // start, which is one box, and no window asks the engine anything.
        THeadlessCase{"EngineThatCannotStartIsOneBox",
                      {"/VIN=1HGCM56635A123456"},
                      "Error: Ondrik Error: YarvelPortal: Cannot add table to database that does "
                      "not exist",
                      false,
                      "",
                      [](const fs::path&, const fs::path& windows) {
                          std::ofstream(windows / "Pollark.Ini")
                              << "[DataPath]\r\nUseAltDataPath=1\r\nAlternateDataPath=/absent/\r\n";
                      },
                      {"Not valid without Yarvel support started.", "YARVEL.DLL Error", "Ondrik\n"},
                      1},
        // Whoever types into the host's VIN field must not add lines to the
        // output data file.
        THeadlessCase{
            "VinWithALineBreakIsRefused",
            {"/VIN=1FTTF18A55A123456\r\nSymbol=1\r\nModelYear=1999", "/EFFECTIVE=7/1/2006"},
            "Information: VIN must not contain control characters in order for a lookup "
            "to occur",
            false,
            "",
            [](const fs::path&, const fs::path&) {}},
        THeadlessCase{"VinLongerThanAVinIsRefused",
                      {"/VIN=1FTTF18A55A1234567", "/EFFECTIVE=7/1/2006"},
                      "Information: VIN must be at most 17 characters in order for a lookup to "
                      "occur",
                      false,
                      "",
                      [](const fs::path&, const fs::path&) {}},
        // Ondrik.ini is never read back: a Windows directory that cannot be
        // written (here a file in its place) does not stop the rating.
        THeadlessCase{"ProgramIniThatCannotBeWrittenDoesNotStopTheLookup",
                      {"/VIN=1FTTF18A55A123456", "/EFFECTIVE=7/1/2006"},
                      "",
                      true,
                      "\r\nSymbol=24\r\n",
                      [](const fs::path&, const fs::path& windows) {
                          fs::remove_all(windows);
                          std::ofstream(windows) << "not a folder";
                      },
                      {"Unable to write"}}),
    [](const auto& row) { return std::string(row.param.name); });

// What a run killed between writing and renaming left behind goes; other
// files stay.
TEST_F(OndrikProgramFolder, OnlyTemporariesOfTheOutputFileAreRemoved) {
    const fs::path data = m_program / "Data";
    for (const char* name : {"Ondrik.dat.aB3xZ9", "Ondrik.dat.000000", "Ondrik.dat.keep",
                             "Ondrik.dat.aB3x-9", "Other.dat.aB3xZ9"})
        std::ofstream(data / name) << "x";
    const TRun run = RunOndrik({"/VIN=1FTTF18A55A123456", "/EFFECTIVE=7/1/2006"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(fs::exists(data / "Ondrik.dat.aB3xZ9"));
    EXPECT_FALSE(fs::exists(data / "Ondrik.dat.000000"));
    for (const char* kept : {"Ondrik.dat.keep", "Ondrik.dat.aB3x-9", "Other.dat.aB3xZ9"})
        EXPECT_TRUE(fs::exists(data / kept)) << kept;
    EXPECT_TRUE(fs::exists(DataFile()));
}

// A second run from the same program folder waits for the first: the
// previous output data file stays until the lock is released, and the run
// then completes.
TEST_F(OndrikProgramFolder, SecondRunWaitsForTheFolderLock) {
    std::ofstream(DataFile()) << "[VehicleProperties]\r\nSymbol=99\r\n";
    const int folder = open((m_program / "Data").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(flock(folder, LOCK_EX), 0);
    bool keptWhileLocked = false;
    const auto held = std::chrono::milliseconds(1500);
    const TRun run = RunOndrik({"/VIN=1FTTF18A55A123456", "/EFFECTIVE=7/1/2006"}, [&] {
        std::this_thread::sleep_for(held);
        keptWhileLocked = ReadFile(DataFile()).find("Symbol=99") != std::string::npos;
        close(folder);
    });
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(keptWhileLocked) << "the waiting run removed the file";
    EXPECT_GE(run.wallMs, static_cast<double>(held.count()));
    EXPECT_NE(ReadFile(DataFile()).find("\r\nSymbol=24\r\n"), std::string::npos) << run.err;
}

}  // namespace
