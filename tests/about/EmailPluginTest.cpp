// The e-mail plug-in we ship: what it hands to the desktop's mail program,
// against a recording xdg-email on the PATH.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "AboutTestSupport.h"
#include "ProductInfo.h"
#include "platform/Files.h"
#include "qelEmail.h"

namespace {

using about_test::TAboutFixture;

// The fixture loads the shipped plug-in with dlopen and binds its send entry point by the exported
// name. It narrows PATH to the fixture's bin folder, so only a script installed there can be found
// as xdg-email. The destructor restores PATH and closes the library.
class EmailPluginTest : public ::testing::Test, protected TAboutFixture {
protected:
    EmailPluginTest() : m_oldPath(std::getenv("PATH") ? std::getenv("PATH") : "") {
        m_library = dlopen(SHIPPED_PLUGIN, RTLD_NOW | RTLD_LOCAL);
        if (m_library)
            m_send = reinterpret_cast<TqelSendEmailProc>(dlsym(m_library, QEL_QEL_SEND_NAME));
        // The message has CR LF breaks, an ampersand and one byte above 0x7F. In the expected body
        // and the mailto URL that byte appears as two UTF-8 bytes.
        m_message = Write("inst/VersionMessage.txt", "\r\n  Exe/Dll versions\r\n caf\xe9 & co\r\n");
        Write("bin/.keep", "");
        // The last argument 1 overwrites PATH; the empty bin folder created just above is then the
        // whole search path.
        setenv("PATH", (Folder() + "bin").c_str(), 1);
    }
    ~EmailPluginTest() override {
        setenv("PATH", m_oldPath.c_str(), 1);
        if (m_library) dlclose(m_library);
    }
    // A stand-in xdg-email on the PATH that writes its arguments, each ended
    // by a null byte (a body holds line breaks), and exits with `status`.
    void InstallFakeXdgEmail(int status) {
        const std::string script =
            Write("bin/xdg-email", "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"" + Folder() +
                                       "args\"\nexit " + std::to_string(status) + "\n");
        // 0755 makes the script executable, so running xdg-email finds and runs it.
        chmod(script.c_str(), 0755);
    }
    std::vector<std::string> Arguments() const {
        const std::string all = about_test::ReadFile(Folder() + "args");
        std::vector<std::string> arguments;
        // Splits the recorded file at each NUL byte. Every argument ends with one, so no argument
        // is lost, and an empty argument comes out as an empty string.
        for (size_t start = 0, end; (end = all.find('\0', start)) != std::string::npos;
             start = end + 1)
            arguments.push_back(all.substr(start, end - start));
        return arguments;
    }

    std::string m_oldPath;
    void* m_library = nullptr;
    TqelSendEmailProc m_send = nullptr;
    std::string m_message;
};

TEST_F(EmailPluginTest, ExportsTheFourEntryPoints) {
    ASSERT_NE(m_library, nullptr) << dlerror();
    // Exactly the four: nothing else of the plug-in can interpose.
    FILE* listing = popen("/usr/bin/nm -D --defined-only '" SHIPPED_PLUGIN "'", "r");
    ASSERT_NE(listing, nullptr);
    std::vector<std::string> exported;
    char line[512];
    while (std::fgets(line, sizeof line, listing)) {
        std::string text = line;
        // Strips the line break first, so the last word does not carry it.
        text.erase(text.find_last_not_of("\r\n") + 1);
        exported.push_back(text.substr(text.rfind(' ') + 1));
    }
    pclose(listing);
    std::sort(exported.begin(), exported.end());
    const std::vector<std::string> expected = {QEL_BOP_SEND_NAME, QEL_EMAIL_START_NAME,
                                               QEL_EMAIL_STOP_NAME, QEL_QEL_SEND_NAME};
    EXPECT_EQ(exported, expected);
}

// A recipient, when given, is the last argument. A null or empty recipient goes to kMakerEmail. A
// nonzero exit status from the mail program makes the result 0. The result is masked to its low
// byte, the part the portal reads. With xdg-email present, no shell open is recorded.
TEST_F(EmailPluginTest, HandsTheMessageToXdgEmailAsBodyAndAttachment) {
    ASSERT_NE(m_send, nullptr);
    const struct {
        const char* name;
        const char* recipient;
        int status;
        std::string addressedTo;
        int32_t sent;
    } cases[] = {{"recipient given", "claims@host.example", 0, "claims@host.example", 1},
                 {"no recipient: the maker's support", nullptr, 0, kMakerEmail, 1},
                 {"empty recipient: the maker's support", "", 0, kMakerEmail, 1},
                 {"no mail program took it", "claims@host.example", 3, "claims@host.example", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InstallFakeXdgEmail(c.status);
        EXPECT_EQ(m_send(c.recipient, nullptr, "Pollark User: Pollark Version Info",
                         m_message.c_str(), 0, 0) &
                      0xFF,
                  c.sent);
        const std::vector<std::string> expected = {
            "--utf8",
            "--subject",
            "Pollark User: Pollark Version Info",
            "--body",
            "\r\n  Exe/Dll versions\r\n caf\xc3\xa9 & co\r\n",
            "--attach",
            m_message,
            c.addressedTo};
        EXPECT_EQ(Arguments(), expected);
        EXPECT_TRUE(m_services.ShellOpens().empty());
    }
}

// No xdg-email is installed, so PATH finds none and the plug-in opens a mailto address through the
// shell instead. The subject and body are percent-encoded, CR LF becoming %0D%0A, while the '+' in
// the address stays as it is. Per the table, a shell answer of 42 counts as sent and 31 does not.
TEST_F(EmailPluginTest, WithoutXdgEmailOpensAMailtoAddress) {
    ASSERT_NE(m_send, nullptr);
    const struct {
        const char* recipient;
        int shellAnswer;
        int32_t sent;
        std::string address;
    } cases[] = {{"a+b@host.example", 42, 1, "a+b@host.example"},
                 {"a+b@host.example", 31, 0, "a+b@host.example"},
                 {nullptr, 42, 1, kMakerEmail}};
    for (const auto& c : cases) {
        m_services.ClearRecords();
        m_services.AnswerNextShellOpen(c.shellAnswer);
        EXPECT_EQ(m_send(c.recipient, nullptr, "User: Info & more", m_message.c_str(), 0, 0),
                  c.sent);
        ASSERT_EQ(m_services.ShellOpens().size(), 1u);
        EXPECT_EQ(m_services.ShellOpens()[0].file,
                  "mailto:" + c.address +
                      "?subject=User%3A%20Info%20%26%20more"
                      "&body=%0D%0A%20%20Exe%2FDll%20versions%0D%0A%20caf%C3%A9%20%26%20co%0D%0A");
    }
}

// A message file that does not exist makes send return 0 before any mail program runs: no argument
// file is written and no shell open is recorded.
TEST_F(EmailPluginTest, MissingMessageFileStartsNothing) {
    ASSERT_NE(m_send, nullptr);
    InstallFakeXdgEmail(0);
    EXPECT_EQ(m_send("a@b.example", nullptr, "S", (Folder() + "gone.txt").c_str(), 0, 0), 0);
    EXPECT_TRUE(m_services.ShellOpens().empty());
    EXPECT_FALSE(platform::FileExists(Folder() + "args"));
}

}  // namespace
