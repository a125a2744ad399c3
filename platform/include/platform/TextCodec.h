// The system keeps text as 8-bit Windows-1252 below the user interface.
// These two convert at the edges (the XML layer, the Qt layer).
#pragma once

#include <string>
#include <string_view>

#include "platform/Export.h"

namespace platform {

PLATFORM_API std::string AnsiToUtf8(std::string_view ansi);
// Characters Windows-1252 cannot hold become "?".
PLATFORM_API std::string Utf8ToAnsi(std::string_view utf8);

// A file or folder name as the file system gives it (UTF-8 by the desktop's
// convention) as text: converted as Utf8ToAnsi does. A name that is not
// valid UTF-8 was written by a program that kept Windows-1252 names, and
// is taken as it stands. File access keeps using the name as it was given.
PLATFORM_API std::string FileNameText(std::string_view name);

}  // namespace platform
