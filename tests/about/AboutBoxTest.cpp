/*
 * Exercises the about box and its helpers through Qt widgets found by object name: the lines built
 * from TAboutBoxProperties, JPEG decoding of the logo under damage, size limits and large
 * pictures, fitting of a long install location, the notice toggle, and the link, details and OK
 * buttons. TAboutFixture supplies a scratch folder, file writing and recorded platform services
 * (message boxes, shell opens, clipboard, cursor changes), which the tests read back instead of
 * touching the real desktop. A test that installs a file fault handler removes it again before its
 * checks, so later tests start without it.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>
#include <utime.h>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <stdexcept>

#include "About.h"
#include "AboutTestSupport.h"
#include "Exception.h"
#include "FmAboutDetailsU.h"
#include "ModalRun.h"
#include "ProductInfo.h"
#include "QtText.h"
#include "WindowTextsFit.h"
#include "platform/Files.h"

namespace {

using about_test::TAboutFixture;

class AboutBoxTest : public ::testing::Test, protected TAboutFixture {
protected:
    // Every fixture test starts with this install location, which LinksOpenThroughTheShell expects
    // back as the third shell open.
    AboutBoxTest() { m_properties.InstallLocation = "/opt/ondrik/"; }

    // An empty programFile means a file named in the fixture's folder;
    // AFailingLinkShowsTheErrorBox expects that file's bare name as the error box caption.
    std::unique_ptr<TAboutBox> Make(const std::string& programFile = "") {
        return std::make_unique<TAboutBox>(nullptr, m_properties,
                                           programFile.empty() ? Folder() + "Ondrik" : programFile);
    }
    template <typename T = QLabel>
    static T* Control(QWidget& box, const char* name) {
        // findChild searches the whole widget tree by object name; a missing control fails the
        // test with its name attached, so the broken lookup can be identified.
        T* control = box.findChild<T*>(name);
        EXPECT_NE(control, nullptr) << name;
        return control;
    }
    static std::string Text(QWidget& box, const char* name) {
        return FromQString(Control(box, name)->text());
    }

    TAboutBoxProperties m_properties;
};

// The end year follows the clock, so it is compared with the current year rather than a fixed one;
// every text left to the caller starts empty.
TEST(AboutBoxProperties, ValuesAfterCreation) {
    const TAboutBoxProperties p;
    EXPECT_EQ(p.ProductTitle, "Pollark Insurance Rating Software");
    EXPECT_EQ(p.Phone, kMakerPhone);
    EXPECT_EQ(p.Fax, kMakerFax);
    EXPECT_EQ(p.StartYear, "1997");
    EXPECT_EQ(p.EndYear, std::to_string(QDate::currentDate().year()));
    for (const std::string* empty : {&p.UserName, &p.Build, &p.Version, &p.InstallLocation,
                                     &p.MaintenanceFolder, &p.LogoFile, &p.NoticeText})
        EXPECT_TRUE(empty->empty());
}

// Both placeholders are replaced wherever and however often they occur, but only in exactly this
// spelling: the lower and mixed case forms in the last case come back untouched.
TEST(AboutBox, YearsLine) {
    const struct {
        const char *design, *expected;
    } cases[] = {{"Copyright #START#-#END# Maker", "Copyright 1997-2026 Maker"},
                 {"#END# and #END#, from #START#", "2026 and 2026, from 1997"},
                 {"No years here", "No years here"},
                 {"#start# #End#", "#start# #End#"}};
    for (const auto& c : cases)
        EXPECT_EQ(YearsLine(c.design, "1997", "2026"), c.expected) << c.design;
}

// A build of only blanks counts as none. Otherwise the line is the version, two spaces and "Build:
// " with the number, so an empty version leaves the line starting with those two spaces.
TEST_F(AboutBoxTest, VersionLineWithAndWithoutBuild) {
    const struct {
        const char *version, *build, *expected;
    } cases[] = {{"1.0.0.0", "", "1.0.0.0"},
                 {"1.0.0.0", "   ", "1.0.0.0"},
                 {"1.0.0.0", "42", "1.0.0.0  Build: 42"},
                 {"", "7", "  Build: 7"}};
    for (const auto& c : cases) {
        m_properties.Version = c.version;
        m_properties.Build = c.build;
        auto box = Make();
        EXPECT_EQ(Text(*box, "lblVersion"), c.expected) << c.build;
    }
}

TEST_F(AboutBoxTest, FillsTheLinesFromTheProperties) {
    m_properties.ProductTitle = "Pollark Ondrik";
    m_properties.StartYear = "2001";
    m_properties.EndYear = "2026";
    m_properties.NoticeText = "Data \xA9 the supplier";
    // The compile date label shows this program file's modification time, set below, in
    // month/day/year form without leading zeros.
    const std::string program = Write("Ondrik", "");
    utimbuf times{};
    times.modtime = times.actime = 1200398400;  // 15 January 2008, noon UTC
    ASSERT_EQ(utime(program.c_str(), &times), 0);
    auto box = Make(program);
    EXPECT_EQ(box->windowTitle(), "About");
    EXPECT_EQ(Text(*box, "lblTitle"), "Pollark Ondrik");
    EXPECT_EQ(Text(*box, "lblYears"), YearsLine(kYearsLine, "2001", "2026"));
    EXPECT_EQ(Text(*box, "lblPhone"), std::string("Phone: ") + kMakerPhone);
    EXPECT_EQ(Text(*box, "lblFax"), std::string("Fax: ") + kMakerFax);
    EXPECT_EQ(Text(*box, "lblCompileDate"), "1/15/2008");
    EXPECT_EQ(FromQString(Control<QPlainTextEdit>(*box, "memNotice")->toPlainText()),
              "Data \xA9 the supplier");
    EXPECT_EQ(Control<QPushButton>(*box, "BtnShowDetails")->toolTip(), "View Version Details");
    EXPECT_EQ(Control<QPushButton>(*box, "btnPasteInstallLocation")->toolTip(),
              "Paste Installation Location to Windows Clipboard");
    EXPECT_EQ(box->minimumSize(), box->maximumSize());  // cannot be resized
}

TEST_F(AboutBoxTest, Logo) {
    // A file that, as its own text says, is not really a JPEG, so decoding it must fail quietly.
    std::string garbage = Write("broken.jpg", "\xFF\xD8\xFF\xE0 not really a JPEG");
    const struct {
        std::string file;
        bool shown;
    } cases[] = {
        {LOGO_FILE, true}, {Folder() + "missing.jpg", false}, {garbage, false}, {"", false}};
    // Only the shipped logo is shown, at its own size; a missing file, an undecodable one and an
    // empty name each leave the picture empty.
    for (const auto& c : cases) {
        m_properties.LogoFile = c.file;
        auto box = Make();
        const QPixmap logo = Control(*box, "imgLogo")->pixmap();
        EXPECT_EQ(!logo.isNull(), c.shown) << c.file;
        if (c.shown) {
            EXPECT_EQ(logo.size(), QSize(281, 105));
        }
    }
    EXPECT_TRUE(m_services.Boxes().empty());  // never a message
}

TEST(AboutBox, LogoDecoding) {
    std::string error;
    const QImage logo = LoadJpegImage(LOGO_FILE, &error);
    ASSERT_FALSE(logo.isNull()) << error;
    EXPECT_EQ(logo.size(), QSize(281, 105));
    EXPECT_GT(qGray(logo.pixel(2, 2)), 240);  // white background
    const QRgb band = logo.pixel(4, 100);     // the blue band at the bottom
    EXPECT_GT(qBlue(band), qRed(band) + 60);

    TAboutFixture fixture;
    const std::string whole = about_test::ReadFile(LOGO_FILE);
    const struct {
        std::string name, contents;
    } damaged[] = {{"empty.jpg", ""},
                   {"text.jpg", "hello"},
                   {"header.jpg", whole.substr(0, 20)},
                   {"noise.jpg", "\xFF\xD8" + std::string(4000, '\x5A')}};
    // Each damaged file must give a null image together with a non-empty error text.
    for (const auto& d : damaged) {
        error.clear();
        EXPECT_TRUE(LoadJpegImage(fixture.Write(d.name, d.contents), &error).isNull()) << d.name;
        EXPECT_FALSE(error.empty()) << d.name;
    }
    // Cut in the middle of the picture data: decoded as far as it goes.
    EXPECT_EQ(LoadJpegImage(fixture.Write("half.jpg", whole.substr(0, whole.size() / 2))).size(),
              QSize(281, 105));
}

// A picture larger than the logo's box comes out fitted into it; libjpeg's
// reduction does the bulk, so a huge picture is never held at full size.
TEST(AboutBox, LargeLogoIsDecodedReducedToFitTheBox) {
    TAboutFixture fixture;
    const QSize box(281, 105);
    // Writes a uniform grey picture of the given size, named after its width so that each case
    // gets its own file.
    auto jpeg = [&](int width, int height) {
        QImage picture(width, height, QImage::Format_Grayscale8);
        picture.fill(200);
        const std::string file = fixture.Folder() + std::to_string(width) + ".jpg";
        EXPECT_TRUE(picture.save(ToQString(file), "JPG"));
        return file;
    };
    const struct {
        int width, height;
        QSize shown;
    } cases[] = {{200, 80, {200, 80}},      // fits as it is
                 {562, 210, {281, 105}},    // libjpeg at 1/2
                 {1124, 420, {281, 105}},   // libjpeg at 1/4
                 {3000, 1000, {281, 93}}};  // 1/8 is 375 x 125, Qt does the rest
    // For the last case, 3000 x 1000 reduced by libjpeg to 1/8 is 375 x 125; Qt then scales by
    // 281/375 to fit the width, giving 281 x 93 (125 x 281 / 375 is 93.7).
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(LoadJpegImage(jpeg(c.width, c.height), &error, box).size(), c.shown)
            << c.width << " " << error;
    }

    // 8000 x 8000 at 1/8 is 1000 x 1000; fitted into 281 x 105 the height limits it, so the square
    // comes out 105 x 105.
    const std::string huge = jpeg(8000, 8000);
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const QImage logo = LoadJpegImage(huge, nullptr, box);
    getrusage(RUSAGE_SELF, &after);
    EXPECT_EQ(logo.size(), QSize(105, 105));
    // Whole, it would take 192 MB decoded and 256 MB as an image.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "KiB more at the peak";
}

// A file too large for a logo is refused by its size, never read.
TEST(AboutBox, OversizedLogoFileIsNotRead) {
    TAboutFixture fixture;
    const std::string file = fixture.Write("big.jpg", "");
    // truncate extends the empty file to 17 MiB without writing any data, so only its size differs
    // from an ordinary file.
    ASSERT_EQ(truncate(file.c_str(), 17LL << 20), 0);
    int reads = 0;
    // Counts every read step the platform file layer reports, so any read at all of the oversized
    // file shows up.
    platform::SetFileFaultHandler([&reads](platform::FileStep step, const std::string&) {
        reads += step == platform::FileStep::Read;
        return 0;
    });
    std::string error;
    EXPECT_TRUE(LoadJpegImage(file, &error).isNull());
    // The handler is cleared before the checks so that it does not outlive this test.
    platform::SetFileFaultHandler({});
    EXPECT_EQ(error, "file too large");
    EXPECT_EQ(reads, 0);
}

TEST(AboutBox, LogoDecodingSurvivesDamage) {
    // Every 7th byte of the real logo set to each of a few telling values,
    // and the file cut at the same places: a picture or an error, never a
    // crash (the sanitizer build watches the decoder).
    const std::string whole = about_test::ReadFile(LOGO_FILE);
    int decoded = 0, refused = 0;
    // At each offset the four values are tried one at a time on a fresh copy, so every damaged
    // input differs from the logo in exactly one byte.
    for (size_t at = 0; at < whole.size(); at += 7) {
        for (char value : {'\x00', '\xFF', '\xD9', '\x7F'}) {
            std::string damaged = whole;
            damaged[at] = value;
            std::string error;
            if (DecodeJpegImage(damaged, &error).isNull()) {
                ++refused;
                EXPECT_FALSE(error.empty()) << at;
            } else {
                ++decoded;
            }
        }
        // The prefix cut at the same offset is decoded only to show that it does not crash; its
        // result is not checked.
        DecodeJpegImage(whole.substr(0, at));
    }
    // Both outcomes must occur: the damage must neither leave every copy decodable nor make every
    // copy fail.
    EXPECT_GT(decoded, 0);
    EXPECT_GT(refused, 0);
}

TEST_F(AboutBoxTest, LongInstallLocationIsFittedAndGivenWhole) {
    // The 150 characters in the middle make the path far wider than the label.
    m_properties.InstallLocation = "/home/claims/" + std::string(150, 'x') + "/ondrik/";
    auto box = Make();
    auto* label = Control(*box, "lblInstall");
    const std::string shown = FromQString(label->text());
    ASSERT_GT(shown.size(), 3u);
    EXPECT_EQ(shown.substr(shown.size() - 3), "...");
    // The shown text without its "..." must be the beginning of the location itself.
    EXPECT_EQ(m_properties.InstallLocation.compare(0, shown.size() - 3, shown, 0, shown.size() - 3),
              0);
    // Fitted to the whole width it has (its 140 pixels and 20 beyond): one
    // character more would not fit.
    const int room = 140 + 20;
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), room);
    // The same beginning one character longer, with "..." added, must overflow the room, which
    // proves the cut is the longest one that fits.
    const QString longer =
        ToQString(m_properties.InstallLocation.substr(0, shown.size() - 3 + 1) + "...");
    EXPECT_GT(label->fontMetrics().horizontalAdvance(longer), room);
    EXPECT_EQ(FromQString(label->toolTip()), m_properties.InstallLocation);
    // The paste button copies the whole location, not the shortened label text.
    QTest::mouseClick(Control<QPushButton>(*box, "btnPasteInstallLocation"), Qt::LeftButton);
    EXPECT_EQ(m_services.Clipboard(), m_properties.InstallLocation);
}

TEST(AboutBox, FitInstallLocation) {
    const QFontMetrics metrics(QApplication::font());
    const QString location = "/opt/ondrik/";
    const int whole = metrics.horizontalAdvance(location);
    // The exact full width keeps the location whole and one pixel less forces the ellipsis; a
    // width of 1 fits nothing, not even "...", so the result is empty, as it is for an empty
    // location.
    EXPECT_EQ(FitInstallLocation(location, metrics, whole), location);
    const QString fitted = FitInstallLocation(location, metrics, whole - 1);
    EXPECT_TRUE(fitted.endsWith("...")) << fitted.toStdString();
    EXPECT_LE(metrics.horizontalAdvance(fitted), whole - 1);
    EXPECT_EQ(FitInstallLocation(location, metrics, 1), QString());
    EXPECT_EQ(FitInstallLocation(QString(), metrics, 0), QString());

    // The longest beginning that fits, as dropping one character at a time
    // until it fits would leave.
    for (int available : {20, 40, 60, whole - 1}) {
        // Reference result: drop one character before the "..." at a time while the text is too
        // wide, stopping at a single character; if even that is too wide, the answer is empty.
        QString slow = location + "...";
        while (metrics.horizontalAdvance(slow) > available && slow.size() > 4)
            slow = slow.left(slow.size() - 4) + "...";
        if (metrics.horizontalAdvance(slow) > available) slow.clear();
        EXPECT_EQ(FitInstallLocation(location, metrics, available), slow) << available;
    }
    // A location of a million characters does not take a million measurements.
    const QString huge(1000000, 'x');
    // Only the ellipsis is checked here; the case guards running time by having to finish.
    EXPECT_TRUE(FitInstallLocation(huge, metrics, 170).endsWith("..."));
}

TEST_F(AboutBoxTest, NoticeToggle) {
    const struct {
        int clicks;
        bool notice;
        const char* caption;
    } cases[] = {{0, false, "Click to see Third Party Copyright Information"},
                 {1, true, "Click to show Product Information"},
                 {2, false, "Click to show Third Party Copyright/Royalty Information"},
                 {3, true, "Click to show Product Information"}};
    // Clicks alternate between the notice and the product information, and the caption before any
    // click differs from the one shown after returning, as the 0 and 2 click cases show.
    for (const auto& c : cases) {
        auto box = Make();
        auto* toggle = Control(*box, "lblShowCopyright");
        for (int i = 0; i < c.clicks; ++i) QTest::mouseClick(toggle, Qt::LeftButton);
        EXPECT_EQ(box->ShowNotice(), c.notice) << c.clicks;
        EXPECT_EQ(box->NoticeInFront(), c.notice) << c.clicks;
        EXPECT_EQ(FromQString(toggle->text()), c.caption) << c.clicks;
    }
}

// Drawn in the layout font, every text shows whole, the toggle label's
// longest caption too.
TEST_F(AboutBoxTest, TextsShowWhole) {
    m_properties.Version = "1.0.0.0";
    m_properties.Build = "20261213";
    auto box = Make();
    box->show();  // the panels take their size
    EXPECT_EQ(QFontInfo(box->font()).family(), "Liberation Sans");
    // Checks for cut texts in three successive toggle states, covering the notice and both product
    // captions.
    for (int click = 0; click < 3; ++click) {
        EXPECT_EQ(window_test::CutTexts(*box), std::vector<std::string>()) << click;
        box->lblShowCopyrightClick();
    }
}

TEST_F(AboutBoxTest, LinksOpenThroughTheShell) {
    auto box = Make();
    for (const char* link : {"lblWebSite", "lblEmail", "lblInstall"})
        QTest::mouseClick(Control(*box, link), Qt::LeftButton);
    // A right click must not open anything, so exactly three shell opens are recorded, in click
    // order.
    QTest::mouseClick(Control(*box, "lblWebSite"), Qt::RightButton);  // not a click on a link
    const auto& opened = m_services.ShellOpens();
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened[0].file, kMakerWebAddress);
    EXPECT_EQ(opened[0].showCommand, 5);
    EXPECT_EQ(opened[1].file, std::string("MailTo:") + kMakerEmail);
    EXPECT_EQ(opened[1].showCommand, 5);
    EXPECT_EQ(opened[2].file, "/opt/ondrik/");
    EXPECT_EQ(opened[2].showCommand, 1);
}

// The shell failing in every way there is: each shows the program's error
// box, and the about box stays.
TEST_F(AboutBoxTest, AFailingLinkShowsTheErrorBox) {
    struct TNotAnException {};
    const struct {
        const char* name;
        std::function<void()> raise;
        const char* shown;
    } cases[] = {
        {"Exception", [] { throw Exception("No application is associated"); },
         "No application is associated"},
        {"std::exception", [] { throw std::runtime_error("no shell"); }, "no shell"},
        {"anything else", [] { throw TNotAnException(); }, "Unknown error"},
    };
    auto box = Make();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Records are cleared for each case, so the single expected error box belongs to that
        // case.
        m_services.ClearRecords();
        platform::SetShellOpenHandler([&c](const platform::ShellOpenRequest&) -> int {
            // Throws before returning, so 42 is never used as a result.
            c.raise();
            return 42;
        });
        QTest::mouseClick(Control(*box, "lblWebSite"), Qt::LeftButton);
        ASSERT_EQ(m_services.Boxes().size(), 1u);
        EXPECT_EQ(m_services.Boxes()[0].request.text, c.shown);
        EXPECT_EQ(m_services.Boxes()[0].request.caption, "Ondrik");
        EXPECT_EQ(m_services.Boxes()[0].request.icon, platform::MsgIcon::Error);
    }
}

TEST_F(AboutBoxTest, QuestionButtonShowsTheDetailsWithTheSameProperties) {
    auto box = Make();
    QString title;
    // The callback runs once the modal dialog appears, letting the test inspect the dialog while
    // the click is still being handled.
    about_test::WhenModalShown([&](QWidget* modal) {
        title = modal->windowTitle();
        EXPECT_NE(qobject_cast<TFmAboutDetails*>(modal), nullptr);
    });
    QTest::mouseClick(Control<QPushButton>(*box, "BtnShowDetails"), Qt::LeftButton);
    EXPECT_EQ(title, "Version Details");
    // Opening the details shows the hourglass cursor, then restores the default one.
    const std::vector<platform::CursorId> cursors = {platform::crHourGlass, platform::crDefault};
    EXPECT_EQ(m_services.CursorChanges(), cursors);
}

TEST_F(AboutBoxTest, OkCloses) {
    auto box = Make();
    // Clicking OK inside the shown dialog ends exec with Accepted.
    about_test::WhenModalShown([](QWidget* modal) {
        QTest::mouseClick(modal->findChild<QPushButton*>("OKButton"), Qt::LeftButton);
    });
    EXPECT_EQ(box->exec(), QDialog::Accepted);
}

TEST_F(AboutBoxTest, OndrikAboutShowsTheProgramsValues) {
    // The logo is copied into the fixture folder under the name the properties look for.
    Install(LOGO_FILE, "OndrikLogo.jpg");
    const TAboutBoxProperties p = OndrikAboutProperties(Folder(), "1.0.0.0");
    EXPECT_EQ(p.ProductTitle, "Pollark Ondrik");
    EXPECT_EQ(p.LogoFile, Folder() + "OndrikLogo.jpg");
    EXPECT_EQ(p.Version, "1.0.0.0");
    EXPECT_EQ(p.InstallLocation, Folder());
    EXPECT_EQ(p.UserName, "Pollark User");
    EXPECT_EQ(p.NoticeText, kDataNotice);
    EXPECT_TRUE(p.MaintenanceFolder.empty());

    std::string title, version;
    bool logo = false;
    about_test::WhenModalShown([&](QWidget* modal) {
        title = FromQString(modal->findChild<QLabel*>("lblTitle")->text());
        version = FromQString(modal->findChild<QLabel*>("lblVersion")->text());
        logo = !modal->findChild<QLabel*>("imgLogo")->pixmap().isNull();
    });
    ShowOndrikAbout(nullptr, Folder(), "1.0.0.0");
    EXPECT_EQ(title, "Pollark Ondrik");
    EXPECT_EQ(version, "1.0.0.0");
    EXPECT_TRUE(logo);
}

TEST_F(AboutBoxTest, HeadlessAboutReturnsWithoutShowing) {
    // Headless mode is switched off again before the check, so later tests show their dialogs
    // normally.
    SetRunningHeadless(true);
    ShowOndrikAbout(nullptr, Folder(), "1.0.0.0");
    SetRunningHeadless(false);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
