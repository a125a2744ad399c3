/*
 * Reads "/NAME=value" arguments into a vehicle record, and rebuilds a quoted command line for
 * display. ReadCommandLine upper-cases each name and strips every double quote before taking the
 * value. Each known, non-empty value replaces its field of the record. It gathers all name and
 * value pairs into one text and passes it to the log callback after the loop, when a callback is
 * given.
 */
#include "CommandLine.h"

#include "DateUtils.h"
#include "Helpers.h"
#include "VehDets.h"
#include "platform/Services.h"
#include "platform/Text.h"

namespace {

std::string UpperAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

std::string TextAfterFirstEquals(const std::string& text) {
    const size_t at = text.find('=');
    return at == std::string::npos ? text : text.substr(at + 1);
}

}  // namespace

TCommandLineReading ReadCommandLine(const std::vector<std::string>& arguments, TVinRecord& record,
                                    const std::function<void(const std::string&)>& log) {
    TCommandLineReading reading;
    if (arguments.empty()) return reading;
    // The count starts at 1 once there is any argument, so two recognised parameters make 3; count
    // stops at UINT8_MAX.
    reading.ParametersFound = 1;
    auto count = [&reading] {
        if (reading.ParametersFound < UINT8_MAX) ++reading.ParametersFound;
    };
    std::string logText = "Command line parameters found\r\n";
    for (const std::string& argument : arguments) {
        // An argument without '=' is taken whole as its name.
        const std::string name =
            platform::TrimBlanks(UpperAscii(argument.substr(0, argument.find('='))));
        std::string unquoted;
        unquoted.reserve(argument.size());
        // Quotes are removed anywhere in the argument, so /MAKE="Ford" gives the value Ford.
        for (char c : argument) {
            if (c != '"') unquoted += c;
        }
        const std::string value = platform::TrimBlanks(TextAfterFirstEquals(unquoted));
        logText += name + " = " + value + "\r\n";
        // Empty values are still logged but change nothing, so "/VIN=" leaves the record alone.
        if (value.empty()) continue;
        if (name == "/MAKE") {
            record.Make = ReplaceRecordText(record.Make, value);
            count();
        } else if (name == "/MODEL") {
            record.Model = ReplaceRecordText(record.Model, value);
            count();
        } else if (name == "/VIN") {
            record.VIN = ReplaceRecordText(record.VIN, value);
            reading.VinGiven = true;
            count();
        } else if (name == "/YEAR") {
            record.ModelYear = StrToIntTrimmed(value);
            count();
        } else if (name == "/EFFECTIVE") {
            const auto date = ParseDateText(value, platform::ShortDateFormat());
            record.EffectiveDate = date ? *date : NowDayCount();
        }
    }
    if (log) log(logText);
    return reading;
}

// Arguments with no blank, tab or quote are joined as they are. Others, including an empty one,
// are wrapped in quotes, with each inner quote preceded by a backslash: a b"c becomes "a b\"c".
std::string WholeCommandLine(const std::vector<std::string>& argv) {
    std::string line;
    for (const std::string& argument : argv) {
        if (!line.empty()) line += ' ';
        if (argument.find_first_of(" \t\"") == std::string::npos && !argument.empty()) {
            line += argument;
            continue;
        }
        line += '"';
        for (char c : argument) {
            if (c == '"') line += '\\';
            line += c;
        }
        line += '"';
    }
    return platform::TrimBlanks(line);
}
