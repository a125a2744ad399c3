/*
 * Reads and writes values in ini-style profile files. A name without a folder is looked up in
 * WindowsDirectory(), and the file name is matched without regard to case. Each read parses the
 * whole file afresh through IniText and falls back to the caller's default. Each write goes
 * through Modify, which loads the text, applies one change to the parsed IniText and writes the
 * whole file back with WriteFileAtomic. No parsed state is kept between calls.
 */
#include "platform/Profile.h"

#include <functional>

#include "platform/Files.h"
#include "platform/IniText.h"
#include "platform/IntegerText.h"
#include "platform/Paths.h"

namespace platform {
namespace {

// A missing or unreadable file parses as empty text, so every lookup on it finds nothing and the
// caller gets its default.
IniText Load(const std::string& path) {
    std::string text;
    if (!ReadWholeFile(path, text)) text.clear();
    return IniText::Parse(text);
}

// Loads, changes and writes back the file; unchanged files are not rewritten.
bool Modify(const std::string& file, std::string* error,
            const std::function<bool(IniText&)>& change) {
    const std::string path = ResolveProfileFile(file);
    std::string text;
    const bool existed = ReadWholeFile(path, text, error);
    // Only a file that is not there starts empty: one that could not be
    // read would be replaced by a file holding nothing but the new key.
    if (!existed && (FileExists(path) || DirectoryExists(path))) return false;
    // Drops the message left by the failed read of a missing file, so a later successful write
    // reports no error.
    if (error != nullptr) error->clear();
    IniText ini = IniText::Parse(existed ? text : std::string());
    // The callback says whether it changed anything. An existing file that is unchanged is not
    // rewritten and counts as success. A file that did not exist is written anyway, so erasing a
    // key from a missing file creates the file.
    if (!change(ini) && existed) return true;
    return WriteFileAtomic(path, ini.Text(), error);
}

}  // namespace

std::string ResolveProfileFile(const std::string& file) {
    // After this line the path always holds a delimiter, so the rfind below never gives npos.
    const std::string path =
        file.find(PathDelim) != std::string::npos ? file : WindowsDirectory() + PathDelim + file;
    if (FileExists(path)) return path;
    // Ini files are found without regard to letter case, as where they came
    // from ("Pollark.Ini" may arrive as "pollark.ini").
    const size_t slash = path.rfind(PathDelim);
    // A delimiter at position 0 makes the root the folder, so "/x.ini" searches "/" for "x.ini".
    // With no match the exact path is kept, so a write creates the file under the spelling it was
    // given.
    const std::string found = FindFileNoCase(
        slash == 0 ? std::string(1, PathDelim) : path.substr(0, slash), path.substr(slash + 1));
    return found.empty() ? path : found;
}

std::string ReadProfileString(const std::string& file, const std::string& section,
                              const std::string& key, const std::string& deflt) {
    const auto value = Load(ResolveProfileFile(file)).Get(section, key);
    return value ? *value : deflt;
}

int32_t ReadProfileInteger(const std::string& file, const std::string& section,
                           const std::string& key, int32_t deflt) {
    const auto value = Load(ResolveProfileFile(file)).Get(section, key);
    if (!value) return deflt;
    const auto n = ParseIntegerText(*value);
    return n ? *n : deflt;
}

bool ReadProfileBool(const std::string& file, const std::string& section, const std::string& key,
                     bool deflt) {
    // Any non-zero integer reads as true, so "2" or "-1" give true. Text that is not a number,
    // such as "abc", gives deflt.
    return ReadProfileInteger(file, section, key, deflt ? 1 : 0) != 0;
}

std::vector<std::string> ReadProfileSections(const std::string& file) {
    return Load(ResolveProfileFile(file)).Sections();
}

std::vector<std::string> ReadProfileKeys(const std::string& file, const std::string& section) {
    return Load(ResolveProfileFile(file)).Keys(section);
}

bool WriteProfileString(const std::string& file, const std::string& section, const std::string& key,
                        const std::string& value, std::string* error) {
    return Modify(file, error, [&](IniText& ini) {
        const auto old = ini.Get(section, key);
        ini.Set(section, key, value);
        // Set runs even when the value is equal. The result only tells Modify whether to write, so
        // storing the value a key already holds causes no rewrite.
        return !old || *old != value;
    });
}

bool WriteProfileInteger(const std::string& file, const std::string& section,
                         const std::string& key, int32_t value, std::string* error) {
    return WriteProfileString(file, section, key, std::to_string(value), error);
}

bool WriteProfileBool(const std::string& file, const std::string& section, const std::string& key,
                      bool value, std::string* error) {
    return WriteProfileString(file, section, key, value ? "1" : "0", error);
}

bool EraseProfileKey(const std::string& file, const std::string& section, const std::string& key,
                     std::string* error) {
    return Modify(file, error, [&](IniText& ini) { return ini.EraseKey(section, key); });
}

bool EraseProfileSection(const std::string& file, const std::string& section, std::string* error) {
    return Modify(file, error, [&](IniText& ini) { return ini.EraseSection(section); });
}

}  // namespace platform
