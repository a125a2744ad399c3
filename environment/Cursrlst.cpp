/*
 * Keeps a stack of owned TContained entries, each built from a cursor id. PushCursor appends,
 * RemoveCursor erases by index, and Item lends a pointer, or null when the index is out of range.
 * Failures show a warning box instead of throwing. TCursorList starts its stack with one cursor.
 */
#include "Cursrlst.h"

#include <new>

#include "Helpers.h"

namespace {

void ShowWarning(const char* text) {
    ShowMessage(text, "Warning", platform::MsgIcon::Warning);
}

}  // namespace

TCursorStack::~TCursorStack() {
    const int count = CursorCount();
    // Removing index 0 count times empties the list, because each erase shifts the remaining
    // entries down.
    for (int i = 0; i < count; ++i) RemoveCursor(0);
}

void TCursorStack::PushCursor(platform::CursorId cursor) {
    // If allocation fails, the cursor is dropped, a warning is shown, and the stack keeps its
    // previous entries.
    try {
        m_items.push_back(std::make_unique<TContained>(cursor));
    } catch (const std::bad_alloc&) {
        ShowWarning("Attempt to add cursor to a Non-Existant List");
    }
}

void TCursorStack::RemoveCursor(int index) {
    // Any index on an empty list is out of range, so the call warns and leaves the list unchanged.
    if (index < 0 || index >= CursorCount()) {
        ShowWarning("Cannot remove cursor item from empty list");
        return;
    }
    m_items.erase(m_items.begin() + index);
}

const TContained* TCursorStack::Item(int index) const {
    // The stack still owns the returned pointer, and it stays valid only until that entry is
    // removed.
    return index >= 0 && index < CursorCount() ? m_items[static_cast<size_t>(index)].get()
                                               : nullptr;
}

TCursorList::TCursorList(platform::CursorId cursor) {
    m_stack.PushCursor(cursor);
}
