// File helpers of the version details: the suite's file names on this
// platform, the version files below a folder, reading and clearing their
// build dates, and the text lines the details dialog shows.
//
// All text is Windows-1252, like every text below the user interface.
// Folders are given with or without a trailing separator.
//
// File names come from the file system in its encoding; they become text
// (platform::FileNameText) where they are shown, and stay as they are for
// opening the files.
//
// Errors: reading a version file raises what TqelDataStorage raises
// (EqelDataStorageError, EFileError); cleaning one raises EFilesOperations.
// The other helpers do not throw beyond std::bad_alloc.
#pragma once

#include <string>
#include <vector>

#include "Exception.h"

class EFilesOperations : public Exception {
public:
    using Exception::Exception;
};

// The suite's programs and libraries, in the order the details list them,
// under their original names ("Yarvel.dll", "Ondrik.exe").
const std::vector<std::string>& SuiteFileNames();

// The name a suite file has on this platform: "X.dll" is "libX.so", "X.exe"
// is "X" (extensions compared without regard to case); any other name is
// kept.
std::string PlatformFileName(const std::string& suiteName);

// Full name of the suite file in the folder, found without regard to letter
// case under its platform name; empty when it is not there.
std::string FindSuiteFile(const std::string& folder, const std::string& suiteName);

// The files below the folder, at any depth, whose name ends in "ver" (the
// last three characters compared without regard to case), as paths relative
// to the folder, sorted without regard to case (ties by exact order).
std::vector<std::string> FindVersionFiles(const std::string& folder);

// A stored build date (year, month and day digits run together) as
// "month/day/year": characters 5-6, 7-8 and 1-4. Empty when the stored value
// has fewer than eight characters.
std::string ConvertBuildDate(const std::string& stored);

// The "General" section of a version file, read as an INI file.
struct TVersionFileInfo {
    std::string Description;
    std::string BuildDate;  // as stored
};
TVersionFileInfo ReadVersionFile(const std::string& path);

// Clears the build date of a version file: the value of the "BuildDate" line
// of its "General" section goes, and every other byte of the file stays
// (comments, blank lines, text before the first section, line breaks, the
// key's spelling). Sections and keys are found as the profile-file rules
// find them: without regard to case, the first occurrence counting.
// A file without a "General" section is no version file: it is left as it
// is, and the answer is false. A date already empty, or no "BuildDate"
// line, leaves the file as it is too. A file that cannot be read, or whose
// date would change but that is read-only (no write permission, for anyone
// or for this user) or cannot be written, raises EFilesOperations naming
// the file, which then is unchanged.
bool CleanupVersionFile(const std::string& path);

// The text after a line of the clean-up list is cleared: cut after the
// hyphen of the last " - " (the separator before the date). A line without
// the separator is kept.
std::string CutAfterDateSeparator(const std::string& line);

// Pads with blanks on the right to the width (in characters); never cuts.
std::string PadRight(const std::string& text, size_t width);

// The details text of the program folder.
struct TDetailsText {
    std::vector<std::string> Lines;         // the whole text, line by line
    std::vector<std::string> VersionFiles;  // FindVersionFiles of the folder
    std::vector<std::string> VersionLines;  // the lines of the version files part
};
TDetailsText BuildDetailsText(const std::string& folder);

// One line of the clean-up list: a blank and the file's name without
// folders, padded to the width, " - " and the converted build date.
std::string CleanupLine(const std::string& fileName, size_t width, const std::string& storedDate);
