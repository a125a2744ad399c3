// A private Windows directory holding a host ini Pollark.Ini whose section
// [DataPath] points the engine at a data folder of the caller's choosing:
// how a tool or service runs the engine on a data folder given on its
// command line. The engine finds its data through $WINDIR/Pollark.Ini, so
// the constructor sets WINDIR for the process; start the engine after it.
#pragma once

#include <string>

#include "Exception.h"

class TPrivateHostIni {
public:
    // Creates "<temp folder>/<prefix>.<pid>.XXXXXX" with the ini and sets
    // WINDIR to it; first removes such folders of runs of the same prefix
    // that were killed (their process is gone). Throws Exception when the
    // data folder does not exist or the folder or ini cannot be written.
    TPrivateHostIni(const std::string& dataFolder, const std::string& prefix);
    // Removes the folder (only in the process that created it).
    ~TPrivateHostIni();
    TPrivateHostIni(const TPrivateHostIni&) = delete;
    TPrivateHostIni& operator=(const TPrivateHostIni&) = delete;

    // The data folder, absolute, with a trailing separator.
    const std::string& DataFolder() const { return m_dataFolder; }

private:
    std::string m_path;
    std::string m_dataFolder;
    int m_owner = 0;
};
