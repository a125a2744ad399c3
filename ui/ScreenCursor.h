// Shows the cursor for its lifetime; the cursor before comes back when it
// goes, also when the code in between throws.
#pragma once

#include "platform/Services.h"

class TScreenCursor {
public:
    explicit TScreenCursor(platform::CursorId cursor) : m_previous(platform::GetScreenCursor()) {
        platform::SetScreenCursor(cursor);
    }
    ~TScreenCursor() { platform::SetScreenCursor(m_previous); }
    TScreenCursor(const TScreenCursor&) = delete;
    TScreenCursor& operator=(const TScreenCursor&) = delete;

private:
    platform::CursorId m_previous;
};
