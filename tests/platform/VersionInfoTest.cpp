/*
 * Checks ReadVersionValue, which reads a named string from a built file's version block, against
 * the platform library and against files that carry no block.
 */
#include <gtest/gtest.h>

#include "platform/Paths.h"
#include "platform/TempFolder.h"
#include "platform/VersionInfo.h"

using namespace platform;

TEST(VersionInfoTest, BuiltFilesCarryTheirBlock) {
    // Fixed values are compared exactly; build-dependent ones are only checked for being
    // non-empty.
    EXPECT_EQ(ReadVersionValue(PLATFORM_LIB, "OriginalFilename"), "libplatform.so");
    EXPECT_EQ(ReadVersionValue(PLATFORM_LIB, "FileDescription"), "Platform services");
    EXPECT_FALSE(ReadVersionValue(PLATFORM_LIB, "FileVersion").empty());
    EXPECT_FALSE(ReadVersionValue(PLATFORM_LIB, "ProductName").empty());
    // An empty entry and an unknown key both give empty text.
    EXPECT_EQ(ReadVersionValue(PLATFORM_LIB, "LegalTradeMarks"), "");
    EXPECT_EQ(ReadVersionValue(PLATFORM_LIB, "NoSuchKey"), "");
}

TEST(VersionInfoTest, FilesWithoutBlockGiveEmpty) {
    platform::testing::TempFolder temp;
    // The test program itself is ELF without a block; the others are not ELF at all.
    for (const std::string& file :
         std::vector<std::string>{ProgramFileName(), temp.Write("text.txt", "hello"),
                                  temp.Write("fake.so", std::string("\x7f"
                                                                    "ELF\2\1\1",
                                                                    7)),
                                  temp.Path() + "absent"})
        EXPECT_EQ(ReadVersionValue(file, "FileVersion"), "") << file;
}
