// The one chokepoint of the windows' event handlers (the lookup window, the
// choice dialog, the about box and the version details): whatever a handler
// raises is shown in the program's error box and goes no further, so nothing
// unwinds through Qt's event loop and a failed handler leaves its window
// open. Every handler is connected through GuardedSlot, or runs inside
// Guarded where Qt calls a virtual function (show, event filters).
//
// The error box is the program's general error display: caption "Ondrik",
// the error icon, an OK button, the arrow cursor while it is up (the cursor
// before comes back afterwards). Its text:
//   Exception (any module's)   its Message()
//   std::bad_alloc             "Out of memory"
//   other std::exception       its what()
//   anything else              "Unknown error"
// A box that fails to show is dropped: there is nowhere left to report it.
#pragma once

#include <exception>
#include <type_traits>
#include <utility>

// Shows the error box for the exception caught (not null). Never throws.
void ShowHandlerError(std::exception_ptr error) noexcept;

// Runs the handler now, inside the guard.
template <typename Handler>
void Guarded(Handler&& handler) noexcept {
    try {
        std::forward<Handler>(handler)();
    } catch (...) {
        ShowHandlerError(std::current_exception());
    }
}

// A slot for QObject::connect that runs the handler inside the guard. It
// takes the signal's arguments the handler takes (none, or the leading
// ones), as a lambda connected directly would.
template <typename Handler>
class TGuardedSlot {
public:
    explicit TGuardedSlot(Handler handler) : m_handler(std::move(handler)) {}

    template <typename... Args>
    requires std::is_invocable_v<const Handler&, Args...>
    void operator()(Args&&... args) const noexcept {
        Guarded([&] { m_handler(std::forward<Args>(args)...); });
    }

private:
    Handler m_handler;
};

template <typename Handler>
TGuardedSlot<std::decay_t<Handler>> GuardedSlot(Handler&& handler) {
    return TGuardedSlot<std::decay_t<Handler>>(std::forward<Handler>(handler));
}
