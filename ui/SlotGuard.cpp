/*
 * Turns an exception caught in a handler into a message and shows it in the error box under the
 * arrow cursor.
 */
#include "SlotGuard.h"

#include <new>
#include <string>

#include "Exception.h"
#include "Helpers.h"
#include "ScreenCursor.h"
#include "platform/Services.h"

namespace {

// Rethrows the exception to sort it by type.
std::string MessageOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        return e.Message();
    } catch (const std::bad_alloc&) {
        return "Out of memory";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error";
    }
}

}  // namespace

void ShowHandlerError(std::exception_ptr error) noexcept {
    // The empty catch keeps the noexcept promise if building the message or showing the box
    // throws.
    try {
        const std::string message = MessageOf(error);
        TScreenCursor arrow(platform::crDefault);
        ShowMessage(message, "Ondrik", platform::MsgIcon::Error);
    } catch (...) {
    }
}
