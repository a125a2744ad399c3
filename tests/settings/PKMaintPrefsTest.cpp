/*
 * Tests TPKMaint_Prefs, which reads maintenance settings for a folder through three files: the
 * default PKMaintd.xml and the all-users PKMainta.xml in that folder, and the user PKMaintu.xml in
 * the Windows folder. On construction it writes the all-users and user files back, holding only
 * values that differ from the defaults. It creates the roll backup folder when backups are enabled
 * and drops a roll backup override whose folder is missing. A missing default file or an
 * unparsable all-users file makes construction throw.
 */
#include "PKMaint_PrefsU.h"

#include <gtest/gtest.h>

#include "SettingsTestSupport.h"
#include "TestSupport.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "QEL_SettingsObj.h"
#include "platform/Files.h"
#include "platform/TempFolder.h"
#include "qelDataStorage.h"

namespace {

using settings_test::Stored;

// Declaration that the rewritten files start with; they use bare LF line ends, unlike the CRLF
// default file.
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Default file with CRLF ends and tabs; it must come back byte for byte, since only the other two
// files are rewritten.
const std::string kDefaults =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<QELSettings>\r\n"
    "\t<Backup>\r\n"
    "\t\t<Enabled>1</Enabled>\r\n"
    "\t\t<Capacity>30</Capacity>\r\n"
    "\t\t<LatestBackupDate>01/15/2008</LatestBackupDate>\r\n"
    "\t</Backup>\r\n"
    "\t<Email>\r\n"
    "\t\t<EmailAddress>support@example.com</EmailAddress>\r\n"
    "\t</Email>\r\n"
    "\t<AutoCleanup Enabled=\"1\"/>\r\n"
    "\t<Database>\r\n"
    "\t\t<StructSize>12</StructSize>\r\n"
    "\t</Database>\r\n"
    "</QELSettings>\r\n";

class PKMaintPrefsTest : public ::testing::Test {
protected:
    // The folder always with one trailing slash, the form in which the prefs report it.
    std::string Folder() const { return m_temp.Path() + "maint/"; }
    std::string AllUsersFile() const { return Folder() + "PKMainta.xml"; }
    // The user file lives in the temp folder's Windows directory, not beside the other two.
    std::string UserFile() const { return m_temp.WindowsDir() + "PKMaintu.xml"; }
    void Write(const std::string& relative, const std::string& text) {
        m_temp.Write(relative, text);
    }
    static std::string Read(const std::string& file) { return settings_test::ReadRaw(file); }

