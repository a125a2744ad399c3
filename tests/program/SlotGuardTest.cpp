// The windows' one guard: every kind of failure a handler raises, through a
// real signal, shows the program's error box and goes no further.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "Exception.h"
#include "SlotGuard.h"
#include "platform/RecordingServices.h"

using namespace platform;
using platform::testing::RecordingServices;

namespace {

// Being derived from Exception, its message must reach the box exactly as the base class's message
// does.
class ETestModuleError : public Exception {
public:
    using Exception::Exception;
};

// This type derives from no exception class, so it can only be caught by the guard's catch-all.
struct TNotAnException {};

struct TThrownCase {
    const char* name;
    std::function<void()> raise;
    const char* shown;  // null: no box
};

// Messages from Exception and std::exception are shown as given, bad_alloc shows a fixed text, and
// anything else shows "Unknown error".
const TThrownCase kThrown[] = {
    {"nothing", [] {}, nullptr},
    {"base Exception", [] { throw Exception("Data item not specified on Fred"); },
     "Data item not specified on Fred"},
    {"a module's exception", [] { throw ETestModuleError("YarvelPortal: Yarvel is not loaded"); },
     "YarvelPortal: Yarvel is not loaded"},
    {"std::exception", [] { throw std::runtime_error("disk on fire"); }, "disk on fire"},
    {"std::bad_alloc", [] { throw std::bad_alloc(); }, "Out of memory"},
    {"an int", [] { throw 42; }, "Unknown error"},
    {"another class", [] { throw TNotAnException(); }, "Unknown error"},
};

TEST(SlotGuardTest, EveryThrownKindShowsTheErrorBox) {
    for (const TThrownCase& c : kThrown) {
        SCOPED_TRACE(c.name);
        // The recorder is built inside the loop, so each case starts with no boxes and a fresh
        // cursor.
        RecordingServices services;
        // The hourglass set before the clicks lets the checks show that the box is shown under the
        // default cursor and that the hourglass is back afterwards.
        SetScreenCursor(crHourGlass);
        QPushButton button;
        int runs = 0;
        QObject::connect(&button, &QPushButton::clicked, &button, GuardedSlot([&] {
            ++runs;
            c.raise();
        }));
        button.click();
        button.click();  // still connected and still guarded
        EXPECT_EQ(runs, 2);
        if (!c.shown) {
            EXPECT_TRUE(services.Boxes().empty());
            continue;
        }
        // Two clicks give two boxes: a failure neither disconnects the slot nor silences its later
        // failures.
        ASSERT_EQ(services.Boxes().size(), 2u);
        for (const auto& box : services.Boxes()) {
            EXPECT_EQ(box.request.text, c.shown);
            EXPECT_EQ(box.request.caption, "Ondrik");
            EXPECT_EQ(box.request.icon, MsgIcon::Error);
            EXPECT_EQ(box.request.buttons, MsgButtons::OK);
            EXPECT_EQ(box.cursorWhileShown, crDefault);
        }
        EXPECT_EQ(services.Cursor(), crHourGlass);
    }
}

TEST(SlotGuardTest, HandlersTakeTheSignalsLeadingArguments) {
    RecordingServices services;
    QComboBox box;
    box.addItems({"1999", "2000", "2001"});
    std::vector<int> seen;
    // The handler takes the signal's int argument, while the one connected below takes none;
    // GuardedSlot accepts both.
    QObject::connect(&box, &QComboBox::currentIndexChanged, &box, GuardedSlot([&](int index) {
        seen.push_back(index);
        if (index == 2) throw std::out_of_range("no such year");
    }));
    int bare = 0;
    QObject::connect(&box, &QComboBox::currentIndexChanged, &box, GuardedSlot([&] { ++bare; }));
    box.setCurrentIndex(1);
    box.setCurrentIndex(2);
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
    // The throw at index 2 does not stop the second connected slot, which still runs on both
    // changes.
    EXPECT_EQ(bare, 2);
    ASSERT_EQ(services.Boxes().size(), 1u);
    EXPECT_EQ(services.Boxes()[0].request.text, "no such year");
}

TEST(SlotGuardTest, AFailingErrorBoxEndsThere) {
    RecordingServices services;
    SetScreenCursor(crHourGlass);
    // When the first error box itself fails, the guard ends there. It does not rethrow, the next
    // Guarded call still runs, and only "second" is recorded.
    services.FailNextBox();
    bool after = false;
    Guarded([] { throw Exception("first"); });
    Guarded([&] { after = true; });
    Guarded([] { throw Exception("second"); });
    EXPECT_TRUE(after);
    EXPECT_EQ(services.Cursor(), crHourGlass);
    ASSERT_EQ(services.Boxes().size(), 1u);
    EXPECT_EQ(services.Boxes()[0].request.text, "second");
}

}  // namespace
