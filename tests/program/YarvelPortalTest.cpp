/*
 * Exercises the binding of the Yarvel engine library. BindYarvel loads libYarvel.so from a folder
 * and fills the shared entry-point table, and LoadYarvel binds from the program folder. Yarvel()
 * hands the table out only after a complete bind, and UnloadYarvel stops the engine and clears
 * every slot. The table and the loaded library are process-wide, so the fixture unloads after each
 * test. Failures surface as EYarvelPortal messages, and stop failures as boxes recorded by
 * RecordingServices; TYarvelText ownership and TMakeList reference counts are covered too.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "YarvelPortal.h"
#include "YarvelTestSupport.h"
#include "platform/Paths.h"
#include "platform/RecordingServices.h"
#include "platform/TempFolder.h"

namespace {

using platform::testing::RecordingServices;
using platform::testing::TempFolder;

// Export names in the same order as the table's slots, so a failing slot check prints which export
// it was.
const char* const kNames[] = {YARVEL_EXPORT_NAMES};

// The table's slots as addresses, in binding order.
std::vector<const void*> Slots() {
    // Copies the entry-point table into a vector of pointer-sized slots, one per export, so each
    // slot can be compared with nullptr without naming its field.
    const TYarvelEntryPoints& e = YarvelEntryPoints();
    std::vector<const void*> slots(YARVEL_EXPORT_COUNT);
    std::memcpy(slots.data(), &e, sizeof e);
    return slots;
}

// Runs one bind and returns the EYarvelPortal message, or "no error" when the bind succeeds; any
// other exception passes through and fails the test.
std::string BindError(const std::string& folder) {
    try {
        BindYarvel(folder);
    } catch (const EYarvelPortal& e) {
        return e.Message();
    }
    return "no error";
}

class YarvelPortalTest : public ::testing::Test {
protected:
    // The library and table are process-wide, so each test unloads on the way out and the next one
    // starts with nothing loaded.
    ~YarvelPortalTest() override { UnloadYarvel(); }

    TempFolder m_folder;
    RecordingServices m_services;
};

TEST_F(YarvelPortalTest, MissingLibraryNamesThePathWithOneSeparator) {
    // Both the bare folder and one with a trailing slash must give exactly one separator before
    // the library name; a folder that does not exist is reported the same way.
    const std::string dir = m_folder.Path() + "bin";
    std::filesystem::create_directories(dir);
    for (const std::string& folder : {dir, dir + "/"})
        EXPECT_EQ(BindError(folder), "YarvelPortal: Dll not found - " + dir + "/libYarvel.so");
    EXPECT_EQ(BindError(m_folder.Path() + "absent"),
              "YarvelPortal: Dll not found - " + m_folder.Path() + "absent/libYarvel.so");
    EXPECT_FALSE(YarvelLoaded());
}

// Each case puts a file with the library's name in a fresh folder: foreign bytes, a 64-byte ELF
// header that is zeros after its magic under a differently cased name, and an empty file. All of
// them are found but fail to load, leave nothing loaded and keep the loader's own detail.
TEST_F(YarvelPortalTest, FileThatIsNotALibrary) {
    struct Case {
        const char* name;
        std::string contents;
    } cases[] = {{"libYarvel.so", "MZ this is not a shared object"},
                 {"libyarvel.SO", std::string("\x7f"
                                              "ELF",
                                              4) +
                                      std::string(60, '\0')},
                 {"libYarvel.so", ""}};
    for (const auto& c : cases) {
        TempFolder folder;
        const std::string path = folder.Write(c.name, c.contents);
        // The expected path comes from Write, so it carries the file name as it is on disk, not as
        // the portal spells it.
        EXPECT_EQ(BindError(folder.Path()), "YarvelPortal: Unable to load " + path) << c.name;
        EXPECT_FALSE(YarvelLoaded());
        EXPECT_FALSE(YarvelLoadErrorDetail().empty());
    }
    // A folder of that name is no library file either.
    TempFolder folder;
    std::filesystem::create_directories(folder.Path() + "libYarvel.so");
    // rfind at position 0 is a prefix check: a directory with the library's name is skipped by the
    // search and reported as not found.
    EXPECT_EQ(BindError(folder.Path()).rfind("YarvelPortal: Dll not found - ", 0), 0u);
}

TEST_F(YarvelPortalTest, MissingLastExportStopsBindingBeforeTheStart) {
    // The partial library has every export but the last, so binding fills the earlier slots in
    // order, stops at the gap, and keeps the library loaded without starting the engine.
    EXPECT_EQ(BindError(PARTIAL_YARVEL_DIR), "YarvelPortal: Routine not valid.");
    ASSERT_TRUE(YarvelLoaded());
    const auto slots = Slots();
    for (size_t i = 0; i + 1 < slots.size(); ++i) EXPECT_NE(slots[i], nullptr) << kNames[i];
    EXPECT_EQ(slots.back(), nullptr);
    // The stand-in counts its starts here.
    EXPECT_EQ(YarvelEntryPoints().YarvelGetEarliestSymbolYearAvailable(), 0);
    // The table is handed out only after a complete bind, so Yarvel() refuses here even though a
    // library is loaded.
    EXPECT_THROW(Yarvel(), EYarvelPortal);

    UnloadYarvel();
    EXPECT_FALSE(YarvelLoaded());
    for (const void* slot : Slots()) EXPECT_EQ(slot, nullptr);
    UnloadYarvel();  // a second time, and without anything loaded: harmless
    // The stop during unload succeeded, so no box was recorded.
    EXPECT_TRUE(m_services.Boxes().empty());
}

TEST_F(YarvelPortalTest, LibraryNameMatchesInAnyLetterCase) {
    const std::string copy = m_folder.Path() + "LIBYARVEL.SO";
    std::filesystem::copy_file(std::string(PARTIAL_YARVEL_DIR) + "/libYarvel.so", copy);
    // Found and loaded: the failure is the missing export, not the file.
    EXPECT_EQ(BindError(m_folder.Path()), "YarvelPortal: Routine not valid.");
    EXPECT_TRUE(YarvelLoaded());
}

TEST_F(YarvelPortalTest, StopFailureIsShownAndTheLibraryStillReleased) {
    // The bind fails at the missing export but leaves the library loaded, and the unload below
    // must still release it.
    BindError(PARTIAL_YARVEL_DIR);
    YarvelEntryPoints().YarvelSetSuppressMessages(2);  // the stand-in's next stop fails
    UnloadYarvel();
    // The stop failure is shown once, as a box; the second unload finds nothing to stop and adds
    // none.
    ASSERT_EQ(m_services.Boxes().size(), 1u);
    EXPECT_EQ(m_services.Boxes()[0].request.text, "YarvelPortal: the engine would not stop");
    EXPECT_FALSE(YarvelLoaded());
    UnloadYarvel();
    EXPECT_EQ(m_services.Boxes().size(), 1u);
}

TEST_F(YarvelPortalTest, BindingAgainReplacesTheLoadedLibrary) {
    BindError(PARTIAL_YARVEL_DIR);
    // A new bind first drops the loaded library, so even a bind that cannot find its file leaves
    // nothing loaded and every slot null.
    EXPECT_EQ(BindError(m_folder.Path()),
              "YarvelPortal: Dll not found - " + m_folder.Path() + "libYarvel.so");
    EXPECT_FALSE(YarvelLoaded());
    for (const void* slot : Slots()) EXPECT_EQ(slot, nullptr);
}

// TYarvelText holds one engine string. Out() exposes the held pointer for overwriting, a move
// transfers the string and leaves the source's In() null, and empty text holds no string at all.
TEST(YarvelTextTest, OwnsItsString) {
    TYarvelText text("1HGCM826&3A");
    EXPECT_EQ(text.Str(), "1HGCM826&3A");
    *text.Out() = (YarvelStringRelease(*text.Out()), YarvelStringFromC("replaced"));
    TYarvelText moved = std::move(text);
    EXPECT_EQ(moved.Str(), "replaced");
    EXPECT_EQ(text.In(), nullptr);
    EXPECT_EQ(TYarvelText("").In(), nullptr);
}

// AddObject stores each created object under its name and returns its index; a null name is kept
// as an empty string.
TEST(YarvelObjectListTest, KeepsAndFreesTheEngineObjects) {
    TMakeList makes;
    TYarvelList* protocol = makes.Protocol();
    TYarvelString* name = YarvelStringFromC("Honda");
    TYarvelString* abbr = YarvelStringFromC("HOND");
    EXPECT_EQ(protocol->AddObject(protocol->Owner, name, YarvelAutoMakeCreate(name, abbr)), 0);
    EXPECT_EQ(protocol->AddObject(protocol->Owner, nullptr, YarvelAutoMakeCreate(nullptr, abbr)),
              1);
    ASSERT_EQ(makes.Entries().size(), 2u);
    EXPECT_EQ(makes.Entries()[0].first, "Honda");
    EXPECT_EQ(makes.Entries()[1].first, "");
    // Three references to the abbreviation: this test's own and one for each created make. Clear
    // releases the makes, leaving only the test's reference.
    EXPECT_EQ(abbr->RefCount, 3);
    makes.Clear();
    EXPECT_EQ(abbr->RefCount, 1);
    EXPECT_EQ(name->RefCount, 1);
    YarvelStringRelease(name);
    YarvelStringRelease(abbr);
}

// Binds the real library from the program folder, where every export must be present, then unloads
// it and binds it again in the same process.
TEST_F(YarvelPortalTest, RealEngineFromTheProgramFolder) {
    LoadYarvel();
    ASSERT_TRUE(YarvelLoaded());
    for (const void* slot : Slots()) EXPECT_NE(slot, nullptr);
    EXPECT_EQ(Yarvel().YarvelGetMinVinSizePermitted(), 9);
    EXPECT_EQ(Yarvel().YarvelGetEarliestSymbolYearAvailable(), 1985);
    UnloadYarvel();
    EXPECT_FALSE(YarvelLoaded());
    // Loaded again in the same process, as a test run does.
    BindYarvel(platform::ProgramFolder());
    EXPECT_EQ(Yarvel().YarvelGetMinVinSizePermitted(), 9);
    // The streamed text is evaluated only when the check fails, so Boxes()[0] is read only when a
    // box exists.
    EXPECT_TRUE(m_services.Boxes().empty()) << m_services.Boxes()[0].request.text;
}

// An engine that cannot start (here its data folder is missing) is one
// error of the binding, with the engine's own reason; its box is not shown
// and nothing stays loaded to answer later calls with "not started".
TEST_F(YarvelPortalTest, EngineThatCannotStartIsABindingError) {
    // Points the engine's data folder at a folder that does not exist, so its start fails with a
    // table error naming that path.
    yarvel_test::WriteHostIni(m_folder.WindowsDir(), m_folder.Path() + "absent/");
    try {
        LoadYarvel();
        ADD_FAILURE() << "the engine started without its tables";
    } catch (const EYarvelStart& e) {
        EXPECT_EQ(e.Cause().rfind("Cannot add table to database that does not exist\r\nTable, " +
                                      m_folder.Path() + "absent/",
                                  0),
                  0u)
            << e.Cause();
        EXPECT_EQ(e.Message(), "YarvelPortal: " + e.Cause());
    }
    EXPECT_FALSE(YarvelLoaded());
    EXPECT_THROW(Yarvel(), EYarvelPortal);
    UnloadYarvel();
    EXPECT_TRUE(m_services.Boxes().empty()) << m_services.Boxes()[0].request.text;
}

}  // namespace
