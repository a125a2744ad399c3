/*
 * File helpers and availability probes for the external tools used by the tool tests.
 * INDEX_DUMP_PATH and PERL_PATH are fixed when the tests are built, and an empty path counts as
 * not installed. RunPerl builds on RunProgram from TestSupport.h.
 */
#include "ToolTestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Checked after the write, so a file that would not open and a failed write both throw.
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // A file that cannot be opened reads as an empty string, with no error raised.
    text << in.rdbuf();
    return text.str();
}

bool FileExists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

std::string IndexDumpPath() {
    return INDEX_DUMP_PATH;
}
std::string PerlPath() {
    return PERL_PATH;
}

bool HaveIndexDump() {
    return !IndexDumpPath().empty() && FileExists(IndexDumpPath());
}

bool HavePerlXBase() {
    // Kept in a function-local static: the probe starts a perl process, so it runs at most once
    // per test program.
    static const bool have = !PerlPath().empty() && FileExists(PerlPath()) &&
                             RunProgram({PerlPath(), "-MXBase", "-e", "1"}).status == 0;
    return have;
}

TRun RunPerl(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {PerlPath(), "-MXBase", "-MXBase::Index", "-e", program};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv);
}
