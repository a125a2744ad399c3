/*
 * LoadPreferences reads the profile ini once and fills seven fields, using defaults for keys that
 * are missing or not integers. SavePreferences writes back only the two Preferences values and
 * throws EIniFileException if either write fails. The path and location settings are never written
 * here.
 */
#include "UserPreferences.h"

#include "platform/Files.h"
#include "platform/IniText.h"
#include "platform/IntegerText.h"
#include "platform/Profile.h"

void TDataPathUserPreferences::LoadPreferences() {
    // One read of the file for all seven keys.
    std::string text;
    // An unreadable file is treated as empty text, so every field takes its default.
    if (!platform::ReadWholeFile(platform::ResolveProfileFile(m_iniFileName), text)) text.clear();
    const platform::IniText ini = platform::IniText::Parse(text);
    auto str = [&](const char* section, const char* key) {
        return ini.Get(section, key).value_or(std::string());
    };
    // An absent or non-integer value falls back to the default. For example, LogListLength=abc
    // gives 1000.
    auto integer = [&](const char* section, const char* key, int32_t deflt) {
        const auto value = ini.Get(section, key);
        const auto n = value ? platform::ParseIntegerText(*value) : std::nullopt;
        return n ? *n : deflt;
    };
    Location = str("Version Info", "Location");
    // Any nonzero integer counts as true, including 2 or -1.
    UseAltDataPath = integer("DataPath", "UseAltDataPath", 0) != 0;
    UseAltQuotePath = integer("DataPath", "UseAltQuotePath", 0) != 0;
    AlternateDataPath = str("DataPath", "AlternateDataPath");
    AlternateQuotePath = str("DataPath", "AlternateQuotePath");
    UseAppLogFile = integer("Preferences", "UseAppLogFile", 0) != 0;
    LogListLength = integer("Preferences", "LogListLength", 1000);
}

void TDataPathUserPreferences::SavePreferences() {
    // Because of short-circuiting, a failed first write skips the second write.
    if (!platform::WriteProfileBool(m_iniFileName, "Preferences", "UseAppLogFile", UseAppLogFile) ||
        !platform::WriteProfileInteger(m_iniFileName, "Preferences", "LogListLength",
                                       LogListLength))
        throw EIniFileException(FormatText("Unable to write to %s", m_iniFileName.c_str()));
}
