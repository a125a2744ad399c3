/*
 * Checks the services the program uses to talk to the user and the desktop: message and input
 * boxes, clipboard, screen cursor and opening files. With no recorder in place, a message box
 * writes its caption and text to stderr and answers with its default button. While a
 * RecordingServices object lives it stands in for these services: it answers with scripted values,
 * records each request, and restores the defaults when destroyed. ShellOpen is run against a fake
 * xdg-open placed first on PATH, once in this process and once in a death-test child with SIGCHLD
 * ignored.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "platform/Files.h"

#include "platform/RecordingServices.h"
#include "platform/Services.h"
#include "platform/TempFolder.h"

using namespace platform;

// The default button is an index into the buttons of the box. Index 5 is out of range for OKCancel
// and falls back to OK.
TEST(ServicesTest, DefaultBoxAnswersItsDefaultButton) {
    struct Case {
        MsgButtons buttons;
        int defaultButton;
        int answer;
    } cases[] = {{MsgButtons::OK, 0, mrOK},       {MsgButtons::YesNo, 0, mrYes},
                 {MsgButtons::YesNo, 1, mrNo},    {MsgButtons::YesNoCancel, 2, mrCancel},
                 {MsgButtons::OKCancel, 5, mrOK}, {MsgButtons::AbortRetryIgnore, 2, mrIgnore}};
    ::testing::internal::CaptureStderr();
    for (const auto& c : cases)
        EXPECT_EQ(
            ShowMessageBox({"text", "Caption", MsgIcon::Question, c.buttons, c.defaultButton}),
            c.answer);
    // Caption and text are printed on stderr as "caption: text".
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("Caption: text"), std::string::npos);
}

TEST(ServicesTest, RecorderScriptsAnswersAndRestoresDefaults) {
    {
        platform::testing::RecordingServices rec;
        rec.AnswerNextBox(mrNo);
        // A scripted answer is used once; the next box gets its default button, Yes.
        EXPECT_EQ(ShowMessageBox({"Q?", "Confirm", MsgIcon::Question, MsgButtons::YesNo}), mrNo);
        EXPECT_EQ(ShowMessageBox({"Q?", "Confirm", MsgIcon::Question, MsgButtons::YesNo}), mrYes);
        ASSERT_EQ(rec.Boxes().size(), 2u);
        EXPECT_EQ(rec.Boxes()[0].request.caption, "Confirm");
        rec.AnswerNextInput("typed");
        EXPECT_EQ(ShowInputBox({"c", "p", ""}), "typed");
        // Once the scripted text is used up, the input box gives nullopt as if it had been
        // cancelled.
        EXPECT_EQ(ShowInputBox({"c", "p", ""}), std::nullopt);
        SetClipboardText("clip");
        EXPECT_EQ(rec.Clipboard(), "clip");
        rec.AnswerNextShellOpen(2);
        EXPECT_EQ(ShellOpen({"MailTo:someone@example.com", "", "", 1}), 2);
        EXPECT_EQ(rec.ShellOpens()[0].file, "MailTo:someone@example.com");
    }
    // Defaults are back: the process-wide cursor and clipboard.
    SetScreenCursor(crHourGlass);
    // The recorder is gone, so the cursor and ShellOpen below reach the real services.
    EXPECT_EQ(GetScreenCursor(), crHourGlass);
    SetScreenCursor(crDefault);
    // The real ShellOpen returns 2 for a file that does not exist.
    EXPECT_EQ(ShellOpen({"/no/such/file/anywhere", "", "", 1}), 2);
}

// Without a handler the file goes to xdg-open, detached, in the folder given.
TEST(ServicesTest, ShellOpenStartsXdgOpenInTheFolder) {
    platform::testing::TempFolder temp;
    const std::string log = temp.Path() + "opened";
    // The fake records its folder and arguments, then shows them at once.
    temp.Write("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$PWD\" \"$@\" > '" + log +
                                   ".part'\nmv '" + log + ".part' '" + log + "'\n");
    chmod((temp.Path() + "bin/xdg-open").c_str(), 0755);
    // Blanks and quotes in the name check that the path arrives as a single argument, unaltered.
    const std::string document = temp.Write("my \"odd\" file.txt", "text");
    const char* oldPath = std::getenv("PATH");
    const std::string savedPath = oldPath ? oldPath : "";
    setenv("PATH", (temp.Path() + "bin:" + savedPath).c_str(), 1);
    const int answer = ShellOpen({document, "", temp.Path() + "bin", 1});
    // PATH is restored straight after the call, which only has to start the child.
    setenv("PATH", savedPath.c_str(), 1);
    // 42 is the value returned when the viewer was started.
    EXPECT_EQ(answer, 42);
    // The child is detached and may finish after the call returns, so the test polls for up to 500
    // × 10 ms = 5 s.
    for (int i = 0; i < 500 && !FileExists(log); ++i) usleep(10000);
    std::string text;
    ASSERT_TRUE(ReadWholeFile(log, text));
    // The first line shows the child ran in the folder given, and the second shows the document as
    // its only argument.
    EXPECT_EQ(text, temp.Path() + "bin\n" + document + "\n");
}

// A host may start the program with SIGCHLD ignored, a disposition that
// survives exec; the system then reaps the child itself. The call still comes
// back (it used to wait for ever), saying the viewer was started.
TEST(ServicesTest, ShellOpenReturnsWhenChildSignalsAreIgnored) {
    platform::testing::TempFolder temp;
    temp.Write("bin/xdg-open", "#!/bin/sh\nexit 0\n");
    chmod((temp.Path() + "bin/xdg-open").c_str(), 0755);
    const std::string document = temp.Write("doc.txt", "text");
    const char* oldPath = std::getenv("PATH");
    const std::string path = temp.Path() + "bin:" + (oldPath ? oldPath : "");
    // The block runs in a separate process, so ignoring SIGCHLD and changing PATH do not reach
    // other tests. alarm(10) ends a hanging call, which then fails the exit check instead of
    // blocking. Exit code 0 only if 42 came back.
    EXPECT_EXIT(
        {
            setenv("PATH", path.c_str(), 1);
            std::signal(SIGCHLD, SIG_IGN);
            alarm(10);
            _exit(ShellOpen({document, "", "", 1}) == 42 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
