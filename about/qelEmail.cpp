// The e-mail plug-in we ship, so that "Email to QEL" works on a plain
// desktop: a send hands recipient, subject and the message to the desktop's
// mail program through xdg-email when it is on the PATH, the message file's
// text as the body and the file itself attached (most mail programs drop an
// attachment handed on that way, so the body is what arrives); else it opens
// a "mailto:" address with subject and body through the platform's shell
// open. Without a recipient the message goes to the maker's support address.
// It answers whether the mail program took the message: xdg-email's exit
// status, or its still running after a few seconds (a mail program started
// in the foreground keeps it running until the message is sent).
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "ProductInfo.h"
#include "platform/Files.h"
#include "platform/Services.h"
#include "platform/TextCodec.h"
#include "qelEmail.h"

extern char** environ;

#define QEL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The body of a "mailto:" address is kept to what every mail program takes.
constexpr size_t kMaxBodyBytes = 16 * 1024;
// How long a send waits for xdg-email to say whether a mail program took
// the message.
constexpr std::chrono::milliseconds kHandOffWait{5000};

uintptr_t g_appWindow = 0;

std::string Text(const char* text) {
    return text ? std::string(text) : std::string();
}

bool IsExecutable(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

// Full name of the program on the PATH; empty when there is none.
std::string FindOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (!path || !*path) return {};
    std::string list = path;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        const std::string folder = end > start ? list.substr(start, end - start) : ".";
        const std::string candidate = folder + "/" + program;
        if (IsExecutable(candidate)) return candidate;
        start = end + 1;
    }
    return {};
}

// Runs the program with its input and output on /dev/null and answers
// whether it exited with status 0 within the wait. A program still running
// then counts as having taken the message; it goes on detached. The program
// runs in a background subshell of /bin/sh, which exits at once and is
// reaped here, so nothing is left to reap later; the subshell writes the
// exit status to a pipe.
bool RunAndWait(const std::string& program, const std::vector<std::string>& arguments) {
    int status[2];
    if (pipe2(status, O_CLOEXEC) != 0) return false;
    std::vector<std::string> argv = {
        "sh", "-c", "( \"$0\" \"$@\" </dev/null >/dev/null 2>&1 3>&-; echo $? >&3 ) &", program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    for (std::string& argument : argv) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, status[1], 3);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, "/bin/sh", &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(status[1]);
    bool taken = false;
    if (spawned == 0) {
        int shell = 0;
        while (waitpid(pid, &shell, 0) < 0 && errno == EINTR) {
        }
        std::string answer;
        bool ended = false;  // the subshell closed the pipe
        const auto deadline = std::chrono::steady_clock::now() + kHandOffWait;
        while (!ended) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd ready{status[0], POLLIN, 0};
            const int polled = poll(&ready, 1, static_cast<int>(left.count()));
            if (polled < 0 && errno == EINTR) continue;
            if (polled <= 0) break;
            char buffer[16];
            const ssize_t got = read(status[0], buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0)
                ended = true;
            else
                answer.append(buffer, static_cast<size_t>(got));
        }
        // Nothing heard within the wait: the mail program is still at work.
        taken = ended || !answer.empty() ? answer == "0\n" : true;
    }
    close(status[0]);
    return taken;
}

std::string PercentEncoded(const std::string& utf8, const std::string& keep) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : utf8) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
                           keep.find(static_cast<char>(c)) != std::string::npos;
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Line breaks of a "mailto:" body are CR LF, whatever the file holds.
std::string WithCrLf(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') continue;
        if (text[i] == '\n') out += '\r';
        out += text[i];
    }
    return out;
}

// The second text, then the message file's text; cut to what a "mailto:"
// address carries.
std::string MessageBody(const std::string& secondText, const std::string& messageFile) {
    std::string body = secondText.empty() ? std::string() : secondText + "\r\n";
    std::string contents;
    if (!messageFile.empty() && platform::ReadWholeFile(messageFile, contents)) body += contents;
    if (body.size() > kMaxBodyBytes) body.resize(kMaxBodyBytes);
    return WithCrLf(body);
}

bool SendThroughXdgEmail(const std::string& xdgEmail, const std::string& recipient,
                         const std::string& subject, const std::string& body,
                         const std::string& messageFile) {
    std::vector<std::string> arguments = {"--utf8"};
    if (!subject.empty())
        arguments.insert(arguments.end(), {"--subject", platform::AnsiToUtf8(subject)});
    if (!body.empty()) arguments.insert(arguments.end(), {"--body", platform::AnsiToUtf8(body)});
    if (!messageFile.empty()) arguments.insert(arguments.end(), {"--attach", messageFile});
    arguments.push_back(platform::AnsiToUtf8(recipient));
    return RunAndWait(xdgEmail, arguments);
}

bool SendThroughMailto(const std::string& recipient, const std::string& subject,
                       const std::string& body) {
    std::string address = "mailto:" + PercentEncoded(platform::AnsiToUtf8(recipient), "@+");
    std::string query;
    if (!subject.empty()) query += "subject=" + PercentEncoded(platform::AnsiToUtf8(subject), "");
    if (!body.empty()) {
        if (!query.empty()) query += '&';
        query += "body=" + PercentEncoded(platform::AnsiToUtf8(body), "");
    }
    if (!query.empty()) address += "?" + query;
    return platform::ShellOpen({address, "", "", 1}) > 32;
}

int32_t Send(const char* recipient, const char* secondText, const char* subject,
             const char* messageFile) {
    try {
        const std::string file = Text(messageFile);
        if (!file.empty() && !platform::FileExists(file)) return 0;
        const std::string to = recipient && *recipient ? Text(recipient) : kMakerEmail;
        const std::string body = MessageBody(Text(secondText), file);
        const std::string xdgEmail = FindOnPath("xdg-email");
        const bool taken = xdgEmail.empty()
                               ? SendThroughMailto(to, Text(subject), body)
                               : SendThroughXdgEmail(xdgEmail, to, Text(subject), body, file);
        return taken ? 1 : 0;
    } catch (...) {
        return 0;  // nothing unwinds into the program
    }
}

}  // namespace

QEL_EXPORT void QEL_STDCALL qelEmailStart(uintptr_t appWindow) {
    g_appWindow = appWindow;
}

QEL_EXPORT void QEL_STDCALL qelEmailStop() {
    g_appWindow = 0;
}

// The host's other send; it takes the same values and sends the same way.
QEL_EXPORT int32_t QEL_STDCALL qelBopSendEmail(const char* recipient, const char* secondText,
                                               const char* subject, const char* messageFile,
                                               int32_t, int32_t) {
    return Send(recipient, secondText, subject, messageFile);
}

QEL_EXPORT int32_t QEL_STDCALL qelQELSendEmail(const char* recipient, const char* secondText,
                                               const char* subject, const char* messageFile,
                                               int32_t, int32_t) {
    return Send(recipient, secondText, subject, messageFile);
}
