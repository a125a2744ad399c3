/*
 * This file loads the e-mail plug-in with dlopen, binds its four entry points into one
 * process-wide TPluginState, and forwards sends to the plug-in's QEL send entry. A TqelEmailIntf
 * loads the plug-in on its first CheckPlugin and unloads it in its destructor only if it did the
 * loading. SendVersionEmail wraps one such object around a single send, so each send loads,
 * starts, sends, stops and unloads the plug-in.
 */
#include "qelSendEmailPortal.h"

#include <dlfcn.h>

#include "Helpers.h"
#include "platform/Files.h"
#include "platform/Services.h"
#include "qelEmail.h"

namespace {

// The one loaded plug-in of the process.
struct TPluginState {
    // A null handle means no library is loaded; all fields are reset together by assigning a fresh
    // TPluginState.
    void* handle = nullptr;
    std::string path;
    TqelEmailStartProc start = nullptr;
    TqelEmailStopProc stop = nullptr;
    TqelSendEmailProc bopSend = nullptr;
    TqelSendEmailProc qelSend = nullptr;
};
TPluginState g_plugin;

void ShowPortalError(const std::string& message) {
    ShowMessage(FormatText("qelSendEmailPortal: %s", message.c_str()), "Error",
                platform::MsgIcon::Error);
}

template <typename TProc>
void Bind(TProc& proc, const char* name) {
    // Clears any earlier error first. A null address throws with the entry point's name and leaves
    // proc unchanged.
    dlerror();
    void* address = dlsym(g_plugin.handle, name);
    if (!address) throw EqelSendEmailPortal(FormatText("%s - ", "Routine not valid.") + name);
    proc = reinterpret_cast<TProc>(address);
}

const char* TextOrNull(const std::string& text) {
    // An empty string reaches the plug-in as a null pointer.
    return text.empty() ? nullptr : text.c_str();
}

}  // namespace

std::string PluginFileName(const std::string& folder) {
    // The file is found without regard to letter case; the result joins the folder, stripped of
    // its trailing separators, with the name as found, so "/opt/x//" gives "/opt/x/" plus that
    // name.
    const std::string found = platform::FindFileNoCase(folder, kEmailPluginName);
    if (found.empty() || !platform::FileExists(found)) return {};
    std::string bare = folder;
    while (bare.size() > 1 && bare.back() == platform::PathDelim) bare.pop_back();
    return FormatText("%s%c%s", bare.c_str(), platform::PathDelim,
                      platform::ExtractFileName(found).c_str());
}

bool PluginAvailable(const std::string& folder) {
    return !PluginFileName(folder).empty();
}

bool PluginLoaded() {
    return g_plugin.handle != nullptr;
}

void LoadPlugin(const std::string& folder, uintptr_t appWindow) {
    // Only one library is loaded at a time, so a previous one is stopped and freed first.
    if (g_plugin.handle) UnloadPlugin();
    try {
        const std::string path = PluginFileName(folder);
        if (path.empty())
            throw EqelSendEmailPortal(FormatText("Unable to load %s", kEmailPluginName));
        g_plugin.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!g_plugin.handle)
            throw EqelSendEmailPortal(FormatText("Unable to load %s", path.c_str()));
        // The path is stored before binding, so a later failure to free the library can name it.
        g_plugin.path = path;
        Bind(g_plugin.start, QEL_EMAIL_START_NAME);
        Bind(g_plugin.stop, QEL_EMAIL_STOP_NAME);
        Bind(g_plugin.bopSend, QEL_BOP_SEND_NAME);
        Bind(g_plugin.qelSend, QEL_QEL_SEND_NAME);
        // Start is called only once all four entry points have been bound.
        g_plugin.start(appWindow);
    } catch (const Exception& e) {
        ShowPortalError(e.Message());
    } catch (const std::exception& e) {
        ShowPortalError(e.what());
    }
}

void UnloadPlugin() {
    if (!g_plugin.handle) return;
    try {
        if (g_plugin.stop) g_plugin.stop();
        if (dlclose(g_plugin.handle) != 0) {
            const char* why = dlerror();
            throw EqelSendEmailPortal(FormatText("Unable to free %s: %s", g_plugin.path.c_str(),
                                                 why ? why : "unknown error"));
        }
        // State is reset only after a successful dlclose; if freeing fails, the handle stays and
        // PluginLoaded still answers true.
        g_plugin = TPluginState();
    } catch (const Exception& e) {
        ShowPortalError(e.Message());
    }
}

TqelEmailIntf::TqelEmailIntf(std::string folder, uintptr_t appWindow)
    : m_folder(std::move(folder)), m_appWindow(appWindow) {}

TqelEmailIntf::~TqelEmailIntf() {
    if (m_loaded) UnloadPlugin();
}

void TqelEmailIntf::CheckPlugin() {
    // The file is checked on every call, even when the plug-in is already loaded.
    if (!PluginAvailable(m_folder))
        throw EqelSendEmailPortal(
            "Attempt to access QEL Send Email library when plugin not available");
    if (!m_loaded) {
        LoadPlugin(m_folder, m_appWindow);
        // Set even when LoadPlugin failed and showed its box, so the destructor still unloads
        // whatever part was loaded.
        m_loaded = true;
    }
}

bool TqelEmailIntf::SendEmail(const std::string& recipient, const std::string& secondText,
                              const std::string& subject, const std::string& messageFile,
                              int32_t first, int32_t second) {
    CheckPlugin();
    // A plug-in that failed to bind is never called; its box has been shown.
    if (!g_plugin.handle || !g_plugin.qelSend) return false;
    const int32_t answer =
        g_plugin.qelSend(TextOrNull(recipient), TextOrNull(secondText), TextOrNull(subject),
                         TextOrNull(messageFile), first, second);
    // Only the low byte of the answer counts: 256 counts as not sent, 1 as sent.
    const bool sent = (answer & 0xFF) != 0;
    // Otherwise the user would wait for a message that never left.
    if (!sent) {
        std::string message = "The e-mail was not handed on to a mail program.";
        if (!messageFile.empty()) message += " The message is saved in " + messageFile + ".";
        ShowPortalError(message);
    }
    return sent;
}

bool SendVersionEmail(const std::string& recipient, const std::string& secondText,
                      const std::string& subject, const std::string& messageFile, int32_t first,
                      int32_t second, const std::string& folder, uintptr_t appWindow) {
    // The object is destroyed on return, which unloads the plug-in this call loaded.
    TqelEmailIntf email(folder, appWindow);
    return email.SendEmail(recipient, secondText, subject, messageFile, first, second);
}
