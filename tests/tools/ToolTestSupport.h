// Shared pieces of the tools' tests: file helpers and perl's XBase
// (RunProgram comes from TestSupport.h, the temporary folder from
// platform/TempFolder.h).
#pragma once

#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/TempFolder.h"

using platform::testing::TempFolder;

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);

// index_dump and perl's XBase module, when installed.
bool HaveIndexDump();
bool HavePerlXBase();
std::string IndexDumpPath();
std::string PerlPath();

// Runs a short perl program with XBase loaded; the arguments follow it.
TRun RunPerl(const std::string& program, const std::vector<std::string>& args);
