/*
 * Keeps one process-wide State holding each installed service handler, plus the cursor and
 * clipboard values used when no handler is set. Each public call uses its handler if one is
 * installed and otherwise falls back to a built-in behaviour. Message boxes print to stderr and
 * return their default button's answer, and shell open starts xdg-open through a double fork.
 * Every Set...Handler call swaps the handler in through Swap and returns the old one, so the
 * caller can restore it.
 */
#include "platform/Services.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/Files.h"

extern char** environ;

namespace platform {
namespace {

// Moves the old handler out before moving the new one in, so the caller gets back exactly what was
// installed, which is empty if nothing was.
template <typename H>
H Swap(H& slot, H handler) {
    H previous = std::move(slot);
    slot = std::move(handler);
    return previous;
}

struct State {
    MessageBoxHandler box;
    InputBoxHandler input;
    CursorHandler cursor;
    ClipboardHandler clipboard;
    ShellOpenHandler shell;
    DateFormatHandler dateFormat;
    CursorId currentCursor = crDefault;
    std::string clipboardText;
};

State& S() {
    static State state;
    return state;
}

int ButtonCount(MsgButtons b) {
    switch (b) {
        case MsgButtons::OK:
            return 1;
        case MsgButtons::OKCancel:
        case MsgButtons::YesNo:
        case MsgButtons::RetryCancel:
            return 2;
        case MsgButtons::YesNoCancel:
        case MsgButtons::AbortRetryIgnore:
            return 3;
    }
    return 1;
}

int ButtonAnswer(MsgButtons b, int index) {
    // There is one row per MsgButtons value in enum order, which lets the cast below index the
    // table. Rows with fewer than three buttons repeat their last answer, and ButtonCount keeps
    // the index off those slots.
    static const int answers[][3] = {
        {mrOK, mrOK, mrOK},      {mrOK, mrCancel, mrCancel},    {mrYes, mrNo, mrNo},
        {mrYes, mrNo, mrCancel}, {mrRetry, mrCancel, mrCancel}, {mrAbort, mrRetry, mrIgnore},
    };
    // An index outside the box's buttons falls back to the first button. For YesNoCancel,
    // defaultButton 2 answers mrCancel, while 5 answers mrYes.
    if (index < 0 || index >= ButtonCount(b)) index = 0;
    return answers[static_cast<int>(b)][index];
}

bool LooksLikeAddress(const std::string& s) {
    const auto colon = s.find(':');
    // "MailTo:x" (colon at 6) counts as an address. "C:\x" (colon at 1) and "/a:b" do not, so they
    // must exist as a file or folder.
    return colon != std::string::npos && colon > 1 && s.find('/') != 0;
}

// Starts xdg-open detached (double fork) so that neither a zombie nor a
// blocking viewer is left behind.
int RunXdgOpen(const ShellOpenRequest& r) {
    // Answers 2, file not found, before any fork.
    if (!LooksLikeAddress(r.file) && !FileExists(r.file) && !DirectoryExists(r.file)) return 2;
    // Everything the child needs is made here: between fork and exec only
    // async-signal-safe calls are allowed, and allocating is not one.
    std::vector<char*> argv{const_cast<char*>("xdg-open"), const_cast<char*>(r.file.c_str()),
                            nullptr};
    const char* folder = r.folder.empty() ? nullptr : r.folder.c_str();
    const pid_t child = fork();
    if (child < 0) return 8;  // out of memory or resources
    // The child enters the requested folder, spawns xdg-open as a grandchild and exits at once.
    // The grandchild is thus reparented, and the parent waits only for this short-lived child.
    // Exit 127 marks a failed chdir or spawn.
    if (child == 0) {
        if (folder != nullptr && chdir(folder) != 0) _exit(127);
        pid_t grandchild = 0;
        const int rc =
            posix_spawnp(&grandchild, "xdg-open", nullptr, nullptr, argv.data(), environ);
        _exit(rc == 0 ? 0 : 127);
    }
    int status = 0;
    pid_t waited;
    do {
        waited = waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    // A host may hand SIGCHLD down ignored: the system then reaps the child
    // itself and its status is gone. It was started; say so rather than wait.
    if (waited < 0) return 42;
    // 42 is above 32 and so means success. A child that could not chdir or spawn gives 31, no
    // program to open it with.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 42 : 31;
}

}  // namespace

int DefaultAnswer(const MessageBoxRequest& request) {
    return ButtonAnswer(request.buttons, request.defaultButton);
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
    return Swap(S().box, std::move(handler));
}

int ShowMessageBox(const MessageBoxRequest& request) {
    if (S().box) return S().box(request);
    std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
    return DefaultAnswer(request);
}

InputBoxHandler SetInputBoxHandler(InputBoxHandler handler) {
    return Swap(S().input, std::move(handler));
}

std::optional<std::string> ShowInputBox(const InputBoxRequest& request) {
    if (S().input) return S().input(request);
    return std::nullopt;
}

CursorHandler SetCursorHandler(CursorHandler handler) {
    return Swap(S().cursor, std::move(handler));
}

// The get and set members are tested separately, so a handler may leave either one empty, and that
// direction then uses the stored value.
CursorId GetScreenCursor() {
    return S().cursor.get ? S().cursor.get() : S().currentCursor;
}

void SetScreenCursor(CursorId cursor) {
    if (S().cursor.set)
        S().cursor.set(cursor);
    else
        S().currentCursor = cursor;
}

ClipboardHandler SetClipboardHandler(ClipboardHandler handler) {
    return Swap(S().clipboard, std::move(handler));
}

std::string GetClipboardText() {
    return S().clipboard.get ? S().clipboard.get() : S().clipboardText;
}

void SetClipboardText(const std::string& text) {
    if (S().clipboard.set)
        S().clipboard.set(text);
    else
        S().clipboardText = text;
}

ShellOpenHandler SetShellOpenHandler(ShellOpenHandler handler) {
    return Swap(S().shell, std::move(handler));
}

int ShellOpen(const ShellOpenRequest& request) {
    return S().shell ? S().shell(request) : RunXdgOpen(request);
}

DateFormatHandler SetShortDateFormatHandler(DateFormatHandler handler) {
    return Swap(S().dateFormat, std::move(handler));
}

std::string ShortDateFormat() {
    return S().dateFormat ? S().dateFormat() : "M/d/yyyy";
}

}  // namespace platform
