/*
 * Gives the engine a private Windows directory. The constructor makes the data folder absolute and
 * normalised and checks that it exists. It then deletes the folders that killed runs of the same
 * prefix left in the temp folder, and creates a new one named after the prefix and this process's
 * pid. In that folder it writes Pollark.Ini, whose [DataPath] section names the data folder, and
 * finally points WINDIR at the folder. The destructor removes the folder, but only in the process
 * whose pid was recorded.
 */
#include "PrivateHostIni.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Profile.h"

namespace {

void RemoveFoldersOfDeadRuns(const std::string& tempFolder, const std::string& prefix) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(tempFolder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) != 0) continue;
        const size_t dot = name.find('.', prefix.size());
        // The name must be "<prefix><digits>.<six characters>". With runPrefix "tool.",
        // "tool.1234.Ab12Cd" has its dot at 9 and a size of 16, which is 9 + 7.
        if (dot == std::string::npos || dot == prefix.size() || name.size() != dot + 7) continue;
        const std::string digits = name.substr(prefix.size(), dot - prefix.size());
        // At most nine digits keeps std::stol within range, so it cannot throw.
        if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t pid = static_cast<pid_t>(std::stol(digits));
        struct stat st {};
        // Skipped: this process's own folder, anything that is not a directory, and directories
        // owned by another user. lstat is used, so a symbolic link is not followed.
        if (pid <= 0 || pid == getpid() || lstat(entry.path().c_str(), &st) != 0 ||
            !S_ISDIR(st.st_mode) || st.st_uid != getuid())
            continue;
        // Signal 0 only probes whether the process exists. The folder is removed only when the
        // probe reports that the process is gone (ESRCH).
        if (kill(pid, 0) != 0 && errno == ESRCH) std::filesystem::remove_all(entry.path(), ec);
    }
}

}  // namespace

TPrivateHostIni::TPrivateHostIni(const std::string& dataFolder, const std::string& prefix) {
    std::error_code ec;
    const std::filesystem::path data = std::filesystem::absolute(dataFolder, ec);
    if (ec || !platform::DirectoryExists(data.string()))
        throw Exception("data folder not found: " + dataFolder);
    m_dataFolder = data.lexically_normal().string();
    // The trailing separator is part of the value that is written as AlternateDataPath.
    if (m_dataFolder.empty() || m_dataFolder.back() != platform::PathDelim)
        m_dataFolder += platform::PathDelim;

    const std::string runPrefix = prefix + ".";
    RemoveFoldersOfDeadRuns(platform::TempFolder(), runPrefix);
    std::string pattern = platform::TempFolder() + runPrefix + std::to_string(getpid()) + ".XXXXXX";
    if (!mkdtemp(pattern.data()))
        throw Exception("cannot create a temporary folder in " + platform::TempFolder());
    m_path = pattern;
    m_owner = getpid();
    const std::string ini = m_path + "/Pollark.Ini";
    std::string error;
    if (!platform::WriteProfileString(ini, "DataPath", "UseAltDataPath", "1", &error) ||
        !platform::WriteProfileString(ini, "DataPath", "AlternateDataPath", m_dataFolder, &error)) {
        // A constructor that throws gets no destructor call, so the folder is removed here first.
        std::filesystem::remove_all(m_path, ec);
        throw Exception("cannot write " + ini + ": " + error);
    }
    // The final 1 tells setenv to replace any WINDIR the process already had.
    setenv("WINDIR", m_path.c_str(), 1);
}

TPrivateHostIni::~TPrivateHostIni() {
    std::error_code ec;
    // A forked child leaves the folder to the process that made it.
    if (!m_path.empty() && m_owner == getpid()) std::filesystem::remove_all(m_path, ec);
}
