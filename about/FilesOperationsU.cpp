/*
 * Gathers the version information the details window shows, and clears build dates from version
 * files. Suite names in Windows form are mapped to this platform's file names and looked up with
 * case ignored. Version files are found by a recursive search and read as INI storage for their
 * Description and BuildDate. BuildDetailsText puts both kinds into aligned text lines.
 * CleanupVersionFile edits a file's raw text, keeping every byte except the BuildDate value of the
 * first General section.
 */
#include "FilesOperationsU.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "Helpers.h"
#include "TextHelpers.h"
#include "platform/Files.h"
#include "platform/IniText.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/TextCodec.h"
#include "qelDataStorage.h"

namespace {

// The section in which every version file keeps its Description and BuildDate.
constexpr const char* kSection = "General";

// Byte-wise lower case by the C locale; used only as a sort key.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool EndsWithNoCase(const std::string& text, std::string_view tail) {
    return text.size() >= tail.size() &&
           platform::SameTextNoCase(std::string_view(text).substr(text.size() - tail.size()), tail);
}

std::string WithSeparator(const std::string& folder) {
    return EnsureEndsWith(folder, platform::PathDelim);
}

// Points the storage at the file as INI text before any ReadString call.
void OpenVersionFile(TqelDataStorage& storage, const std::string& path) {
    storage.SetStorageType(TqelDataStorage::stINI);
    storage.SetStorageName(path);
}

size_t LongestLength(const std::vector<std::string>& texts) {
    size_t width = 0;
    for (const std::string& text : texts) width = std::max(width, text.size());
    return width;
}

}  // namespace

// Built once on the first call and shared after that; Windows-style names, which PlatformFileName
// maps before lookup.
const std::vector<std::string>& SuiteFileNames() {
    static const std::vector<std::string> names = {"Harfel.exe",  "Vestrun.exe",  "Ondrik.exe",
                                                   "PKMaint.exe", "Vandrel.dll",  "Vandrelin.dll",
                                                   "Plimtor.dll", "qelEmail.dll", "Yarvel.dll"};
    return names;
}

std::string PlatformFileName(const std::string& suiteName) {
    // A bare ".dll" or ".exe" fails the length test and is kept as it is; "Abc.DLL" becomes
    // "libAbc.so" and "Abc.exe" becomes "Abc".
    if (suiteName.size() > 4 && EndsWithNoCase(suiteName, ".dll"))
        return "lib" + suiteName.substr(0, suiteName.size() - 4) + ".so";
    if (suiteName.size() > 4 && EndsWithNoCase(suiteName, ".exe"))
        return suiteName.substr(0, suiteName.size() - 4);
    return suiteName;
}

std::string FindSuiteFile(const std::string& folder, const std::string& suiteName) {
    // The existence check turns a match that is no longer there into an empty result.
    const std::string found = platform::FindFileNoCase(folder, PlatformFileName(suiteName));
    return !found.empty() && platform::FileExists(found) ? found : std::string();
}

std::vector<std::string> FindVersionFiles(const std::string& folder) {
    const std::string base = WithSeparator(folder);
    std::vector<std::string> found;
    for (const std::string& file : platform::ListFilesRecursive(base)) {
        // Any name ending in "ver" counts, case ignored; the extension dot is not required.
        if (!EndsWithNoCase(platform::ExtractFileName(file), "ver")) continue;
        // Paths under the base lose it, so the names are relative to the folder.
        found.push_back(file.compare(0, base.size(), base) == 0 ? file.substr(base.size()) : file);
    }
    std::sort(found.begin(), found.end(), [](const std::string& a, const std::string& b) {
        const std::string la = Lower(a), lb = Lower(b);
        // Case-insensitive order, with exact byte order only to break ties: "a.ver" comes before
        // "B.ver", and "A.ver" before "a.ver".
        return la != lb ? la < lb : a < b;
    });
    return found;
}

std::string ConvertBuildDate(const std::string& stored) {
    // Expects eight characters in year, month, day order: "12345678" gives "56/78/1234". Shorter
    // text gives an empty result, and characters past the eighth are ignored.
    if (stored.size() < 8) return {};
    return FormatText("%s/%s/%s", stored.substr(4, 2).c_str(), stored.substr(6, 2).c_str(),
                      stored.substr(0, 4).c_str());
}

TVersionFileInfo ReadVersionFile(const std::string& path) {
    TqelDataStorage storage;
    OpenVersionFile(storage, path);
    TVersionFileInfo info;
    info.Description = storage.ReadString(kSection, "Description");
    info.BuildDate = storage.ReadString(kSection, "BuildDate");
    return info;
}

