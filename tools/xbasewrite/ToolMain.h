// The frame every tool's main() runs in: the command line is declared on
// CLI11 and parsed here; errors end up as one line "TOOL: message" on stderr
// and exit status 1; a command line the tool does not understand gives
// status 2, the message and then the help.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <map>
#include <string>

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Thrown for a command line the tool does not understand.
struct TUsageError {
    std::string message;
};

// A tool's command line. The tool declares its options on App(); -h and
// --help print the help: "usage: SYNOPSIS", the description, the options
// and the notes; --version prints "NAME VERSION". What CLI11 refuses is reported in the tools' own
// words
// ("unknown option '-x'", "--tag needs a tag name").
class TToolCommandLine {
public:
    TToolCommandLine(const std::string& name, const std::string& synopsis,
                     const std::string& description, const std::string& notes = "");

    CLI::App& App() { return m_app; }
    std::string Name() const { return m_app.get_name(); }
    std::string Help() const { return m_app.help(); }

    // An option taking one value, shown as `valueName` in the help; given
    // without one it is refused as "<flag> needs <needs>".
    CLI::Option* AddValue(const std::string& flag, std::string& value, const std::string& valueName,
                          const std::string& needs, const std::string& description);

    // Parses the command line; false when the help or the version was asked
    // for (it is printed then). Throws TUsageError for one that CLI11 refuses.
    bool Parse(int argc, char** argv);

private:
    CLI::App m_app;
    std::map<std::string, std::string> m_needs;  // option name -> what its value is
};

// Parses the command line, then runs `body` with temporaries cleaned up on
// interruption; returns its exit status (0 after the help), or the status
// for what it threw.
int RunTool(TToolCommandLine& commandLine, int argc, char** argv, const std::function<int()>& body);
