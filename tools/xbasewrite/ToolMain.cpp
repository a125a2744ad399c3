/*
 * Runs the tools' command-line frame. TToolCommandLine wraps a CLI::App with the TToolHelp
 * formatter and keeps, for each value option, the text naming what its value is. Parse turns
 * CLI11's exceptions into TUsageError messages. RunTool installs the temporary-file cleanup,
 * parses, runs the body and maps each kind of exception to a line on stderr and an exit status.
 */
#include "ToolMain.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <sstream>

#include "FileOut.h"
#include "WriteError.h"

namespace {

// The help as the tools have always laid it out: the usage line first, the
// options in two columns, no CLI11 annotations (REQUIRED, Excludes) that the
// description says better.
class TToolHelp : public CLI::Formatter {
public:
    explicit TToolHelp(std::string synopsis) : m_synopsis(std::move(synopsis)) {}
    std::string make_usage(const CLI::App*, std::string) const override {
        return "usage: " + m_synopsis + "\n";
    }
    std::string make_help(const CLI::App* app, std::string name,
                          CLI::AppFormatMode mode) const override {
        // The descriptions start two columns after the longest option.
        m_width = 0;
        for (const CLI::Option* option :
             app->get_options([](const CLI::Option* o) { return o->nonpositional(); }))
            m_width = std::max(m_width, make_option_name(option, false).size() +
                                            make_option_opts(option).size() + 4);
        // make_groups calls make_option for each option, and make_option reads m_width, so the
        // width has to be set first; m_width is mutable because CLI11's formatter methods are
        // const.
        return make_usage(app, name) + make_description(app) + make_groups(app, mode) +
               make_footer(app);
    }
    std::string make_option(const CLI::Option* option, bool positional) const override {
        std::stringstream out;
        CLI::detail::format_help(out,
                                 make_option_name(option, positional) + make_option_opts(option),
                                 make_option_desc(option), m_width);
        return out.str();
    }
    std::string make_description(const CLI::App* app) const override {
        const std::string text = app->get_description();
        return text.empty() ? text : text + "\n";
    }
    std::string make_footer(const CLI::App* app) const override {
        const std::string text = app->get_footer();
        return text.empty() ? text : "\n" + text + "\n";
    }

private:
    std::string m_synopsis;
    mutable std::size_t m_width = 0;  // of the option column, set by make_help
};

}  // namespace

TToolCommandLine::TToolCommandLine(const std::string& name, const std::string& synopsis,
                                   const std::string& description, const std::string& notes)
    : m_app(description, name) {
    m_app.formatter(std::make_shared<TToolHelp>(synopsis));
    m_app.set_help_flag("-h,--help", "this help");
    m_app.set_version_flag("--version", name + " " + ONDRIK_VERSION, "the version");
    if (!notes.empty()) m_app.footer(notes);
}

CLI::Option* TToolCommandLine::AddValue(const std::string& flag, std::string& value,
                                        const std::string& valueName, const std::string& needs,
                                        const std::string& description) {
    CLI::Option* option = m_app.add_option(flag, value, description)->option_text(valueName);
    // Keyed by the name that the ArgumentMismatch handler in Parse takes from the part of CLI11's
    // message before ':'.
    m_needs[option->get_name()] = needs;
    return option;
}

bool TToolCommandLine::Parse(int argc, char** argv) {
    try {
        m_app.parse(argc, argv);
        return true;
    } catch (const CLI::CallForHelp&) {
        // The help goes to stdout and Parse returns false, so RunTool exits with 0.
        std::fputs(m_app.help().c_str(), stdout);
        return false;
    } catch (const CLI::CallForVersion& e) {
        std::printf("%s\n", e.what());
        return false;
    } catch (const CLI::ExtrasError&) {
        // Surplus words are collected by the tools' own positionals, so what
        // is left over is an option nobody declared.
        const std::vector<std::string> left = m_app.remaining();
        // With nothing left over, the option is shown as '?'.
        throw TUsageError{"unknown option '" + (left.empty() ? std::string("?") : left.front()) +
                          "'"};
    } catch (const CLI::ArgumentMismatch& e) {
        // CLI11 names the option first: "--tag: 1 required NAME missing",
        // or "--tag: At Most 1 required but received 2" for one given twice.
        const std::string what = e.what();
        const std::string name = what.substr(0, what.find(':'));
        const CLI::Option* option = m_app.get_option_no_throw(name);
        // A second --tag brings the count to 2, so that case is reported as given twice before the
        // missing-value text is tried.
        if (option != nullptr && option->count() > 1) throw TUsageError{name + " given twice"};
        const auto needs = m_needs.find(name);
        if (needs != m_needs.end()) throw TUsageError{name + " needs " + needs->second};
        // Options not declared through AddValue keep CLI11's own message.
        throw TUsageError{what};
    } catch (const CLI::ParseError& e) {
        // This clause comes last: clauses are tried in order, and the exceptions caught above are
        // ParseErrors as well.
        throw TUsageError{e.what()};
    }
}

int RunTool(TToolCommandLine& commandLine, int argc, char** argv,
            const std::function<int()>& body) {
    // Installed before parsing, so any temporary the body creates is removed when the tool is
    // interrupted.
    InstallTempCleanup();
    // Taken before the try, so each handler below can name the tool.
    const std::string name = commandLine.Name();
    try {
        if (!commandLine.Parse(argc, argv)) return 0;
        return body();
    } catch (const TUsageError& e) {
        std::fprintf(stderr, "%s: %s\n%s", name.c_str(), e.message.c_str(),
                     commandLine.Help().c_str());
        return kExitUsage;
    } catch (const EXbaseWrite& e) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), e.Message().c_str());
    } catch (const std::bad_alloc&) {
        // Caught before std::exception, from which bad_alloc derives, so it gets its own message.
        std::fprintf(stderr, "%s: out of memory\n", name.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), e.what());
    } catch (...) {
        std::fprintf(stderr, "%s: unexpected failure\n", name.c_str());
    }
    // Every error except a usage error ends here with status 1.
    return kExitFailure;
}