namespace {

// Where the value of the first "BuildDate" line of the first "General"
// section lies in the text: [first, last) of the bytes after its "=" up to
// the line's end. Lines end at CR LF, LF or CR, as the profile-file rules
// have it.
struct TBuildDateSpan {
    bool versionFile = false;  // a "General" section was found
    // Equal when the BuildDate line has nothing after its "=".
    size_t first = 0, last = 0;
};

TBuildDateSpan FindBuildDate(const std::string& text) {
    TBuildDateSpan span;
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    // A leading UTF-8 byte order mark is skipped, so it cannot hide a section name on the first
    // line.
    size_t start =
        text.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0 ? kByteOrderMark.size() : 0;
    bool inGeneral = false;
    while (start < text.size()) {
        size_t end = start;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
        // One line without its break; parsing each line alone keeps its offset in `text` known.
        const std::string_view raw = std::string_view(text).substr(start, end - start);
        const platform::IniText parsed = platform::IniText::Parse(raw);  // no line when empty
        const platform::IniText::Line line =
            parsed.Lines().empty() ? platform::IniText::Line() : parsed.Lines().front();
        if (line.kind == platform::IniText::LineKind::Section) {
            // A second "General" section is no part of the first.
            inGeneral = !span.versionFile && platform::SameTextNoCase(line.name, kSection);
            span.versionFile = span.versionFile || inGeneral;
        } else if (line.kind == platform::IniText::LineKind::Value && inGeneral &&
                   platform::SameTextNoCase(line.name, "BuildDate")) {
            // Just past the "=": for "BuildDate=12345678" starting at offset 20, first is 30 and
            // last is 38.
            span.first = start + raw.find('=') + 1;
            span.last = end;
            return span;
        }
        // CR LF counts as one break, so the next line does not start empty.
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() &&
            text[end + 1] == '\n')
            ++end;
        start = end + 1;
    }
    // Also reached with versionFile set but first equal to last, when General has no BuildDate
    // line.
    return span;
}

// Read-only as the user sees it: no write permission for anyone (which would
// not stop the superuser), or none for this user.
bool ReadOnly(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return false;  // the write will say why
    return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || access(path.c_str(), W_OK) != 0;
}

}  // namespace

// Returns false for a file without a General section, and true when the value is empty or was
// cleared. Throws EFilesOperations when the file cannot be read, is read-only, or cannot be
// written. Only the value goes: "BuildDate=12345678" becomes "BuildDate=".
bool CleanupVersionFile(const std::string& path) {
    const std::string shown = platform::FileNameText(path);
    std::string text, error;
    if (!platform::ReadWholeFile(path, text, &error))
        throw EFilesOperations(FormatText("Unable to read %s: %s", shown.c_str(), error.c_str()));
    const TBuildDateSpan span = FindBuildDate(text);
    if (!span.versionFile) return false;
    // Nothing to clear, so nothing is written, and a read-only file without a date is no error.
    if (span.first == span.last) return true;
    if (ReadOnly(path))
        throw EFilesOperations(
            FormatText("%s is read-only: its build date was not cleared", shown.c_str()));
    const std::string cleaned = text.substr(0, span.first) + text.substr(span.last);
    if (!platform::WriteFileAtomic(path, cleaned, &error))
        throw EFilesOperations(FormatText("Unable to write %s: %s", shown.c_str(), error.c_str()));
    return true;
}

std::string CutAfterDateSeparator(const std::string& line) {
    // Cuts after the last " - ", keeping " -" but not the space after it: "a - b - c" gives "a - b
    // -". A line without the separator is returned whole.
    const size_t at = line.rfind(" - ");
    return at == std::string::npos ? line : line.substr(0, at + 2);
}

std::string PadRight(const std::string& text, size_t width) {
    // A text already at least `width` long is returned uncut.
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string CleanupLine(const std::string& fileName, size_t width, const std::string& storedDate) {
    // A leading space, padded to `width`, then " - " and the converted date; CutAfterDateSeparator
    // cuts such a line back to its name part and dash.
    return PadRight(" " + fileName, width) + " - " + ConvertBuildDate(storedDate);
}

TDetailsText BuildDetailsText(const std::string& folder) {
    const std::string base = WithSeparator(folder);
    TDetailsText details;
    std::vector<std::string>& lines = details.Lines;
    // A blank line, the centred heading, then another blank line.
    lines = {"", "            Exe/Dll versions           ", ""};

    std::vector<std::string> labels, versions;
    for (const std::string& name : SuiteFileNames()) {
        const std::string file = FindSuiteFile(base, name);
        if (file.empty()) continue;
        labels.push_back(" " + PlatformFileName(name) + " ");
        versions.push_back(GetVersionString(file, 2));
    }
    // Labels are padded to the longest, so every " : " lines up in one column.
    const size_t suiteWidth = LongestLength(labels);
    for (size_t i = 0; i < labels.size(); ++i)
        lines.push_back(PadRight(labels[i], suiteWidth) + " : " + versions[i]);
    lines.push_back("");
    lines.push_back("");

    details.VersionFiles = FindVersionFiles(base);
    // With no version files the result ends after the suite list, without the version heading.
    if (details.VersionFiles.empty()) return details;
    lines.push_back("           Version files info          ");
    lines.push_back("");

    labels.clear();
    std::vector<std::string> dates;
    // VersionFiles keeps every file found, while VersionLines holds only the files shown, so the
    // two lists need not match in length or position.
    for (const std::string& relative : details.VersionFiles) {
        const std::string path = base + relative;
        if (!platform::FileExists(path)) continue;  // gone since the search
        TVersionFileInfo info;
        try {
            info = ReadVersionFile(path);
        } catch (const Exception&) {
            continue;  // unreadable: left out like a file without a description
        }
        // Files with a blank description are left out of the listing.
        if (platform::TrimBlanks(info.Description).empty()) continue;
        labels.push_back(" " + info.Description + " (" +
                         platform::FileNameText(platform::ExtractFileName(path)) + ") ");
        // `dates` stays parallel to `labels`: the two grow together or not at all.
        dates.push_back(ConvertBuildDate(info.BuildDate));
    }
    const size_t width = LongestLength(labels);
    for (size_t i = 0; i < labels.size(); ++i) {
        details.VersionLines.push_back(PadRight(labels[i], width) + " : " + dates[i]);
        lines.push_back(details.VersionLines.back());
    }
    return details;
}
