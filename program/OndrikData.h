// The two files through which the program hands its result to the host: the
// output data file Ondrik.dat (the accepted vehicle) and the program ini file
// Ondrik.ini (location, version, last command line, one window setting). The
// program writes both and never reads them back.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "Exception.h"
#include "yarvel.h"

// Writing either file failed; the message names the file.
class EOndrikData : public Exception {
public:
    using Exception::Exception;
};

inline constexpr char kOutputDataFileName[] = "Ondrik.dat";
// A bare name: the profile-file service resolves it in the Windows directory.
inline constexpr char kOndrikIniFileName[] = "Ondrik.ini";

// The text of the output data file: "[VehicleProperties]", then every property
// line of the record (empty values included, blanks removed from the keys),
// each line ended by carriage return and line feed. Windows-1252 bytes. A
// control character in a value is written as a blank, so that no value can
// break its line.
std::string VehiclePropertiesText(const TVinRecord& record);

// Replaces the file with VehiclePropertiesText. The host reads the file as soon
// as the program ends, so it is written to a temporary file in the same folder
// and renamed over the old one: a reader sees the old file or the new one,
// never part of one. A missing folder is not created. Throws EOndrikData
// "Cannot create file <name>. <reason>" and leaves any old file untouched.
void SaveVehicleProperties(const TVinRecord& record, const std::string& fileName);

// Sees that no earlier output data file can be read as this run's: removes
// it, or, when it cannot be removed (a folder the user may not change),
// empties it. Nothing to do when there is none. Throws EOndrikData "Cannot
// remove or empty the previous output data file <name>. <reason>" when it
// can be neither; the file is then as it was.
void ClearOutputDataFile(const std::string& fileName);

// Removes what runs killed between writing and renaming left in the output
// data file's folder: files named as it, a full stop and six letters or
// digits. Only safe while TOutputFolderLock is held. Answers the names of
// those it could not remove (left for a later run).
std::vector<std::string> RemoveStaleTemporaries(const std::string& fileName);

// An exclusive lock (flock) on the output data file's folder, held from
// before the old file is removed until the run ends, so that two runs from
// one program folder never interleave their removing and writing. A second
// run waits for it, at most `wait`. Not inherited by programs the run
// starts. A folder that does not exist is not locked (nothing can be
// written there). Throws EOndrikData "Another run of Ondrik is still using
// <folder> after <n> seconds. Nothing was looked up." when the wait ends,
// and "Cannot lock the folder <folder>. <reason>" when it cannot be opened.
class TOutputFolderLock {
public:
    static constexpr int kWaitSeconds = 60;
    explicit TOutputFolderLock(const std::string& folder,
                               std::chrono::milliseconds wait = std::chrono::seconds(kWaitSeconds));
    ~TOutputFolderLock();
    TOutputFolderLock(const TOutputFolderLock&) = delete;
    TOutputFolderLock& operator=(const TOutputFolderLock&) = delete;

    bool Held() const { return m_fd >= 0; }
    // Leaves the lock to the process: it is released when the process ends,
    // after everything of the run (the toolkit's own teardown included), so
    // that a run waiting for it starts as late as it can. Held() is false
    // afterwards.
    void KeepUntilProcessEnds() { m_fd = -1; }

private:
    int m_fd = -1;
};

// The run's identification in Ondrik.ini, key by key: "Version Info" /
// "Location" the short form of the program folder, "Version Info" / "Number"
// the program's version, "Last" / "CommandLine" the whole command line with
// surrounding blanks removed. Throws EOndrikData "Unable to write to <file>".
void WriteRunIdentification(const std::string& programFolder, const std::string& versionNumber,
                            const std::string& commandLine);

// "Settings" / "UseOrigSymbol" = "1" or "0". Throws EOndrikData as above.
void WriteUseOrigSymbol(bool useOrigSymbol);
