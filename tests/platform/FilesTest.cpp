/*
 * Exercises the platform path and file helpers against real files in a temporary folder: splitting
 * paths and changing extensions, case-insensitive lookup, recursive listing, rename, delete,
 * truncate, atomic replacement and turning file-name bytes into program text. Some tests install a
 * handler with SetFileFaultHandler that makes chosen file steps fail with an errno value. They
 * clear it with an empty handler before later checks, because it stays in place until it is
 * replaced. Environment variables a test changes are put back at its end for the same reason.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>

#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/TempFolder.h"
#include "platform/TextCodec.h"

using namespace platform;

// With WINDIR empty the directory comes from XDG_CONFIG_HOME plus a fixed subfolder; with WINDIR
// set, its trailing delimiter is dropped, so "win/" gives "win".
TEST(PathsTest, WindowsDirectoryFallsBackToXdg) {
    platform::testing::TempFolder temp(false);
    // The old value is kept with a flag for null, so a variable that was unset ends unset again
    // rather than set to an empty string.
    const char* oldWin = getenv("WINDIR");
    const std::string saved = oldWin ? oldWin : "";
    setenv("WINDIR", "", 1);
    setenv("XDG_CONFIG_HOME", (temp.Path() + "cfg").c_str(), 1);
    EXPECT_EQ(WindowsDirectory(), temp.Path() + "cfg/pollark");
    setenv("WINDIR", (temp.Path() + "win/").c_str(), 1);
    EXPECT_EQ(WindowsDirectory(), temp.Path() + "win");
    if (oldWin)
        setenv("WINDIR", saved.c_str(), 1);
    else
        unsetenv("WINDIR");
    unsetenv("XDG_CONFIG_HOME");
}

TEST(PathsTest, ProgramAndFileNameParts) {
    EXPECT_EQ(ProgramFolder().back(), PathDelim);
    EXPECT_EQ(ExtractFileName(ProgramFileName()), "platform_tests");
    EXPECT_EQ(ExtractFilePath("/a/b/c.txt"), "/a/b/");
    EXPECT_EQ(ExtractFileName("/a/b/c.txt"), "c.txt");
    // Only a dot in the file-name part marks an extension, so the dot in the folder "b.c" is left
    // alone and ".log" is appended.
    EXPECT_EQ(ChangeFileExt("/a/b.c/Ondrik", ".log"), "/a/b.c/Ondrik.log");
    // An extension of any length is replaced, so ".exe" becomes ".logger".
    EXPECT_EQ(ChangeFileExt("/a/x.exe", ".logger"), "/a/x.logger");
    // Blanks in the path do not shorten or alter it.
    EXPECT_EQ(ShortPathName("/Some Long/Path Name"), "/Some Long/Path Name");
    // An address inside the library yields that library's file, which lies beside the test
    // program.
    EXPECT_EQ(ModuleFileName(reinterpret_cast<const void*>(&ProgramFolder)),
              ExtractFilePath(ProgramFileName()) + "libplatform.so");
}

TEST(FilesTest, FindFileNoCaseAndListing) {
    platform::testing::TempFolder temp;
    temp.Write("d/YARVEL.dbf", "x");
    temp.Write("d/sub/deep/a.ver", "y");
    // The name is matched without regard to case, and the result uses the spelling stored on disk;
    // the folder works with or without a trailing delimiter.
    EXPECT_EQ(FindFileNoCase(temp.Path() + "d", "yarvel.DBF"), temp.Path() + "d/YARVEL.dbf");
    EXPECT_EQ(FindFileNoCase(temp.Path() + "d/", "absent.dbf"), "");
    // A folder whose name matches still gives empty, because only files are found.
    EXPECT_EQ(FindFileNoCase(temp.Path() + "d/", "sub"), "") << "folders are not files";
    const std::vector<std::string> listed{temp.Path() + "d/YARVEL.dbf",
                                          temp.Path() + "d/sub/deep/a.ver"};
    // Only files are listed, with full paths, and folders on the way are left out.
    EXPECT_EQ(ListFilesRecursive(temp.Path() + "d"), listed);
    EXPECT_TRUE(RenameFile(temp.Path() + "d/YARVEL.dbf", temp.Path() + "d/y.dbf"));
    EXPECT_TRUE(FileExists(temp.Path() + "d/y.dbf"));
    EXPECT_TRUE(DeleteFile(temp.Path() + "d/y.dbf"));
    EXPECT_FALSE(FileExists(temp.Path() + "d/y.dbf"));
    // Deleting a file that is no longer there still reports success.
    EXPECT_TRUE(DeleteFile(temp.Path() + "d/y.dbf")) << "already gone counts as deleted";
}

// The handler gets the step and the path and returns an errno value; nonzero makes that step fail
// without touching the file.
TEST(FilesTest, TruncateAndDeleteGoThroughTheFaultSeam) {
    platform::testing::TempFolder temp;
    const std::string file = temp.Write("f.dat", "contents");
    SetFileFaultHandler([](FileStep step, const std::string&) {
        return step == FileStep::Delete || step == FileStep::Truncate ? EPERM : 0;
    });
    EXPECT_FALSE(DeleteFile(file));
    EXPECT_FALSE(TruncateFile(file));
    SetFileFaultHandler({});
    // The failed truncate left the contents as they were.
    EXPECT_EQ(temp.Read("f.dat"), "contents");
    EXPECT_TRUE(TruncateFile(file));
    EXPECT_TRUE(FileExists(file));
    EXPECT_EQ(temp.Read("f.dat"), "");
    // Truncating a missing file fails rather than creating an empty one.
    EXPECT_FALSE(TruncateFile(temp.Path() + "absent.dat"));
}

TEST(FilesTest, AtomicWriteReplacesWholeFile) {
    platform::testing::TempFolder temp;
    const std::string file = temp.Write("f.dat", "old contents");
    // The mode is set before the write, so the check at the end shows that the replacement file
    // takes over these bits rather than getting default ones.
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    ASSERT_TRUE(WriteFileAtomic(file, "new"));
    std::string text;
    ASSERT_TRUE(ReadWholeFile(file, text));
    EXPECT_EQ(text, "new");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "the file keeps its permission bits";
    std::string error;
    EXPECT_FALSE(ReadWholeFile(temp.Path() + "missing", text, &error));
    // The error text names the file that could not be read.
    EXPECT_NE(error.find("missing"), std::string::npos);
}

// Each row pairs raw file-name bytes with the expected text. Valid UTF-8 is converted, bytes that
// are not valid UTF-8 are kept as they are, a character the target code page lacks becomes '?',
// and a sequence cut short is kept as raw bytes.
TEST(FilesTest, FileNamesBecomeText) {
    const struct {
        const char* name;
        const char* text;
    } cases[] = {{"plain.ver", "plain.ver"},
                 {"\xC3\xBCn\xC3\xAF"
                  "code.ver",
                  "\xFCn\xEF"
                  "code.ver"},  // UTF-8
                 {"\xFCn\xEF"
                  "code.ver",
                  "\xFCn\xEF"
                  "code.ver"},               // Windows-1252 kept
                 {"\xD0\x96.ver", "?.ver"},  // not in Windows-1252
                 {"cut\xC3", "cut\xC3"}};    // a sequence cut short
    // The raw name is streamed with a failure so the failing row can be identified.
    for (const auto& c : cases) EXPECT_EQ(FileNameText(c.name), c.text) << c.name;
}
