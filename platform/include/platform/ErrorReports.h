// Error reports: the typed twin of an error box. A module that reports an
// error to the user in a message box (the lookup engine does, from every
// export) raises the same error here first, as data: what kind of failure,
// its message, and the operation that met it. Observers learn of errors
// without reading box texts, so a changed text or another box handler
// changes nothing for them; the box itself still goes to the box service.
//
// Observers are process-wide, like the other services, and are called on the
// raising thread in the order they were added. They must not throw: a
// report raised inside a module's catch handler has nowhere to go. Adding
// and removing are safe from inside an observer (the call in progress goes
// to the observers present when the report was raised).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/Export.h"

namespace platform {

enum class ErrorKind {
    NotStarted,   // the module's session is not running (never started, or stopped)
    Argument,     // a required argument was missing
    Data,         // a table or index could not be read as it should (damaged, missing)
    Conversion,   // a stored value is not what its field holds (a number, a date)
    OutOfMemory,  //
    Other         // any other failure, the module's own checks included
};

struct ErrorReport {
    ErrorKind kind = ErrorKind::Other;
    std::string message;    // the finished message, as the box shows it after its prefix
    std::string operation;  // what raised it: the export, "YarvelGetFirstVIN"
    std::string source;     // the module: "Yarvel"
};

using ErrorReportObserver = std::function<void(const ErrorReport&)>;
using ErrorObserverId = std::uint64_t;

// Adds an observer; the id removes it again. Removing an id that is not
// (or no longer) there does nothing.
PLATFORM_API ErrorObserverId AddErrorReportObserver(ErrorReportObserver observer);
PLATFORM_API void RemoveErrorReportObserver(ErrorObserverId id);

// Hands the report to every observer. Never throws: an observer that throws
// is skipped.
PLATFORM_API void RaiseErrorReport(const ErrorReport& report) noexcept;

// The word for a kind ("data", "not-started", ...), for logs and JSON.
PLATFORM_API const char* ErrorKindName(ErrorKind kind);

}  // namespace platform
