/*
 * Tests the Qt-backed platform services: message and input boxes, headless answers, clipboard and
 * cursor, shell open, short date formats, Windows-1252 text conversion and the window layout
 * helpers. The fixture installs the Qt services when it is built and clears every handler and
 * headless mode when it is destroyed. ClickWhenShown queues a zero-delay timer that runs inside
 * the modal box's own event loop, so it must be called before the ShowMessageBox it answers.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <cstdio>

#include "ModalRun.h"
#include "QtServices.h"
#include "QtText.h"
#include "WindowHelpers.h"
#include "platform/Services.h"

using namespace platform;

namespace {

// Answers the next box that opens by clicking the button with the text.
void ClickWhenShown(const QString& buttonText, QString* seenText = nullptr) {
    // A zero-delay single shot runs only once an event loop spins, here the open box's modal loop,
    // so the box already exists when the lambda looks for it.
    QTimer::singleShot(0, [buttonText, seenText] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        if (seenText) *seenText = box->text();
        for (QAbstractButton* button : box->buttons()) {
            // Dropping '&' ignores mnemonic markers, so a button labelled "&No" matches "No".
            if (button->text().remove('&') == buttonText) {
                button->click();
                return;
            }
        }
        // With no button of that text, rejecting closes the box as Escape would, so the test fails
        // on its expectation instead of hanging.
        box->reject();
    });
}

class QtServicesTest : public ::testing::Test {
protected:
    QtServicesTest() { InstallQtServices(); }
    ~QtServicesTest() override {
        // Each test's constructor installs the services again, so clearing them here stops one
        // test's handlers from leaking into another test that runs without the fixture.
        SetMessageBoxHandler({});
        SetInputBoxHandler({});
        SetCursorHandler({});
        SetClipboardHandler({});
        SetShellOpenHandler({});
        SetShortDateFormatHandler({});
        SetRunningHeadless(false);
    }
};

TEST_F(QtServicesTest, BoxShowsTheTextLiterallyAndAnswersTheButtonClicked) {
    QString seen;
    ClickWhenShown("No", &seen);
    // The '&' and "<b>" must come back unchanged in the box text, so neither is read as a mnemonic
    // nor as rich text.
    EXPECT_EQ(
        ShowMessageBox({"Smith & Wesson <b>", "Confirm", MsgIcon::Question, MsgButtons::YesNo, 0}),
        mrNo);
    EXPECT_EQ(seen, "Smith & Wesson <b>");
    ClickWhenShown("OK", &seen);
    EXPECT_EQ(ShowMessageBox(
                  {"Done:\r\rone\r\ntwo", "Information", MsgIcon::Information, MsgButtons::OK, 0}),
              mrOK);
    // Each lone "\r" and each "\r\n" becomes one "\n": "Done:\r\rone\r\ntwo" reads back as
    // "Done:\n\none\ntwo".
    EXPECT_EQ(seen, "Done:\n\none\ntwo");
}

TEST_F(QtServicesTest, HeadlessBoxesAnswerAsEscape) {
    SetRunningHeadless(true);
    // A headless box answers as Escape would: Cancel, No or Abort where the buttons offer one, and
    // OK where OK is the only button.
    struct {
        MsgButtons buttons;
        int answer;
    } const rows[] = {{MsgButtons::OK, mrOK},
                      {MsgButtons::OKCancel, mrCancel},
                      {MsgButtons::YesNo, mrNo},
                      {MsgButtons::YesNoCancel, mrCancel},
                      {MsgButtons::RetryCancel, mrCancel},
                      {MsgButtons::AbortRetryIgnore, mrAbort}};
    for (const auto& row : rows) {
        EXPECT_EQ(ShowMessageBox({"text", "caption", MsgIcon::None, row.buttons, 0}), row.answer);
    }
    EXPECT_FALSE(ShowInputBox({"Printout Font Size", "Provide", "10"}).has_value());
    QDialog dialog;
    // The dialog is rejected without ever being shown.
    EXPECT_EQ(ExecModal(dialog, "Vehicle Details\r\nrow"), QDialog::Rejected);
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(QtServicesTest, ClipboardAndCursorGoThroughQt) {
    // Byte 0xE9 is é in Windows-1252: Qt's clipboard holds it as UTF-8 "café", and reading it back
    // gives the single byte again.
    SetClipboardText(" 2005 caf\xe9");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8(" 2005 café"));
    EXPECT_EQ(GetClipboardText(), " 2005 caf\xe9");
    SetScreenCursor(crHourGlass);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    EXPECT_EQ(GetScreenCursor(), crHourGlass);
    // crDefault removes the override instead of setting an arrow, so overrideCursor() is null
    // again.
    SetScreenCursor(crDefault);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(QtServicesTest, ShellOpenOfAMissingFileIsFileNotFound) {
    EXPECT_EQ(ShellOpen({"/no/such/file.txt", "", "", 1}), 2);
}

TEST(ShortDateFormatTest, QtFormatsInThePlatformNotation) {
    // In each row, a two-digit "yy" widens to "yyyy", a quoted literal 'y' stays as it is, and
    // "yyyy" is kept. In the one row with c true, "d MMM yyyy" still yields "M/d/yyyy".
    struct {
        const char* qt;
        bool c;
        const char* expected;
    } const rows[] = {{"M/d/yy", false, "M/d/yyyy"},
                      {"dd.MM.yy", false, "dd.MM.yyyy"},
                      {"yyyy-MM-dd", false, "yyyy-MM-dd"},
                      {"d 'y' MMM yy", false, "d 'y' MMM yyyy"},
                      {"d MMM yyyy", true, "M/d/yyyy"}};
    for (const auto& row : rows)
        EXPECT_EQ(ShortDateFormatOf(row.qt, row.c), row.expected) << row.qt;
}

TEST(QtTextTest, Windows1252RoundTrips) {
    std::string all;
    // Every defined byte from 1 to 255 must survive ToQString followed by FromQString.
    for (int c = 1; c < 256; ++c) {
        // The five bytes Windows-1252 leaves undefined have no character.
        if (c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D) continue;
        all += static_cast<char>(c);
    }
    EXPECT_EQ(FromQString(ToQString(all)), all);
    EXPECT_EQ(ToQString("\x80"), QString::fromUtf8("€"));
    // A character with no Windows-1252 byte comes back as '?'.
    EXPECT_EQ(FromQString(QString::fromUtf8("日")), "?");
}

TEST(WindowHelpersTest, CentreFitAndAnchors) {
    QWidget window;
    window.resize(400, 300);
    auto* stretch = new QLabel("grid", &window);
    stretch->setGeometry(10, 10, 380, 200);
    auto* corner = new QPushButton("OK", &window);
    corner->setGeometry(300, 250, 90, 25);
    auto* hidden = new QLabel("hidden", &window);
    hidden->setGeometry(10, 500, 50, 50);
    hidden->hide();
    // Growing the window by 100 in each direction stretches the four-side-anchored label from
    // 380x200 to 480x300 and moves the right/bottom button from (300,250) to (400,350).
    SetAnchors(*stretch, akLeft | akTop | akRight | akBottom);
    SetAnchors(*corner, akRight | akBottom);

    window.show();
    window.resize(500, 400);
    // The resize events are only posted, so they are delivered here so that anchor handling has
    // run before the geometry checks.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(stretch->geometry(), QRect(10, 10, 480, 300));
    EXPECT_EQ(corner->geometry(), QRect(400, 350, 90, 25));

    // The right-anchored button stays put while the window fits; the bottom
    // one moves with the bottom edge, as anchors do.
    FitToControls(window);
    // Only visible controls count, so the hidden label at y 500 is ignored. The right edge is
    // 400+90=490 and the bottom edge is 350+25=375, and each gets 3 added.
    EXPECT_EQ(window.width(), 490 + 3);
    EXPECT_EQ(window.height(), 375 + 3);
    EXPECT_EQ(corner->x(), 400);

    CenterOnScreen(window);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Integer division means an odd leftover pixel goes to the right and bottom margins.
    EXPECT_EQ(window.x(), (screen.width() - window.width()) / 2);
    EXPECT_EQ(window.y(), (screen.height() - window.height()) / 2);
}

}  // namespace
