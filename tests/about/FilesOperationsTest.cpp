/*
 * Unit tests of the free functions behind the details window. They cover mapping .dll and .exe
 * names to platform names, converting YYYYMMDD build dates, and formatting and cutting clean-up
 * list lines. They also cover finding version files, building the details text, and clearing a
 * version file's build date. CleanupVersionFile rewrites only BuildDate in the first [General]
 * section, returns false for a file that is not a version file, and throws EFilesOperations where
 * it cannot write. platform::SetFileFaultHandler makes a chosen file step fail with an errno. Each
 * test resets the handler to empty before it ends, so later tests are unaffected.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "AboutTestSupport.h"
#include "FilesOperationsU.h"
#include "TestSupport.h"
#include "platform/Files.h"

namespace {

using about_test::TAboutFixture;

// Section titles, padded with spaces exactly as the details show them.
const std::string kSuiteTitle = "            Exe/Dll versions           ";
const std::string kVersionTitle = "           Version files info          ";

std::string VersionFile(const std::string& description, const std::string& buildDate) {
    return "[General]\r\nDescription=" + description + "\r\nBuildDate=" + buildDate + "\r\n";
}

struct TTextCase {
    const char* input;
    const char* expected;
};

// A .dll suffix in any case becomes a lib prefix and .so; .exe in any case is dropped. Other names
// are unchanged, and so is a bare ".dll" with no stem.
TEST(FilesOperations, PlatformFileNames) {
    const TTextCase cases[] = {{"Yarvel.dll", "libYarvel.so"}, {"qelEmail.DLL", "libqelEmail.so"},
                               {"Ondrik.exe", "Ondrik"},       {"PKMAINT.EXE", "PKMAINT"},
                               {"readme.txt", "readme.txt"},   {".dll", ".dll"}};
    for (const auto& c : cases) EXPECT_EQ(PlatformFileName(c.input), c.expected) << c.input;
}

// Only the first eight digits count, so a ninth is ignored; fewer than eight, or none, give an
// empty date.
TEST(FilesOperations, BuildDateConversion) {
    const TTextCase cases[] = {{"20080115", "01/15/2008"},
                               {"200801159", "01/15/2008"},
                               {"2008", ""},
                               {"2008011", ""},
                               {"", ""}};
    for (const auto& c : cases) EXPECT_EQ(ConvertBuildDate(c.input), c.expected) << c.input;
}

// The cut falls after the last " - ", so a name holding " - " keeps it, and any trailing space
// after the dash goes. A line without the separator is left whole.
TEST(FilesOperations, CleanupLineCutAfterTheDateSeparator) {
    const TTextCase cases[] = {{" a.ver     - 01/15/2008", " a.ver     -"},
                               {" a.ver - ", " a.ver -"},
                               {" x - y.ver - 01/02/2003", " x - y.ver -"},
                               {" no separator", " no separator"}};
    for (const auto& c : cases) EXPECT_EQ(CutAfterDateSeparator(c.input), c.expected) << c.input;
    // With width 9, the five-letter name is followed by four spaces. With width 2, shorter than
    // the name, it gets one. A four-digit date leaves nothing after "- ".
    EXPECT_EQ(CleanupLine("a.ver", 9, "20080115"), " a.ver    - 01/15/2008");
    EXPECT_EQ(CleanupLine("a.ver", 2, "2008"), " a.ver - ");
}

// Any file whose name ends in "ver", in any case and at any depth, is found, including "server"; a
// folder named x.ver is not. Paths come back relative to the folder and sorted without regard to
// case. A missing folder gives an empty list.
TEST(FilesOperations, VersionFilesFoundAtAnyDepthWithoutRegardToCase) {
    TAboutFixture fixture;
    for (const char* name : {"a.ver", "Sub/B.VER", "sub/deep/c.Ver", "server", "notes.txt",
                             "ver.txt", "x.ver/readme.txt"})
        fixture.Write(name, "");
    const std::vector<std::string> expected = {"a.ver", "server", "Sub/B.VER", "sub/deep/c.Ver"};
    EXPECT_EQ(FindVersionFiles(fixture.Folder()), expected);
    EXPECT_TRUE(FindVersionFiles(fixture.Folder() + "missing").empty());
}

// With nothing installed, the details are the suite title set between empty lines, with no
// version-file section.
TEST(FilesOperations, DetailsWithNoneOfTheSuiteAndNoVersionFile) {
    TAboutFixture fixture;
    const TDetailsText details = BuildDetailsText(fixture.Folder());
    const std::vector<std::string> expected = {"", kSuiteTitle, "", "", ""};
    EXPECT_EQ(details.Lines, expected);
    EXPECT_TRUE(details.VersionFiles.empty());
}

// Files are found whatever the case of their names and shown under fixed spellings, with names
// padded to one column. A file without our version block, or built with another language's block,
// shows an empty version.
TEST(FilesOperations, DetailsOfOurOwnBuiltFilesAndFilesWithoutOurVersionBlock) {
    TAboutFixture fixture;
    fixture.Install(YARVEL_LIBRARY, "libYarvel.so");
    fixture.Install(SHIPPED_PLUGIN, "LIBQELEMAIL.SO");
    fixture.Write("pkmaint", "no version information here");
    fixture.Install(OTHER_LANGUAGE_LIBRARY, "libPlimtor.so");
    const std::string v = OUR_FILE_VERSION;
    const std::vector<std::string> expected = {"",
                                               kSuiteTitle,
                                               "",
                                               " PKMaint         : ",
                                               " libPlimtor.so   : ",
                                               " libqelEmail.so  : " + v,
                                               " libYarvel.so    : " + v,
                                               "",
                                               ""};
    EXPECT_EQ(BuildDetailsText(fixture.Folder()).Lines, expected);
}

// Version files add a titled section after the suite. A blank description leaves the file out of
// the lines but not out of VersionFiles. A four-digit date shows empty. Files keep the order of
// their relative paths without regard to case.
TEST(FilesOperations, DetailsOfVersionFilesInSubFolders) {
    TAboutFixture fixture;
    fixture.Write("Data/Update1.ver", VersionFile("Rating update", "20080115"));
    fixture.Write("four.VER", VersionFile("Four digits", "2008"));
    fixture.Write("Sub/blank.ver", VersionFile("   ", "20080115"));
    const TDetailsText details = BuildDetailsText(fixture.Folder());
    const std::vector<std::string> expected = {"",
                                               kSuiteTitle,
                                               "",
                                               "",
                                               "",
                                               kVersionTitle,
                                               "",
                                               " Rating update (Update1.ver)  : 01/15/2008",
                                               " Four digits (four.VER)       : "};
    EXPECT_EQ(details.Lines, expected);
    const std::vector<std::string> files = {"Data/Update1.ver", "four.VER", "Sub/blank.ver"};
    EXPECT_EQ(details.VersionFiles, files);
}

TEST(FilesOperations, UnreadableVersionFileIsLeftOut) {
    TAboutFixture fixture;
    fixture.Write("good.ver", VersionFile("Good", "20080115"));
    const std::string locked = fixture.Write("locked.ver", VersionFile("Locked", "20080115"));
    // Reading locked.ver fails with EACCES; every other step and path succeeds.
    platform::SetFileFaultHandler([locked](platform::FileStep step, const std::string& path) {
        return step == platform::FileStep::Read && path == locked ? EACCES : 0;
    });
    const TDetailsText details = BuildDetailsText(fixture.Folder());
    platform::SetFileFaultHandler({});
    ASSERT_FALSE(details.Lines.empty());
    EXPECT_EQ(details.Lines.back(), " Good (good.ver)  : 01/15/2008");
}

// The binary contents are the bytes i*37 mod 256, starting with a NUL. A version file may carry
// comments, text before the sections, LF, CR or CR LF breaks, and a leading byte-order mark. The
// key matches without regard to case or surrounding spaces, and only its value and trailing spaces
// are removed, so "  builddate = 20080115  " becomes "  builddate =". An already empty date still
// returns true and changes nothing. A file without [General], binary data, or an empty file
// returns false and is left alone.
TEST(FilesOperations, CleanupChangesOnlyTheBuildDateOfAVersionFile) {
    std::string binary(3000, '\0');
    for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 37 % 256);
    const struct {
        const char* name;
        std::string before;
        bool versionFile;
        std::string after;
    } cases[] = {
        {"comments, blank lines, text before the sections, LF alone",
         "; made by the update builder\nnotes\n\n[general]\n; the date\n"
         "Description = Kept\n  builddate = 20080115  \nOther=1\n[Other]\nBuildDate=2\n",
         true,
         "; made by the update builder\nnotes\n\n[general]\n; the date\n"
         "Description = Kept\n  builddate =\nOther=1\n[Other]\nBuildDate=2\n"},
        {"CR LF, no line break at the end", "\xEF\xBB\xBF[General]\r\nBuildDate=20080115", true,
         "\xEF\xBB\xBF[General]\r\nBuildDate="},
        {"only the first General section counts",
         "[General]\r\nDescription=x\r\n[Other]\r\n[GENERAL]\r\nBuildDate=1\r\n", true,
         "[General]\r\nDescription=x\r\n[Other]\r\n[GENERAL]\r\nBuildDate=1\r\n"},
        {"date already empty", "[General]\rBuildDate=\r", true, "[General]\rBuildDate=\r"},
        {"ini file without General", "[Settings]\r\nBuildDate=20080115\r\n", false,
         "[Settings]\r\nBuildDate=20080115\r\n"},
        {"binary file", binary, false, binary},
        {"empty file", "", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TAboutFixture fixture;
        const std::string path = fixture.Write("Data/driver", c.before);
        EXPECT_EQ(CleanupVersionFile(path), c.versionFile);
        EXPECT_EQ(about_test::ReadFile(path), c.after);
    }
}

// A read-only file raises EFilesOperations with its path and stays unchanged. After write
// permission is restored, a failing rename also raises and leaves the original contents in place.
TEST(FilesOperations, CleanupRefusesAFileItCannotWrite) {
    TAboutFixture fixture;
    const std::string contents = VersionFile("Locked", "20080115");
    const std::string path = fixture.Write("locked.ver", contents);
    // Read-only: refused even where the superuser could write it.
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    ExpectMessage<EFilesOperations>([&] { CleanupVersionFile(path); },
                                    path + " is read-only: its build date was not cleared");
    EXPECT_EQ(about_test::ReadFile(path), contents);
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    // A failing write leaves the file too.
    platform::SetFileFaultHandler([](platform::FileStep step, const std::string&) {
        return step == platform::FileStep::Rename ? EACCES : 0;
    });
    EXPECT_THROW(CleanupVersionFile(path), EFilesOperations);
    platform::SetFileFaultHandler({});
    EXPECT_EQ(about_test::ReadFile(path), contents);
}

}  // namespace