    platform::testing::TempFolder m_temp;
};

TEST_F(PKMaintPrefsTest, ReadsAFolderWithOnlyTheDefaultFile) {
    Write("maint/PKMaintd.xml", kDefaults);
    // Passed without a trailing slash; the Folder() check shows that the prefs add one.
    const TPKMaint_Prefs prefs(m_temp.Path() + "maint");

    EXPECT_EQ(prefs.Folder(), Folder());
    EXPECT_TRUE(prefs.BackupEnabled());
    EXPECT_EQ(prefs.Capacity(), 30);
    EXPECT_EQ(prefs.LatestBackupDate(), "01/15/2008");
    EXPECT_EQ(prefs.RollBackupPath(), Folder() + "RollBackup");
    EXPECT_EQ(prefs.UserBackupPath(), "");
    EXPECT_EQ(prefs.EmailAddress(), "support@example.com");
    EXPECT_TRUE(prefs.AutoCleanupEnabled());
    EXPECT_EQ(prefs.StructSize(), 12);
    EXPECT_FALSE(prefs.ViewRTRXml());
    // Backups are enabled and no override exists, so the default roll backup folder is created.
    EXPECT_TRUE(platform::DirectoryExists(Folder() + "RollBackup"));

    // Values equal to the default file's items are not repeated; the clean-up
    // switch is only an attribute there, so it is stored.
    EXPECT_EQ(Read(AllUsersFile()), kDeclaration +
                                        "<QELSettings>\n\t<AutoCleanup>\n\t\t<Enabled>1</Enabled>"
                                        "\n\t</AutoCleanup>\n</QELSettings>\n");
    // The user file is written even with nothing to hold, as an empty root.
    EXPECT_EQ(Read(UserFile()), kDeclaration + "<QELSettings>\n</QELSettings>\n");
    EXPECT_EQ(Read(Folder() + "PKMaintd.xml"), kDefaults);
}

// A value held only by the user file is moved: after construction the all-users file has 50 and
// the user file has no Capacity item.
TEST_F(PKMaintPrefsTest, CapacityHeldOnlyByTheUserMovesToAllUsers) {
    Write("maint/PKMaintd.xml", kDefaults);
    Write("windows/PKMaintu.xml",
          "<QELSettings><Backup><Capacity>50</Capacity></Backup></QELSettings>");
    const TPKMaint_Prefs prefs(Folder());
    EXPECT_EQ(prefs.Capacity(), 50);
    EXPECT_EQ(Stored(AllUsersFile(), "QELSettings/Backup", "Capacity"), "50");
    EXPECT_EQ(Stored(UserFile(), "QELSettings/Backup", "Capacity"), std::nullopt);
}

struct RollBackupCase {
    const char* name;
    bool folderExists;
    bool kept;
};

class RollBackupTest : public PKMaintPrefsTest,
                       public ::testing::WithParamInterface<RollBackupCase> {};

// When the custom folder exists, the override is kept and the default folder is not created. When
// it is missing, the override is removed from the all-users file and the default folder is created
// in its place, without creating the custom one.
TEST_P(RollBackupTest, KeepsAnExistingOverrideAndDropsAMissingOne) {
    const std::string custom = m_temp.Path() + "elsewhere/Roll";
    if (GetParam().folderExists) platform::ForceDirectories(custom);
    Write("maint/PKMaintd.xml", kDefaults);
    Write("maint/PKMainta.xml", "<QELSettings><Backup><RollBackupPath>" + custom +
                                    "</RollBackupPath></Backup><ViewRTRXml>1</ViewRTRXml>"
                                    "</QELSettings>");
    const TPKMaint_Prefs prefs(Folder());
    EXPECT_TRUE(prefs.ViewRTRXml());
    if (GetParam().kept) {
        EXPECT_EQ(prefs.RollBackupPath(), custom);
        EXPECT_EQ(Stored(AllUsersFile(), "QELSettings/Backup", "RollBackupPath"), custom);
        EXPECT_FALSE(platform::DirectoryExists(Folder() + "RollBackup"));
    } else {
        EXPECT_EQ(prefs.RollBackupPath(), Folder() + "RollBackup");
        EXPECT_EQ(Stored(AllUsersFile(), "QELSettings/Backup", "RollBackupPath"), std::nullopt);
        EXPECT_TRUE(platform::DirectoryExists(Folder() + "RollBackup"));
        EXPECT_FALSE(platform::DirectoryExists(custom));
    }
}

INSTANTIATE_TEST_SUITE_P(Overrides, RollBackupTest,
                         ::testing::Values(RollBackupCase{"FolderExists", true, true},
                                           RollBackupCase{"FolderMissing", false, false}),
                         [](const auto& row) { return std::string(row.param.name); });

// The default file has no Capacity, so the prefs' own fallback of 30 is used and stored in the
// all-users file. Enabled equals the default file's 0 and is not stored.
TEST_F(PKMaintPrefsTest, NoBackupFolderWhenBackupsAreOff) {
    Write("maint/PKMaintd.xml", "<QELSettings><Backup><Enabled>0</Enabled></Backup></QELSettings>");
    const TPKMaint_Prefs prefs(Folder());
    EXPECT_FALSE(prefs.BackupEnabled());
    EXPECT_EQ(prefs.Capacity(), 30);
    EXPECT_FALSE(platform::DirectoryExists(Folder() + "RollBackup"));
    EXPECT_EQ(Stored(AllUsersFile(), "QELSettings/Backup", "Capacity"), "30");
    EXPECT_EQ(Stored(AllUsersFile(), "QELSettings/Backup", "Enabled"), std::nullopt);
}

TEST_F(PKMaintPrefsTest, MissingDefaultFileIsAnError) {
    platform::ForceDirectories(Folder());
    ExpectMessage<Exception>(
        [&] { TPKMaint_Prefs prefs(Folder()); },
        "Storage name invalid (" + Folder() + "PKMaintd.xml).  Cannot load storage data.");
}

// The first construction reports the broken file. The second reads normally because the broken
// file was set aside and replaced.
TEST_F(PKMaintPrefsTest, BrokenAllUsersFileIsReportedOnceThenReplaced) {
    Write("maint/PKMaintd.xml", kDefaults);
    Write("maint/PKMainta.xml", "garbage");
    EXPECT_THROW(TPKMaint_Prefs{Folder()}, ESettingsObj);
    const TPKMaint_Prefs prefs(Folder());
    EXPECT_EQ(prefs.EmailAddress(), "support@example.com");
    EXPECT_EQ(platform::ListFilesRecursive(Folder()).size(), 3u);  // default, new, set aside
}

}  // namespace
