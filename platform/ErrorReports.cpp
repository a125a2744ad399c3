/*
 * Keeps a process-wide list of error-report callbacks, each under an id handed out by
 * AddErrorReportObserver, and passes every raised report to them in the order they were added.
 * RemoveErrorReportObserver drops an entry by that id, and ErrorKindName gives a fixed lowercase
 * name for each kind.
 */
#include "platform/ErrorReports.h"

#include <utility>
#include <vector>

namespace platform {
namespace {

struct TObservers {
    std::vector<std::pair<ErrorObserverId, ErrorReportObserver>> list;
    ErrorObserverId next = 1;
};

TObservers& Observers() {
    static TObservers observers;
    return observers;
}

}  // namespace

ErrorObserverId AddErrorReportObserver(ErrorReportObserver observer) {
    TObservers& o = Observers();
    // Ids count up from 1 in the order observers are added.
    const ErrorObserverId id = o.next++;
    o.list.emplace_back(id, std::move(observer));
    return id;
}

void RemoveErrorReportObserver(ErrorObserverId id) {
    auto& list = Observers().list;
    // An id that is not in the list, or was removed already, changes nothing.
    std::erase_if(list, [id](const auto& entry) { return entry.first == id; });
}

void RaiseErrorReport(const ErrorReport& report) noexcept {
    try {
        // A copy: an observer may add or remove observers.
        const auto observers = Observers().list;
        for (const auto& [id, observer] : observers) {
            try {
                // An empty callback is skipped, and one that throws does not keep the later ones
                // from hearing the report.
                if (observer) observer(report);
            } catch (...) {
            }
        }
    } catch (...) {
        // Out of memory for the copy: nobody can be told.
    }
}

const char* ErrorKindName(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::NotStarted:
            return "not-started";
        case ErrorKind::Argument:
            return "argument";
        case ErrorKind::Data:
            return "data";
        case ErrorKind::Conversion:
            return "conversion";
        case ErrorKind::OutOfMemory:
            return "out-of-memory";
        case ErrorKind::Other:
            return "other";
    }
    // Reached only for a value outside the named kinds, which also maps to "other".
    return "other";
}

}  // namespace platform
