/*
 * Writes the two files through which the program hands its result to the host, and guards the
 * output data file's folder. SaveVehicleProperties turns the record into text with
 * VehiclePropertiesText and writes it with WriteFileAtomic. ClearOutputDataFile removes an earlier
 * file, or empties it when it cannot be removed. RemoveStaleTemporaries sweeps away what an
 * interrupted atomic write left behind, and the header requires TOutputFolderLock to be held while
 * it runs. Each ini key goes through WriteIniKey, which turns a failed profile write into
 * EOndrikData naming the resolved file.
 */
#include "OndrikData.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include "TextHelpers.h"
#include "VehDets.h"
#include "platform/Files.h"
#include "platform/IniText.h"
#include "platform/Paths.h"
#include "platform/Profile.h"

namespace {

// Each key is written on its own, so a failure stops the keys after it: when "Location" is
// refused, WriteRunIdentification throws before it writes "Number" or "CommandLine".
void WriteIniKey(const char* section, const char* key, const std::string& value) {
    if (!platform::WriteProfileString(kOndrikIniFileName, section, key, value))
        throw EOndrikData(FormatText("Unable to write to %s",
                                     platform::ResolveProfileFile(kOndrikIniFileName).c_str()));
}

}  // namespace

std::string VehiclePropertiesText(const TVinRecord& record) {
    std::string text = "[VehicleProperties]\r\n";
    // A line break inside a value (a VIN as the host passed it, a damaged
    // master field) would make lines of its own for the host to read.
    for (const std::string& line : GetVehicleProperties(record, true, "=", true))
        text += BlankControlChars(line) + "\r\n";
    return text;
}

void SaveVehicleProperties(const TVinRecord& record, const std::string& fileName) {
    std::string error;
    // A missing folder is an installation fault to report, not one to paper over.
    const std::string folder = platform::ExtractFilePath(fileName);
    // An empty folder part (a bare file name) skips this check.
    if (!folder.empty() && !platform::DirectoryExists(folder))
        throw EOndrikData(FormatText("Cannot create file %s. The folder %s does not exist",
                                     fileName.c_str(), folder.c_str()));
    if (!platform::WriteFileAtomic(fileName, VehiclePropertiesText(record), &error))
        throw EOndrikData(FormatText("Cannot create file %s. %s", fileName.c_str(), error.c_str()));
}

void ClearOutputDataFile(const std::string& fileName) {
    if (!platform::FileExists(fileName)) return;
    if (platform::DeleteFile(fileName)) return;
    // errno is saved before TruncateFile can overwrite it, so the message gives the reason the
    // removal failed, not the reason the truncation failed.
    const int removeError = errno;
    if (platform::TruncateFile(fileName)) return;
    throw EOndrikData(FormatText("Cannot remove or empty the previous output data file %s. %s",
                                 fileName.c_str(), std::strerror(removeError)));
}

std::vector<std::string> RemoveStaleTemporaries(const std::string& fileName) {
    namespace fs = std::filesystem;
    const std::string folder = platform::ExtractFilePath(fileName);
    const std::string prefix = platform::ExtractFileName(fileName) + ".";
    // The temporary's name as WriteFileAtomic makes it (mkstemp's six).
    auto isTemporary = [&prefix](const std::string& name) {
        // The name must be the prefix followed by exactly six characters. For "Ondrik.dat" the
        // prefix is "Ondrik.dat." (11 characters), so only names of 17 characters, such as
        // "Ondrik.dat.a1B2c3", can match.
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0)
            return false;
        for (size_t i = prefix.size(); i < name.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(name[i]);
            // The cast to unsigned char keeps isalnum defined for bytes above 127.
            if (!std::isalnum(c)) return false;
        }
        return true;
    };
    std::vector<std::string> left;
    std::error_code ec;
    // The error_code overload does not throw: a folder that cannot be read yields no entries, and
    // the answer is empty.
    for (const auto& entry : fs::directory_iterator(folder.empty() ? "." : folder, ec)) {
        const std::string name = entry.path().filename().string();
        // The cheap name test runs first. A directory with a matching name is skipped, and so is
        // an entry whose type cannot be read.
        if (!isTemporary(name) || !entry.is_regular_file(ec)) continue;
        if (!platform::DeleteFile(entry.path().string())) left.push_back(entry.path().string());
    }
    return left;
}

TOutputFolderLock::TOutputFolderLock(const std::string& folder, std::chrono::milliseconds wait) {
    // The lock is not taken here: m_fd stays -1, so Held() is false and the destructor has nothing
    // to close.
    if (!platform::DirectoryExists(folder)) return;
    // O_CLOEXEC keeps the descriptor, and with it the lock, out of programs the run starts.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw EOndrikData(
            FormatText("Cannot lock the folder %s. %s", folder.c_str(), std::strerror(errno)));
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        // The lock is tried without blocking and then polled, so the wait can end at the deadline.
        // A blocking flock would wait without limit.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
        const int error = errno;
        // An interrupted call is retried at once, without checking the deadline.
        if (error == EINTR) continue;
        // With the default wait, polling stops after about 60 seconds, roughly 12000 tries at 5 ms
        // each. duration_cast rounds down, so a wait under one second is reported as 0 seconds.
        if (error != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
            ::close(fd);
            if (error != EWOULDBLOCK)
                throw EOndrikData(FormatText("Cannot lock the folder %s. %s", folder.c_str(),
                                             std::strerror(error)));
            throw EOndrikData(FormatText(
                "Another run of Ondrik is still using %s after %d seconds. Nothing was looked up.",
                folder.c_str(),
                static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(wait).count())));
        }
        // Short steps: the run before ends at any moment.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // m_fd is set only once the lock is held. On every failure path above, the descriptor has
    // already been closed.
    m_fd = fd;
}

TOutputFolderLock::~TOutputFolderLock() {
    // Closing the descriptor releases the flock. After KeepUntilProcessEnds, m_fd is -1 and the
    // lock stays held until the process ends.
    if (m_fd >= 0) ::close(m_fd);
}

void WriteRunIdentification(const std::string& programFolder, const std::string& versionNumber,
                            const std::string& commandLine) {
    WriteIniKey("Version Info", "Location", platform::ShortPathName(programFolder));
    WriteIniKey("Version Info", "Number", versionNumber);
    WriteIniKey("Last", "CommandLine", platform::TrimBlanks(commandLine));
}

void WriteUseOrigSymbol(bool useOrigSymbol) {
    WriteIniKey("Settings", "UseOrigSymbol", useOrigSymbol ? "1" : "0");
}
