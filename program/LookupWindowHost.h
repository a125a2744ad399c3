// What the lookup window needs of whoever opens it: the lookup object of a
// run, or a test. The window borrows it for its lifetime.
#pragma once

#include <string>

class TLookupWindowHost {
public:
    virtual ~TLookupWindowHost() = default;
    // The program folder, with a trailing separator: where the printing
    // settings are kept and the about box looks for the suite's files.
    virtual std::string ProgramFolder() const = 0;
    // The program file's "FileVersion"; empty without version information.
    virtual const std::string& VersionNumber() const = 0;
    // Host mode: the run was started with search criteria on its command line.
    virtual bool StartedWithParameters() const = 0;
};
