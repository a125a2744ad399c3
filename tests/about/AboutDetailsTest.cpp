/*
 * Tests of the details window (TFmAboutDetails), which lists version information and version files
 * under a fixture folder. The window also switches to a clean-up mode that clears build dates, and
 * it e-mails the details. Each test writes its files into the fixture folder before calling Make,
 * because the window reads the folder when it is built: a file deleted later stays in the list.
 * Message boxes, the clipboard and the cursor go through the fixture's m_services recorder, which
 * answers the next box with a queued answer and keeps every box shown. The e-mail tests also read
 * the calls that the recording plug-in logs.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "About.h"
#include "AboutTestSupport.h"
#include "FilesOperationsU.h"
#include "FmAboutDetailsU.h"
#include "QtText.h"
#include "WindowTextsFit.h"
#include "platform/Files.h"

namespace {

using about_test::TAboutFixture;

// Builds the text of a version file: a [General] section with Description and BuildDate, each line
// ended by CR LF. buildDate goes in as given: eight digits YYYYMMDD, or shorter to test a date
// that shows as nothing.
std::string VersionFile(const std::string& description, const std::string& buildDate) {
    return "[General]\r\nDescription=" + description + "\r\nBuildDate=" + buildDate + "\r\n";
}

// Maintenance preferences whose Email address the e-mail test expects as the recipient, once
// MaintenanceFolder points at the folder that holds this as PKMaintd.xml.
const std::string kMaintenanceDefaults =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<QELSettings>\r\n"
    "\t<Email>\r\n"
    "\t\t<EmailAddress>support@host.example</EmailAddress>\r\n"
    "\t</Email>\r\n"
    "</QELSettings>\r\n";

class AboutDetailsTest : public ::testing::Test, protected TAboutFixture {
protected:
    // Every test starts with a user name and an install location that exists, since the e-mail
    // step writes VersionMessage.txt there. Writing the empty .keep file is what creates that
    // folder.
    AboutDetailsTest() {
        m_properties.UserName = "Pollark User";
        m_properties.InstallLocation = Folder() + "inst";
        Write("inst/.keep", "");
    }
    // Builds a fresh window with a null parent over the fixture folder, using m_properties as they
    // stand at the call. Tests that vary the properties change them first.
    std::unique_ptr<TFmAboutDetails> Make() {
        return std::make_unique<TFmAboutDetails>(nullptr, m_properties, Folder());
    }
    // The press goes to the memo's viewport, the widget inside the QPlainTextEdit that receives
    // mouse events, not to the memo itself.
    static void Press(TFmAboutDetails& details, Qt::MouseButton button,
                      Qt::KeyboardModifiers modifiers) {
        QTest::mousePress(details.findChild<QPlainTextEdit*>("MemoDetails")->viewport(), button,
                          modifiers);
    }
    // Shift, Ctrl and Alt together: per the table test, the only set that turns on clean-up mode
    // with the right button.
    static const Qt::KeyboardModifiers kAll;
    // Looks the clean-up list up by the object name the window gives it; the list exists while
    // hidden, so it can be fetched in either mode.
    static QListWidget& CleanupList(TFmAboutDetails& details) {
        return *details.findChild<QListWidget*>("LbxCleanupVersions_Show");
    }
    static void Click(TFmAboutDetails& details, const char* button) {
        QTest::mouseClick(details.findChild<QPushButton*>(button), Qt::LeftButton);
    }
    // Collects the text of each recorded box in the order shown, so a test can compare the whole
    // sequence at once.
    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        for (const auto& box : m_services.Boxes()) texts.push_back(box.request.text);
        return texts;
    }
    // The file the e-mail step writes the detail lines to: VersionMessage.txt directly under the
    // install location.
    std::string MessageFile() const { return Folder() + "inst/VersionMessage.txt"; }

    TAboutBoxProperties m_properties;
};
const Qt::KeyboardModifiers AboutDetailsTest::kAll =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;

// The version-file line shows the description, the bare file name without its Data folder, and the
// date converted from 20080115 to 01/15/2008. The memo holds every detail line joined by line
// feeds.
TEST_F(AboutDetailsTest, ShowsTheDetailsText) {
    Write("Data/Update1.ver", VersionFile("Rating update", "20080115"));
    auto details = Make();
    const auto* memo = details->findChild<QPlainTextEdit*>("MemoDetails");
    QStringList lines;
    for (const std::string& line : details->DetailLines()) lines << ToQString(line);
    EXPECT_EQ(memo->toPlainText(), lines.join('\n'));
    EXPECT_EQ(details->DetailLines().back(), " Rating update (Update1.ver)  : 01/15/2008");
    EXPECT_TRUE(memo->isReadOnly());
    // 404 by 283 is the size when no line needs more width; the next test checks that a long line
    // grows it.
    EXPECT_EQ(details->size(), QSize(404, 283));
    EXPECT_TRUE(details->findChild<QPushButton*>("BtnCleanup")->isHidden());
    EXPECT_TRUE(details->findChild<QWidget*>("PnlCleanupVersionFile")->isHidden());
}

// A 120-character description makes the line wider than the memo at the default size, so the
// window is built wider than 404.
TEST_F(AboutDetailsTest, WidenedForALongVersionLine) {
    Write("long.ver", VersionFile(std::string(120, 'D'), "20080115"));
    auto details = Make();
    EXPECT_GT(details->width(), 404);
    details->show();  // the anchors apply once the window has its size
    // The buttons keep to the right edge.
    const auto* close = details->findChild<QPushButton*>("btnClose");
    // geometry().right() is the button's last pixel column, so after widening the gap between that
    // column and the window width stays 7.
    EXPECT_EQ(details->width() - close->geometry().right(), 7);
}

// With no files the details are an empty line, the suite title and three empty lines. Each one
// followed by CR gives "\r", the title, "\r", and then "\r\r\r".
TEST_F(AboutDetailsTest, ClipboardHoldsEachLineWithACarriageReturn) {
    auto details = Make();
    Click(*details, "btnPasteClipboard");
    EXPECT_EQ(m_services.Clipboard(), "\r            Exe/Dll versions           \r\r\r\r");
}

// Only the right button with all three modifiers switches modes. Two of the three, none at all, or
// another button with all three leave normal mode. In clean-up mode the clean-up button and panel
// replace the memo and the e-mail and clipboard buttons.
TEST_F(AboutDetailsTest, CleanupModeOnlyWithTheRightPressAndAllThreeKeys) {
    const struct {
        Qt::MouseButton button;
        Qt::KeyboardModifiers modifiers;
        bool cleanup;
    } cases[] = {{Qt::RightButton, kAll, true},
                 {Qt::RightButton, Qt::ShiftModifier | Qt::ControlModifier, false},
                 {Qt::RightButton, Qt::ControlModifier | Qt::AltModifier, false},
                 {Qt::RightButton, Qt::NoModifier, false},
                 {Qt::LeftButton, kAll, false},
                 {Qt::MiddleButton, kAll, false}};
    for (const auto& c : cases) {
        auto details = Make();
        // isVisible is false for every child of a hidden window, so the window must be shown
        // before visibility can tell the modes apart.
        details->show();
        Press(*details, c.button, c.modifiers);
        EXPECT_EQ(details->CleanupMode(), c.cleanup);
        EXPECT_EQ(details->findChild<QPushButton*>("BtnCleanup")->isVisible(), c.cleanup);
        EXPECT_EQ(details->findChild<QWidget*>("PnlCleanupVersionFile")->isVisible(), c.cleanup);
        EXPECT_EQ(details->findChild<QPlainTextEdit*>("MemoDetails")->isVisible(), !c.cleanup);
        EXPECT_EQ(details->findChild<QPushButton*>("BtnEmail")->isVisible(), !c.cleanup);
        EXPECT_EQ(details->findChild<QPushButton*>("btnPasteClipboard")->isVisible(), !c.cleanup);
    }
}

// CutTexts lists captions that do not fit their widgets. An empty result before and after the
// switch means both layouts show every text whole, even without show().
TEST_F(AboutDetailsTest, TextsShowWholeInBothModes) {
    auto details = Make();
    EXPECT_EQ(window_test::CutTexts(*details), std::vector<std::string>());
    Press(*details, Qt::RightButton, kAll);
    EXPECT_EQ(window_test::CutTexts(*details), std::vector<std::string>());
}

// The list holds every version file, sorted by bare name without regard to case, including one
// whose blank description leaves it out of the details. Names are padded so the dashes line up
// under the longest name, Update1.ver: blank.ver gets two extra spaces. A four-digit date leaves
// nothing after "- ".
TEST_F(AboutDetailsTest, CleanupListHoldsEveryVersionFile) {
    Write("Data/Update1.ver", VersionFile("Rating update", "20080115"));
    Write("blank.ver", VersionFile("  ", "20091231"));
    Write("Sub/short.VER", VersionFile("Short", "2008"));
    auto details = Make();
    Press(*details, Qt::RightButton, kAll);
    QStringList shown;
    for (int i = 0; i < CleanupList(*details).count(); ++i)
        shown << CleanupList(*details).item(i)->text();
    EXPECT_EQ(shown, QStringList({" blank.ver   - 12/31/2009", " short.VER   - ",
                                  " Update1.ver - 01/15/2008"}));
}

// With nothing selected the click only asks for a selection and shows no confirmation. No leaves
// the file and its entry alone. Yes empties BuildDate, keeps Description, and cuts the entry after
// its dash. The ampersand in the name appears unchanged in the confirmation text.
TEST_F(AboutDetailsTest, CleanupOfOneFile) {
    const struct {
        const char* name;
        bool select;
        int answer;
        std::vector<std::string> boxes;
        bool cleared;
    } cases[] = {
        {"nothing selected",
         false,
         platform::mrYes,
         {"Please select file you want to cleanup"},
         false},
        {"No", true, platform::mrNo, {"Are you sure you want to cleanup R&D.ver file?"}, false},
        {"Yes", true, platform::mrYes, {"Are you sure you want to cleanup R&D.ver file?"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string contents = VersionFile("Research", "20080115");
        // The file is rewritten on every pass, so each case starts from the dated contents left
        // unchanged by nothing.
        const std::string path = Write("R&D.ver", contents);
        // Drops the boxes of the previous case, so BoxTexts holds only this case's.
        m_services.ClearRecords();
        auto details = Make();
        Press(*details, Qt::RightButton, kAll);
        QListWidget& list = CleanupList(*details);
        ASSERT_EQ(list.count(), 1);
        if (c.select) list.setCurrentRow(0);
        // The queued answer is taken by the first box shown. In the nothing-selected case that box
        // is the select-a-file notice, so Yes changes nothing there.
        m_services.AnswerNextBox(c.answer);
        Click(*details, "BtnCleanup");
        EXPECT_EQ(BoxTexts(), c.boxes);
        ASSERT_TRUE(platform::FileExists(path));
        const std::string after = about_test::ReadFile(path);
        if (c.cleared) {
            EXPECT_NE(after.find("BuildDate=\r\n"), std::string::npos) << after;
            EXPECT_NE(after.find("Description=Research"), std::string::npos) << after;
            // With one entry there is no padding; only " -" remains once the date and the space
            // before it are cut.
            EXPECT_EQ(list.item(0)->text(), " R&D.ver -");
        } else {
            EXPECT_EQ(after, contents);
            EXPECT_EQ(list.item(0)->text(), " R&D.ver - 01/15/2008");
        }
    }
}

// After Yes, a second box says why nothing changed, and both the file's bytes and its list entry
// stay as they were. A file that is not a version file is named by its bare name. A read-only one
// is named by its full path, chosen below when named is empty.
TEST_F(AboutDetailsTest, CleanupLeavesWhatItMustNotChange) {
    std::string binary(3000, '\x01');
    // A NUL byte among the 0x01 bytes; with it the file is reported as not a version file.
    binary[7] = '\0';
    // The message names the file by its name, or by its path when it
    // cannot be written.
    const struct {
        const char* name;
        std::string file, contents;
        bool readOnly;
        std::string named, said;
    } cases[] = {
        {"not a version file", "Data/driver", binary, false, "driver",
         " is not a version file: it was left unchanged"},
        {"read-only", "old.ver", VersionFile("Old", "20080115"), true, "",
         " is read-only: its build date was not cleared"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder holding a single file, so the list has exactly one entry.
        // "driver" is listed because its name ends in "ver".
        const std::string folder = Folder() + c.name + "/";  // one file in it
        const std::string path = Write(c.name + std::string("/") + c.file, c.contents);
        if (c.readOnly) {
            // 0444 takes write permission from everyone; the clean-up refuses such a file by its
            // mode, whoever runs the test.
            ASSERT_EQ(chmod(path.c_str(), 0444), 0);
        }
        m_services.ClearRecords();
        auto details = std::make_unique<TFmAboutDetails>(nullptr, m_properties, folder);
        Press(*details, Qt::RightButton, kAll);
        QListWidget& list = CleanupList(*details);
        ASSERT_EQ(list.count(), 1);
        const QString entry = list.item(0)->text();
        list.setCurrentRow(0);
        m_services.AnswerNextBox(platform::mrYes);
        Click(*details, "BtnCleanup");
        ASSERT_EQ(BoxTexts().size(), 2u);
        // The first box is the confirmation answered Yes; the second names the file and the
        // reason.
        EXPECT_EQ(BoxTexts()[1], (c.named.empty() ? path : c.named) + c.said);
        EXPECT_EQ(about_test::ReadFile(path), c.contents);
        EXPECT_EQ(list.item(0)->text(), entry);
    }
}

// Names come from the file system in UTF-8 and are shown as the characters
// they are: in the details, the clean-up list and the confirmation.
TEST_F(AboutDetailsTest, FileNamesInUtf8ShowAsTheyAre) {
    // The file name is given as UTF-8 bytes; the details and the list must show it decoded as
    // UTF-8.
    const std::string path = Write(
        "\xC3\xBCn\xC3\xAF"
        "code.ver",
        VersionFile("Update", "20080115"));
    auto details = Make();
    const QString name = QString::fromUtf8(
        "\xC3\xBCn\xC3\xAF"
        "code.ver");
    EXPECT_TRUE(details->findChild<QPlainTextEdit*>("MemoDetails")
                    ->toPlainText()
                    .contains(" Update (" + name + ")  : 01/15/2008"));
    Press(*details, Qt::RightButton, kAll);
    QListWidget& list = CleanupList(*details);
    ASSERT_EQ(list.count(), 1);
    // The list entry has no padding, being the only one, and carries the converted date.
    EXPECT_EQ(list.item(0)->text(), " " + name + " - 01/15/2008");
    list.setCurrentRow(0);
    m_services.AnswerNextBox(platform::mrYes);
    Click(*details, "BtnCleanup");
    EXPECT_EQ(BoxTexts(), std::vector<std::string>({"Are you sure you want to cleanup \xFCn\xEF"
                                                    "code.ver file?"}));
    // Reading the file back by the same UTF-8 path and finding an empty BuildDate shows that the
    // clean-up wrote the file the name refers to.
    EXPECT_EQ(ReadVersionFile(path).BuildDate, "");
}

// The file is deleted after the list is built. Cleaning it with Yes does not create it again, and
// its entry is still cut back to its dash.
TEST_F(AboutDetailsTest, CleanupOfAFileGoneMeanwhileOnlyCutsTheEntry) {
    const std::string path = Write("gone.ver", VersionFile("Gone", "20080115"));
    auto details = Make();
    Press(*details, Qt::RightButton, kAll);
    ASSERT_TRUE(platform::DeleteFile(path));
    CleanupList(*details).setCurrentRow(0);
    m_services.AnswerNextBox(platform::mrYes);
    Click(*details, "BtnCleanup");
    EXPECT_FALSE(platform::FileExists(path));
    EXPECT_EQ(CleanupList(*details).item(0)->text(), " gone.ver -");
}

// Install copies the recording plug-in under the file name the portal looks for. In each case the
// message file holds every detail line ended by CR LF, and the plug-in logs three calls: start,
// send, stop. The recipient reaches it as "(null)" unless the maintenance preferences supply one.
// A successful send shows no box.
TEST_F(AboutDetailsTest, EmailSavesTheMessageAndSendsIt) {
    Install(RECORDING_PLUGIN, "libqelEmail.so");
    Write("maint/PKMaintd.xml", kMaintenanceDefaults);
    const struct {
        const char* name;
        std::string maintenance;
        const char* recipient;
    } cases[] = {{"no maintenance folder", "", "(null)"},
                 {"maintenance folder missing", Folder() + "nowhere", "(null)"},
                 {"maintenance preferences", Folder() + "maint", "support@host.example"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the log keeps PluginCalls to this case's calls only.
        std::remove((Folder() + "plugin.log").c_str());
        m_properties.MaintenanceFolder = c.maintenance;
        auto details = Make();
        Click(*details, "BtnEmail");
        std::string expected;
        for (const std::string& line : details->DetailLines()) expected += line + "\r\n";
        EXPECT_EQ(about_test::ReadFile(MessageFile()), expected);
        ASSERT_EQ(PluginCalls().size(), 3u);
        // The send arguments in logged order are the recipient, a null second address, the subject
        // built from the user name, the message file, and two zeros.
        EXPECT_EQ(PluginCalls()[1], std::string("send ") + c.recipient +
                                        "|(null)|Pollark User: Pollark Version Info|" +
                                        MessageFile() + "|0|0");
        EXPECT_TRUE(m_services.Boxes().empty());
    }
}

// Each failure shows its error box only after the message file is written. A missing plug-in and a
// maintenance folder without PKMaintd.xml each give one box and no plug-in call, and the cursor is
// back to the default afterwards.
TEST_F(AboutDetailsTest, EmailErrorsAreShownAfterTheMessageIsSaved) {
    const struct {
        const char* name;
        bool plugin;
        std::string maintenance;
        std::string error;
    } cases[] = {
        {"plug-in missing", false, "",
         "Attempt to access QEL Send Email library when plugin not available"},
        {"preferences unreadable", true, Folder() + "empty-maint",
         "Storage name invalid (" + Folder() +
             "empty-maint/PKMaintd.xml).  Cannot load storage data."},
    };
    // The folder exists but holds no preferences file, which makes loading the preferences fail.
    Write("empty-maint/.keep", "");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(MessageFile().c_str());
        // The plug-in is removed on every pass and installed again only where the case needs it.
        platform::DeleteFile(Folder() + "libqelEmail.so");
        if (c.plugin) Install(RECORDING_PLUGIN, "libqelEmail.so");
        m_services.ClearRecords();
        m_properties.MaintenanceFolder = c.maintenance;
        auto details = Make();
        Click(*details, "BtnEmail");
        EXPECT_EQ(BoxTexts(), std::vector<std::string>({c.error}));
        EXPECT_TRUE(platform::FileExists(MessageFile()));
        EXPECT_TRUE(PluginCalls().empty());
        EXPECT_EQ(m_services.Cursor(), platform::crDefault);
    }
}

// A plain file at the install location path makes writing VersionMessage.txt fail. The single box
// starts with "Unable to write" and that path; rfind at position 0 tests only the prefix. The
// plug-in is never called.
TEST_F(AboutDetailsTest, UnwritableMessageFolderIsAnErrorAndSendsNothing) {
    Install(RECORDING_PLUGIN, "libqelEmail.so");
    Write("blocked", "a file where the folder should be");
    m_properties.InstallLocation = Folder() + "blocked";
    auto details = Make();
    Click(*details, "BtnEmail");
    ASSERT_EQ(m_services.Boxes().size(), 1u);
    EXPECT_EQ(m_services.Boxes()[0].request.text.rfind(
                  "Unable to write " + Folder() + "blocked/VersionMessage.txt", 0),
              0u);
    EXPECT_TRUE(PluginCalls().empty());
}

}  // namespace
