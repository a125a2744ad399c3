// The lookup window and the lookup object on fixture tables, with the real
// engine loaded from the program folder, offscreen, boxes scripted.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <tuple>

#include "AppInfo.h"
#include "DateUtils.h"
#include "ProductInfo.h"
#include "QtText.h"
#include "VehDets.h"
#include "VehicleInfoLookup.h"
#include "WindowTextsFit.h"
#include "YarvelPortal.h"
#include "YarvelTestSupport.h"
#include "YarvelUI.h"
#include "fOndrik.h"
#include "platform/Services.h"

namespace {

using platform::mrNo;
using platform::mrYes;
using yarvel_test::Row;
using yarvel_test::TRow;

// The VIN constants are seventeen characters each, and their first ten line up with a master
// pattern character for character except where the pattern has &; the four leading letters choose
// the row, so ZZZZ matches none and the NotFound and Unknown cases rely on that.
const char kVin[] = "TEST000105ABCDEFG";        // one candidate, pattern TEST0001&5
const char kBrokenVin[] = "BROK000105ABCDEFG";  // its symbol is no number
const char kTwoVin[] = "MULT000105ABCDEFG";     // two model names in effect
const char kUnknownVin[] = "ZZZZ000105ABCDEFG";
const char kHalfBrokenVin[] = "HALF000105ABCDEFG";  // two names, the second's symbol no number

// Replaces the fixture's master table with these rows: BROK carries a symbol that is not a number,
// MULT gives two model names for one pattern, and HALF gives two names where only the second is
// broken; the NEXT row is the only model of next year, which is what a standalone start lists.
std::vector<TRow> Master() {
    // Taken from the clock, so the NEXT row always lands on the last year the year list offers; a
    // next year ending in 7 gives the IIN "07" followed by "01", that is "0701".
    const int next = QDate::currentDate().year() + 1;
    return {Row({}),
            Row({{"VIN", "BROK0001&5"}, {"MODELNAME", "BROKEN"}, {"TWODIGVSR", "1A"}}),
            Row({{"VIN", "MULT0001&5"}, {"MODELNAME", "PRELUDE"}, {"MODELINFO", "LX"}}),
            Row({{"VIN", "MULT0001&5"}, {"MODELNAME", "CIVIC"}, {"MODELINFO", "EX"}}),
            Row({{"VIN", "HALF0001&5"}, {"MODELNAME", "ZEPHYR"}}),
            Row({{"VIN", "HALF0001&5"}, {"MODELNAME", "YUKON"}, {"TWODIGVSR", "1A"}}),
            Row({{"VIN", "SCBCR63W&5"}, {"MANUFACT", "RR"}, {"MODELNAME", "CONTINENTAL GT"}}),
            Row({{"VIN", "NEXT0001&V"},
                 {"IIN", QString::number(next % 100).rightJustified(2, '0').toStdString() + "01"},
                 {"REC_TYPE", "3"},
                 {"MODELNAME", "PILOT"}})};
}

// Turns a stored day count into a QDate for comparisons; when DecodeDate gives no parts the result
// is an invalid QDate, which never equals a real date, so a bad count fails the expectation
// instead of crashing.
QDate DateOf(double dayCount) {
    const std::optional<TDateParts> parts = DecodeDate(dayCount);
    return parts ? QDate(parts->Year, parts->Month, parts->Day) : QDate();
}

// Runs `act` on the next modal window of type T as soon as it is up. The
// polling timer goes with its work.
template <typename T>
void WhenModal(std::function<void(T&)> act) {
    // Parented to qApp rather than to a caller's object, so the timer outlives the function that
    // starts it and keeps polling inside the modal's own event loop.
    auto* timer = new QTimer(qApp);
    // The connected lambda is const and copied into the connection, so the try counter lives
    // behind a shared_ptr to be counted up across ticks.
    auto tries = std::make_shared<int>(0);
    // Using the timer as the context object ties the connection's life to the timer, so
    // deleteLater also drops the lambda and its captures.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act, tries] {
        auto* modal = qobject_cast<T*>(QApplication::activeModalWidget());
        // Each tick without a matching modal counts one try; at 10 ms a tick, 500 tries give up
        // after about 5000 ms, close to the watchdog's interval.
        if (!modal && ++*tries < 500) return;
        // The timer stops before act runs, so an act that opens a nested event loop (clicking a
        // button, running a dialog) cannot get a second tick and act twice.
        timer->stop();
        timer->deleteLater();
        if (modal) {
            act(*modal);
        } else {
            ADD_FAILURE() << "no modal window came up";
        }
    });
    // Must be started before the call that opens the modal, because exec does not return until the
    // window closes; the callers therefore queue their answer first and trigger the action second.
    timer->start(10);
}

// Answers the choice dialog with a row (from 0), or cancels it with -1.
void AnswerChoice(int row, QString* caption = nullptr) {
    // Row -1 cancels; any row from 0 is made current and accepted, so 1 picks the second listed
    // vehicle. The caption is read first, while the dialog is still up.
    WhenModal<TVehicleDetail>([row, caption](TVehicleDetail& dialog) {
        if (caption) *caption = dialog.windowTitle();
        if (row < 0) {
            dialog.CancelButton()->click();
            return;
        }
        // OK is clicked only after the current cell is set, so the dialog accepts with that row
        // current; column 0 merely gives a valid cell.
        dialog.InfoGrid()->setCurrentCell(row, 0);
        dialog.OKButton()->click();
    });
}

// Each test gets fresh fixture tables, a host ini pointing at them, a new lookup object and a
// cleared record; windows opened through Open share that lookup and record, so what a window
// writes can be read back from m_record.
class OndrikWindowTest : public ::testing::Test {
protected:
    OndrikWindowTest() {
        // The default fixture is kept whole except its master table, which Master replaces.
        yarvel_test::TFixtureData fixture = yarvel_test::DefaultFixture();
        fixture.master = Master();
        const std::string data = m_folder.Path() + "data/";
        // A constructor cannot use ASSERT, so the build result is kept here and checked in SetUp
        // before any test body runs.
        m_built = yarvel_test::BuildTables(data, fixture);
        yarvel_test::WriteHostIni(m_folder.WindowsDir(), data);
        m_appInfo = std::make_unique<TAppInfo>();
        // The lookup is handed *m_appInfo, so the app info must outlive it; the destructor and the
        // member order see to that.
        m_lookup = std::make_unique<TVehicleInfoLookup>(*m_appInfo);
        m_record = NewVinRecord();
        // Tests set only the fields they need, so every other field starts out cleared.
        ClearVinRecord(*m_record);
        // A window nobody answers fails the test instead of hanging it.
        QObject::connect(&m_watchdog, &QTimer::timeout, [] {
            // Only the active modal QDialog is rejected, once per tick, with a failure naming its
            // title; the test then goes on instead of hanging in exec.
            if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                ADD_FAILURE() << "unanswered: " << modal->windowTitle().toStdString();
                modal->reject();
            }
        });
        // A repeating 5000 ms timer, so every window left open longer than that is caught, not
        // just the first.
        m_watchdog.start(5000);
    }
    // The window goes first because it holds references to the lookup and the record; the lookup
    // is then reset explicitly so it is gone before m_record and m_appInfo are destroyed.
    ~OndrikWindowTest() override {
        m_window.reset();
        m_lookup.reset();
    }
    // The streamed message is evaluated only when the assertion fails, so reading element 0
    // happens only when there is at least one box; any box recorded while the fixture was built
    // stops the test here.
    void SetUp() override {
        ASSERT_TRUE(m_built);
        ASSERT_TRUE(BoxTexts().empty()) << BoxTexts()[0];
    }

    // The mode is set on the lookup before the window is built; assigning m_window destroys any
    // window opened earlier in the same test, which the loops over cases rely on.
    TfrmOndrik& Open(bool host) {
        m_lookup->SetStartedWithParameters(host);
        m_window = std::make_unique<TfrmOndrik>(nullptr, *m_lookup, *m_record);
        m_window->show();
        return *m_window;
    }

    // Finds by object name anywhere below the window; a missing control throws, which gtest
    // reports as a failed test rather than a null dereference.
    template <typename T>
    T& Control(const char* name) {
        T* control = m_window->findChild<T*>(name);
        if (!control) throw std::runtime_error(std::string("no control ") + name);
        return *control;
    }

    // Goes through the edit and the button exactly as a user would, so the click handler, not a
    // direct call, runs the search.
    void SearchVin(const std::string& vin) {
        Control<QLineEdit>("txtVIN").setText(ToQString(vin));
        Control<QPushButton>("btnSearchByVIN").click();
    }

    // The texts of all boxes the recording services logged since the last ClearRecords, in the
    // order they came up; duplicate boxes appear twice.
    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        for (const auto& box : m_services.Boxes()) texts.push_back(box.request.text);
        return texts;
    }

    // Success is read from the label's dynamic "success" property, since the label shows a picture
    // in both outcomes.
    bool SuccessShown() { return Control<QLabel>("imgSuccess").property("success").toBool(); }
    QString Criteria() { return Control<QLabel>("pnlCriteria").text(); }
    QString Cell(int row, int column) {
        QTableWidgetItem* item = Control<QTableWidget>("grdDetail").item(row, column);
        return item ? item->text() : QString();
    }

    // Declared first, so the folder holding the tables and ini outlives everything built on it.
    platform::testing::TempFolder m_folder;
    platform::testing::RecordingServices m_services;
    // Stays false unless BuildTables reported success.
    bool m_built = false;
    std::unique_ptr<TAppInfo> m_appInfo;
    std::unique_ptr<TVehicleInfoLookup> m_lookup;
    TVinRecordPtr m_record;
    std::unique_ptr<TfrmOndrik> m_window;
    // Connected and started in the constructor, so it runs for the whole life of the fixture.
    QTimer m_watchdog;
};

// ---- Layout ------------------------------------------------------------------

struct TLayoutCase {
    // The case name, used as the parameter name in the test's output.
    const char* name;
    bool host;
    // Expected x positions, in pixels, of the Print and Close buttons within their parent.
    int printX, closeX;
    bool cancelShown;
};

class WindowLayoutTest : public OndrikWindowTest,
                         public ::testing::WithParamInterface<TLayoutCase> {};

// Checks window title, font, colours, client panel size, button placement by mode, the empty grid
// and both tab captions, then the fitted outer size.
TEST_P(WindowLayoutTest, ControlsSitWhereTheModeWantsThem) {
    const TLayoutCase& c = GetParam();
    TfrmOndrik& window = Open(c.host);
    EXPECT_EQ(window.windowTitle(), QString(kMakerName) + " Ondrik");
    EXPECT_EQ(window.font().pointSize(), 8);
    EXPECT_EQ(QFontInfo(window.font()).family(), "Liberation Sans");
    EXPECT_EQ(window.palette().color(QPalette::Window), QColor(214, 223, 247));
    EXPECT_EQ(Control<QWidget>("pnlClient").size(), QSize(466, 490));
    EXPECT_EQ(Control<QPushButton>("btnPrint").x(), c.printX);
    EXPECT_EQ(Control<QPushButton>("btnClose").x(), c.closeX);
    EXPECT_EQ(Control<QPushButton>("btnCancel").isVisible(), c.cancelShown);
    EXPECT_FALSE(Control<QPushButton>("btnPrint").isEnabled());
    const QTableWidget& grid = Control<QTableWidget>("grdDetail");
    EXPECT_EQ(grid.size(), QSize(400, 252));
    EXPECT_EQ(grid.columnWidth(0), 133);
    // The second column gets what the first leaves of the grid's 400 pixels, minus 30: 400 - 133 -
    // 30 = 237.
    EXPECT_EQ(grid.columnWidth(1), 400 - 133 - 30);
    EXPECT_EQ(grid.rowCount(), 1);
    EXPECT_EQ(grid.focusPolicy(), Qt::ClickFocus);
    const QTabWidget& tabs = Control<QTabWidget>("PageSearchType");
    EXPECT_EQ(tabs.tabText(0), "          Search by VIN          ");
    EXPECT_EQ(tabs.tabText(1), "     Search by Year, Make and Model     ");
    // Fitted: 3 pixels beyond the lowest and the rightmost control.
    const QWidget& client = Control<QWidget>("pnlClient");
    // With the client panel at x and width w, the window must be exactly x + w + 3 wide; the same
    // rule gives its height.
    EXPECT_EQ(window.width(), client.x() + client.width() + 3);
    EXPECT_EQ(window.height(), client.y() + client.height() + 3);
}

// Standalone hides Cancel and moves Print and Close 80 pixels right (218 to 298, 298 to 378), so
// Print sits where Close sits in host mode.
INSTANTIATE_TEST_SUITE_P(Modes, WindowLayoutTest,
                         ::testing::Values(TLayoutCase{"Host", true, 218, 298, true},
                                           TLayoutCase{"Standalone", false, 298, 378, false}),
                         [](const auto& row) { return std::string(row.param.name); });

// Every text shows whole: the grid's captions with all detail items, the
// make list's longest entry in its drop-down, the labels and buttons.
TEST_F(OndrikWindowTest, TextsShowWhole) {
    // Host mode with Show All checked before the search, so the grid holds every detail item, the
    // longest captions included.
    TfrmOndrik& window = Open(true);
    Control<QCheckBox>("chkShowAllDetail").click();
    SearchVin(kVin);
    QTableWidget& grid = Control<QTableWidget>("grdDetail");
    // Proves the full list is there before judging that texts fit.
    ASSERT_TRUE(grid.findItems("Daytime Running Lamps", Qt::MatchExactly).size() == 1);
    QComboBox& makes = Control<QComboBox>("lstMake");
    ASSERT_GE(makes.findText("Rolls-Royce & Bentley"), 0);
    // The drop-down must be wider than the closed combo box, so the longest make is not cut there.
    EXPECT_GT(makes.view()->minimumWidth(), makes.width());
    // Each tab is made current in turn and its window checked, so the controls of both search tabs
    // are judged.
    for (QWidget* tab : {static_cast<QWidget*>(&Control<QWidget>("tabVin")),
                         static_cast<QWidget*>(&Control<QWidget>("tabYMM"))}) {
        Control<QTabWidget>("PageSearchType").setCurrentWidget(tab);
        EXPECT_EQ(window_test::CutTexts(window), std::vector<std::string>());
    }
}

// Enter presses the button that has the focus; elsewhere it presses none (the
// window has no default button), and Esc closes only where "&Cancel" shows.
TEST_F(OndrikWindowTest, EnterAndEscape) {
    // Key clicks go to a widget only after the window is really active, hence the wait.
    TfrmOndrik& window = Open(true);
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    Control<QLineEdit>("txtVIN").setText(kVin);
    QPushButton& search = Control<QPushButton>("btnSearchByVIN");
    search.setFocus();
    // Return on the focused search button runs the search.
    QTest::keyClick(&search, Qt::Key_Return);
    EXPECT_TRUE(window.ResultShown());
    QCheckBox& showAll = Control<QCheckBox>("chkShowAllDetail");
    showAll.setFocus();
    // Keypad Enter on the check box must not close the window: no default button takes it.
    QTest::keyClick(&showAll, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(window.isVisible());
    QPushButton& close = Control<QPushButton>("btnClose");
    close.setFocus();
    // Keypad Enter on focused Close closes the window; with a vehicle shown in host mode no
    // question comes and the result is Accepted.
    QTest::keyClick(&close, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.result(), QDialog::Accepted);

    // Host mode shows Cancel, so Esc rejects; standalone does not, so the window stays open.
    const struct {
        bool host;
        bool closes;
    } cases[] = {{true, true}, {false, false}};
    for (const auto& c : cases) {
        TfrmOndrik& again = Open(c.host);
        QTest::keyClick(&Control<QLineEdit>("txtVIN"), Qt::Key_Escape);
        EXPECT_EQ(!again.isVisible(), c.closes) << c.host;
        if (c.closes) {
            EXPECT_EQ(again.result(), QDialog::Rejected);
        }
    }
    // None of these keys, including the host close with a vehicle shown, may bring up a box.
    EXPECT_TRUE(BoxTexts().empty());
}

// Tab walks the window top to bottom, left to right, the focus is drawn on
// the tab bar, and every stop has a name a screen reader can say.
TEST_F(OndrikWindowTest, KeyboardAndScreenReader) {
    // Each list has nine stops and ends with tabBar again, proving Tab wraps round; host mode
    // opens on the VIN tab and has Cancel, standalone opens on the year, make and model tab.
    const struct {
        bool host;
        std::vector<std::string> stops;
    } cases[] = {{true,
                  {"tabBar", "txtVIN", "btnSearchByVIN", "txtEffective", "chkOrigSym",
                   "chkShowAllDetail", "btnClose", "btnCancel", "tabBar"}},
                 {false,
                  {"tabBar", "lstYear", "lstMake", "lstModel", "txtEffective", "chkOrigSym",
                   "chkShowAllDetail", "btnClose", "tabBar"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host ? "host" : "standalone");
        // A VIN in the record makes the host window open on the VIN tab; an empty one leaves
        // standalone on its usual tab.
        m_record->VIN = ReplaceRecordText(m_record->VIN, c.host ? kVin : "");
        TfrmOndrik& window = Open(c.host);
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        QWidget& tabBar = Control<QWidget>("tabBar");
        // The bar is grabbed before and after taking focus; equal images would mean the focus is
        // not drawn.
        const QImage unfocused = tabBar.grab().toImage();
        tabBar.setFocus();
        EXPECT_NE(tabBar.grab().toImage(), unfocused);
        std::vector<std::string> stops;
        // The focus may sit on an unnamed inner widget, such as the edit inside a combo or date
        // edit, so the nearest named ancestor is recorded instead.
        for (size_t i = 0; i < c.stops.size(); ++i) {
            QWidget* focused = QApplication::focusWidget();
            while (focused && focused->objectName().isEmpty()) focused = focused->parentWidget();
            ASSERT_NE(focused, nullptr);
            stops.push_back(focused->objectName().toStdString());
            QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(focused);
            ASSERT_NE(spoken, nullptr);
            EXPECT_FALSE(spoken->text(QAccessible::Name).isEmpty()) << stops.back();
            // Tab is sent to the real focus widget, not the named ancestor, so it moves the focus
            // as a user's key would.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        EXPECT_EQ(stops, c.stops);
        // Closes this case's window before the next one is opened.
        m_window.reset();
    }
    // Expected accessible names for controls whose visible caption alone would not say what they
    // are for.
    const std::vector<std::pair<const char*, const char*>> names = {
        {"txtVIN", "Type the VIN and click the Search button"},
        {"lstMake", "Make"},
        {"txtEffective", "Date of Lookup:"},
        {"grdDetail", "Search Results"}};
    Open(true);
    for (const auto& [control, name] : names)
        EXPECT_EQ(QAccessible::queryAccessibleInterface(&Control<QWidget>(control))
                      ->text(QAccessible::Name),
                  name);
}

// A standalone start lists the years from 1985 to next year, selects none of year and make, yet
// already lists next year's only model and opens on the year, make and model tab.
TEST_F(OndrikWindowTest, StandaloneStartShowsNoSelectionButNextYearsModels) {
    Open(false);
    QComboBox& year = Control<QComboBox>("lstYear");
    QComboBox& make = Control<QComboBox>("lstMake");
    QComboBox& model = Control<QComboBox>("lstModel");
    EXPECT_EQ(year.itemText(0), "1985");
    EXPECT_EQ(year.itemText(year.count() - 1), QString::number(QDate::currentDate().year() + 1));
    EXPECT_EQ(year.currentIndex(), -1);
    EXPECT_EQ(make.currentIndex(), -1);
    ASSERT_EQ(model.count(), 1);
    EXPECT_EQ(model.itemText(0).toUpper(), "PILOT");
    EXPECT_EQ(Control<QTabWidget>("PageSearchType").currentIndex(), 1);

    // Picking a year and a make refills the models; search stays disabled while no model is
    // selected.
    year.setCurrentIndex(year.findText("2005"));
    make.setCurrentIndex(make.findText("Honda"));
    ASSERT_GE(model.count(), 3);
    EXPECT_NE(model.findText("Accord", Qt::MatchFixedString), -1);
    EXPECT_FALSE(Control<QPushButton>("btnSearchByYMM").isEnabled());
}

// The host record's make has a trailing blank and its model is lower case; both must still select
// the list entries.
TEST_F(OndrikWindowTest, HostYearMakeModelSearchShowsTheVehicle) {
    m_record->ModelYear = 2005;
    m_record->Make = ReplaceRecordText(m_record->Make, "Honda ");
    m_record->Model = ReplaceRecordText(m_record->Model, "accord");
    TfrmOndrik& window = Open(true);
    EXPECT_EQ(Control<QComboBox>("lstYear").currentText(), "2005");
    EXPECT_EQ(Control<QComboBox>("lstMake").currentText(), "Honda");
    EXPECT_EQ(Control<QComboBox>("lstModel").currentText().toUpper(), "ACCORD");
    QPushButton& search = Control<QPushButton>("btnSearchByYMM");
    ASSERT_TRUE(search.isEnabled());
    search.click();
    EXPECT_TRUE(window.ResultShown());
    // Compared upper-cased, since the case of the model's text is not fixed.
    EXPECT_EQ(Criteria().toUpper(), " LOOKUP BY 2005 HONDA ACCORD");
    EXPECT_EQ(Cell(0, 0), "Model Year");
    // Values in the grid carry one leading blank.
    EXPECT_EQ(Cell(0, 1), " 2005");
    // After a search by year, make and model the record's VIN holds the matched master pattern, &
    // included.
    EXPECT_EQ(RecordText(m_record->VIN), "TEST0001&5");
    EXPECT_TRUE(SuccessShown());
    EXPECT_TRUE(Control<QPushButton>("btnPrint").isEnabled());
}

// Both refusals must give the same box and show nothing.
TEST_F(OndrikWindowTest, YearMakeModelNeedsAllThree) {
    TfrmOndrik& window = Open(false);
    // Right after a standalone start a model is listed (next year's first
    // make) while no year and no make are selected.
    Control<QComboBox>("lstModel").setCurrentIndex(0);
    QPushButton& search = Control<QPushButton>("btnSearchByYMM");
    ASSERT_TRUE(search.isEnabled());
    search.click();
    QComboBox& year = Control<QComboBox>("lstYear");
    // Choosing next year empties the make, leaving a year and no make.
    year.setCurrentIndex(year.count() - 1);  // the models go: no make
    // The handler is called directly, so its own check runs whatever state the button is in.
    window.btnSearchByYMMClick();
    const std::string refused =
        "Year, Make and Model must be specified in order to look up vehicle details";
    // One refusal per attempt, identical texts.
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{refused, refused}));
    // The focus is left on the make list, the missing selection.
    EXPECT_EQ(window.focusWidget(), &Control<QComboBox>("lstMake"));
    EXPECT_FALSE(window.ResultShown());
    EXPECT_TRUE(Criteria().isEmpty());
}

// ---- The VIN search ------------------------------------------------------------

struct TVinCase {
    // Fields: text typed, text the edit then shows, whether a vehicle is shown, the criteria
    // label's text and the box texts expected in order.
    const char* name;
    const char* typed;
    const char* shownInEdit;
    bool found;
    const char* criteria;
    std::vector<std::string> boxes;
};

class VinSearchTest : public OndrikWindowTest, public ::testing::WithParamInterface<TVinCase> {};

// Standalone window for every case; the not-found branch also checks the record's year stays 0 and
// the grid keeps its single row.
TEST_P(VinSearchTest, OutcomeCriteriaAndPicture) {
    const TVinCase& c = GetParam();
    TfrmOndrik& window = Open(false);
    SearchVin(c.typed);
    EXPECT_EQ(FromQString(Control<QLineEdit>("txtVIN").text()), c.shownInEdit);
    EXPECT_EQ(window.ResultShown(), c.found);
    EXPECT_EQ(SuccessShown(), c.found);
    // The success picture is present either way; whether it means success comes from the property.
    EXPECT_FALSE(Control<QLabel>("imgSuccess").pixmap().isNull());
    EXPECT_EQ(FromQString(Criteria()), c.criteria);
    EXPECT_EQ(BoxTexts(), c.boxes);
    if (c.found) {
        EXPECT_EQ(RecordText(m_record->VIN), c.shownInEdit);
        EXPECT_EQ(Cell(1, 0), "Make");
    } else {
        EXPECT_EQ(yarvel_test::Val(m_record->ModelYear), 0);
        EXPECT_EQ(Control<QTableWidget>("grdDetail").rowCount(), 1);
    }
}

// OneShortOfTheMinimum types 8 characters against a minimum of 9; LongerThanAVin types 18 against
// a maximum of 17; both keep the text as typed and show "Invalid VIN Specified". A plain miss and
// a load failure each bring their box twice, the candidate walk failure once.
INSTANTIATE_TEST_SUITE_P(
    Cases, VinSearchTest,
    ::testing::Values(
        TVinCase{"Found", kVin, kVin, true, " Lookup By: TEST000105ABCDEFG", {}},
        TVinCase{"TypedInLowerCase",
                 "test000105abcdefg",
                 kVin,
                 true,
                 " Lookup By: TEST000105ABCDEFG",
                 {}},
        TVinCase{"OneShortOfTheMinimum",
                 "TEST0001",
                 "TEST0001",
                 false,
                 " Invalid VIN Specified",
                 {"VIN must be at least 9 characters in order for a lookup to occur"}},
        TVinCase{"NotFound",
                 kUnknownVin,
                 kUnknownVin,
                 false,
                 " Lookup By: ZZZZ000105ABCDEFG",
                 {"No vehicles were found matching VIN: ZZZZ000105ABCDEFG",
                  "No vehicles were found matching VIN: ZZZZ000105ABCDEFG"}},
        // The engine's load fails part-way: the year is set, the vehicle is not found.
        TVinCase{"LoadFailedPartWay",
                 kBrokenVin,
                 kBrokenVin,
                 false,
                 " Lookup By: BROK000105ABCDEFG",
                 {"YARVEL.DLL Error: '1A' is not a valid integer value",
                  "YARVEL.DLL Error: '1A' is not a valid integer value"}},
        // The engine's first load is clean, but a candidate of the walk
        // fails: nothing is shown as found, though one row would be left.
        TVinCase{"ErrorInTheCandidateWalk",
                 kHalfBrokenVin,
                 kHalfBrokenVin,
                 false,
                 " Lookup By: HALF000105ABCDEFG",
                 {"YARVEL.DLL Error: '1A' is not a valid integer value"}},
        TVinCase{"LongerThanAVin",
                 "TEST000105ABCDEFGH",
                 "TEST000105ABCDEFGH",
                 false,
                 " Invalid VIN Specified",
                 {"VIN must be at most 17 characters in order for a lookup to occur"}}),
    [](const auto& row) { return std::string(row.param.name); });

// The answer is queued before the search because the choice dialog runs modally inside the search;
// row 1 is the second of the two MULT rows, so the record takes EX.
TEST_F(OndrikWindowTest, VinChoiceTakesTheRowChosen) {
    TfrmOndrik& window = Open(false);
    QString caption;
    AnswerChoice(1, &caption);
    SearchVin(kTwoVin);
    EXPECT_EQ(caption, QString("ISO: ") + kTwoVin + " Choices");
    EXPECT_TRUE(window.ResultShown());
    EXPECT_EQ(RecordText(m_record->ModelInfo), "EX");
    EXPECT_EQ(RecordText(m_record->VIN), kTwoVin);
    // The vehicle chosen keeps the date of lookup.
    EXPECT_EQ(DateOf(m_record->EffectiveDate), QDate::currentDate());
}

// A lower-case VIN put in the record by the program shows upper-cased, and a VIN in the record
// makes the window open on the VIN tab (index 0).
TEST_F(OndrikWindowTest, TheVinEditUpperCasesAVinSetByTheProgram) {
    m_record->VIN = ReplaceRecordText(m_record->VIN, "scbcr63w55c123456");
    Open(true);
    EXPECT_EQ(Control<QLineEdit>("txtVIN").text(), "SCBCR63W55C123456");
    EXPECT_EQ(Control<QTabWidget>("PageSearchType").currentIndex(), 0);
}

// The make contains &; the criteria text must hold it exactly once, not doubled or dropped.
TEST_F(OndrikWindowTest, AnAmpersandShowsOnceInTheCriteria) {
    Open(false);
    QComboBox& year = Control<QComboBox>("lstYear");
    year.setCurrentIndex(year.findText("2005"));
    QComboBox& make = Control<QComboBox>("lstMake");
    make.setCurrentIndex(make.findText("Rolls-Royce & Bentley"));
    Control<QComboBox>("lstModel").setCurrentIndex(0);
    Control<QPushButton>("btnSearchByYMM").click();
    EXPECT_TRUE(Criteria().startsWith(" Lookup by 2005 Rolls-Royce & Bentley "))
        << Criteria().toStdString();
    EXPECT_EQ(Criteria().count('&'), 1);
    EXPECT_TRUE(SuccessShown());
}

// Clicking the caption cell of row 1 (Make) copies that row's value, leading blank included, and
// moves the current cell to the value column.
TEST_F(OndrikWindowTest, GridClickCopiesTheValueWithItsLeadingBlank) {
    Open(false);
    SearchVin(kVin);
    QTableWidget& grid = Control<QTableWidget>("grdDetail");
    emit grid.cellClicked(1, 0);
    EXPECT_EQ(m_services.Clipboard(), " Honda");
    EXPECT_EQ(grid.currentColumn(), 1);
}

// Without a vehicle, toggling Show All shows nothing and keeps one grid row; the box is unchecked
// again before the search so the second toggle adds rows.
TEST_F(OndrikWindowTest, ShowAllRedrawsOnlyAVehicleShown) {
    TfrmOndrik& window = Open(false);
    QCheckBox& showAll = Control<QCheckBox>("chkShowAllDetail");
    showAll.click();
    EXPECT_FALSE(window.ResultShown());
    EXPECT_EQ(Control<QTableWidget>("grdDetail").rowCount(), 1);
    showAll.click();

    SearchVin(kVin);
    const int rows = Control<QTableWidget>("grdDetail").rowCount();
    showAll.click();
    EXPECT_TRUE(window.ResultShown());
    EXPECT_GT(Control<QTableWidget>("grdDetail").rowCount(), rows);
}

// ---- Original symbol -----------------------------------------------------------

struct TOrigCase {
    // The case name, the mode, the effective date put in the record and whether the original
    // symbol box must start checked.
    const char* name;
    bool host;
    QDate start;
    bool checked;
};

class OrigSymbolTest : public OndrikWindowTest, public ::testing::WithParamInterface<TOrigCase> {};

// Only the host start with exactly the original symbol date checks the box; one day later, or a
// standalone start, does not. A click then flips the box and the date edit's enabling and date.
TEST_P(OrigSymbolTest, TheHostsDateDecidesTheBox) {
    const TOrigCase& c = GetParam();
    m_record->EffectiveDate =
        *EncodeDate(c.start.year(), c.start.month(), c.start.day()) + 0.25;  // time of day ignored
    Open(c.host);
    QCheckBox& box = Control<QCheckBox>("chkOrigSym");
    QDateEdit& date = Control<QDateEdit>("txtEffective");
    EXPECT_EQ(box.isChecked(), c.checked);
    EXPECT_EQ(date.isEnabled(), !c.checked);
    EXPECT_EQ(date.date(), c.checked ? QDate(1950, 1, 1) : QDate::currentDate());
    if (c.checked) {
        EXPECT_EQ(date.text(), "1/1/1950");
    }

    box.click();
    EXPECT_EQ(date.isEnabled(), c.checked);
    EXPECT_EQ(date.date(), c.checked ? QDate::currentDate() : QDate(1950, 1, 1));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OrigSymbolTest,
    ::testing::Values(TOrigCase{"HostOriginal", true, QDate(1950, 1, 1), true},
                      TOrigCase{"HostOtherDate", true, QDate(2006, 7, 1), false},
                      TOrigCase{"HostDayAfter", true, QDate(1950, 1, 2), false},
                      TOrigCase{"StandaloneIgnoresTheRecord", false, QDate(1950, 1, 1), false}),
    [](const auto& row) { return std::string(row.param.name); });

// Checking the box before the search makes the lookup use the original symbol date, which then
// stands in the record.
TEST_F(OndrikWindowTest, OriginalSymbolDateReachesTheEngine) {
    Open(false);
    Control<QCheckBox>("chkOrigSym").click();
    SearchVin(kVin);
    EXPECT_EQ(DateOf(m_record->EffectiveDate), QDate(1950, 1, 1));
}

// ---- Closing -------------------------------------------------------------------

TEST_F(OndrikWindowTest, HostCloseWithoutAVehicleAsks) {
    // Answer No keeps the window open after the question; answer Yes, given through the menu item,
    // closes it rejected.
    TfrmOndrik& window = Open(true);
    m_services.AnswerNextBox(mrNo);
    Control<QPushButton>("btnClose").click();
    EXPECT_EQ(BoxTexts(),
              std::vector<std::string>{"No data will be passed back to Pollark without a "
                                       "valid vehicle.  Do you want to cancel the lookup?"});
    EXPECT_TRUE(window.isVisible());
    // No VIN at the start: the year, make and model search was in use.
    EXPECT_EQ(window.focusWidget(), &Control<QComboBox>("lstYear"));

    m_services.AnswerNextBox(mrYes);
    m_window->findChild<QAction*>("mnuClose")->trigger();  // the menu item does the same
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.result(), QDialog::Rejected);
    // The host close writes no UseOrigSymbol to the program ini, unlike a standalone close.
    EXPECT_FALSE(m_folder.Read("windows/Ondrik.ini").find("UseOrigSymbol") != std::string::npos);
}

// With a vehicle shown no question is asked and the window is accepted.
TEST_F(OndrikWindowTest, HostCloseWithAVehicleAccepts) {
    TfrmOndrik& window = Open(true);
    SearchVin(kVin);
    Control<QPushButton>("btnClose").click();
    EXPECT_TRUE(BoxTexts().empty());
    EXPECT_EQ(window.result(), QDialog::Accepted);
}

// Whether the box is checked, whether a vehicle is shown, a text the program ini must then contain
// and the expected dialog result.
struct TStandaloneCloseCase {
    const char* name;
    bool original;
    bool vehicle;
    const char* written;
    int result;
};

class StandaloneCloseTest : public OndrikWindowTest,
                            public ::testing::WithParamInterface<TStandaloneCloseCase> {};

// Standalone close never asks; the result follows the vehicle and the ini gets UseOrigSymbol as
// the box stood.
TEST_P(StandaloneCloseTest, WritesUseOrigSymbolAndAnswersTheResult) {
    const TStandaloneCloseCase& c = GetParam();
    TfrmOndrik& window = Open(false);
    if (c.original) Control<QCheckBox>("chkOrigSym").click();
    if (c.vehicle) SearchVin(kVin);
    Control<QPushButton>("btnClose").click();
    EXPECT_EQ(window.result(), c.result);
    EXPECT_NE(m_folder.Read("windows/Ondrik.ini").find(c.written), std::string::npos);
    EXPECT_TRUE(BoxTexts().empty());
}

// Unchecked without a vehicle writes 0 and rejects; checked with a vehicle writes 1 and accepts.
INSTANTIATE_TEST_SUITE_P(
    Cases, StandaloneCloseTest,
    ::testing::Values(TStandaloneCloseCase{"NothingShown", false, false, "UseOrigSymbol=0",
                                           QDialog::Rejected},
                      TStandaloneCloseCase{"OriginalAndVehicle", true, true, "UseOrigSymbol=1",
                                           QDialog::Accepted}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- Printing -----------------------------------------------------------------

std::string PdfText(const std::string& pdf) {
    // pdftotext with "-" writes the extracted text to standard output, which RunProgram collects.
    return RunProgram({"pdftotext", pdf, "-"}).out;
}

// Print (menu item) goes to the print dialog with the record shown and the
// "Show all Detail Items" state; printed to a PDF file and read back.
TEST_F(OndrikWindowTest, PrintsTheVehicleShown) {
    // The loop prints twice; the box is clicked only when its state differs, so each pass prints
    // with the wanted state.
    Open(false);
    SearchVin(kVin);
    for (const bool showAll : {false, true}) {
        if (Control<QCheckBox>("chkShowAllDetail").isChecked() != showAll) {
            Control<QCheckBox>("chkShowAllDetail").click();
        }
        const std::string pdf = m_folder.Path() + (showAll ? "all.pdf" : "some.pdf");
        // Queued before the menu item fires, because the print dialog is modal; it picks printing
        // to a file by its entry text and names the file.
        WhenModal<QPrintDialog>([pdf](QPrintDialog& dialog) {
            // Relies on the print dialog's child object names "printers" and "filename"; a missing
            // combo or entry counts as no file printing.
            auto* printers = dialog.findChild<QComboBox*>("printers");
            const int toFile = printers ? printers->findText("Print to File (PDF)") : -1;
            if (toFile < 0) {
                ADD_FAILURE() << "the print dialog offers no printing to a file";
                dialog.reject();
                return;
            }
            printers->setCurrentIndex(toFile);
            if (auto* name = dialog.findChild<QLineEdit*>("filename")) {
                name->setText(QString::fromStdString(pdf));
            }
            dialog.accept();
        });
        m_window->findChild<QAction*>("mnuPrint")->trigger();
        const std::string text = PdfText(pdf);
        EXPECT_NE(text.find("Vehicle Detail Report for 2005"), std::string::npos) << text;
        EXPECT_NE(text.find("Model Year"), std::string::npos) << text;
        // "State Exceptions" must appear only when all detail items were printed.
        EXPECT_EQ(text.find("State Exceptions") != std::string::npos, showAll) << text;
    }
}

// ---- Menu and help -------------------------------------------------------------

TEST_F(OndrikWindowTest, HelpBoxWebUpdateAndAbout) {
    // One help box; its text uses bare carriage returns as line breaks.
    TfrmOndrik& window = Open(false);
    Control<QPushButton>("Button1").click();
    ASSERT_EQ(m_services.Boxes().size(), 1u);
    const std::string help = m_services.Boxes()[0].request.text;
    EXPECT_EQ(help.rfind("MA Auto rules require the use of the original symbol under certain", 0),
              0u);
    EXPECT_NE(help.find("are true:\r\r- The policy year is BEFORE 2006\r- The vehicle"),
              std::string::npos);

    // Answer No: nothing is opened in the shell and the window stays.
    m_services.AnswerNextBox(mrNo);
    m_window->findChild<QAction*>("mnuWebUpdate")->trigger();
    EXPECT_TRUE(m_services.ShellOpens().empty());
    EXPECT_TRUE(window.isVisible());

    QString aboutTitle;
    // The About dialog is answered by title and rejected, so the test goes on.
    WhenModal<QDialog>([&aboutTitle](QDialog& box) {
        aboutTitle = box.windowTitle();
        box.reject();
    });
    m_window->findChild<QAction*>("mnuAbout")->trigger();
    EXPECT_EQ(aboutTitle, "About");

    // Answer Yes opens the web update address once and closes the window rejected.
    m_services.AnswerNextBox(mrYes);
    m_window->findChild<QAction*>("mnuWebUpdate")->trigger();
    ASSERT_EQ(m_services.ShellOpens().size(), 1u);
    EXPECT_EQ(m_services.ShellOpens()[0].file, kWebUpdateAddress);
    EXPECT_EQ(window.result(), QDialog::Rejected);
    EXPECT_FALSE(window.isVisible());
}

// With the engine unloaded, the search's error appears as one error box and the window stays open.
TEST_F(OndrikWindowTest, AnErrorInAHandlerIsShownAndTheWindowStays) {
    TfrmOndrik& window = Open(false);
    UnloadYarvel();
    SearchVin(kVin);
    ASSERT_EQ(m_services.Boxes().size(), 1u);
    EXPECT_EQ(m_services.Boxes()[0].request.text, "YarvelPortal: Yarvel is not loaded");
    EXPECT_EQ(m_services.Boxes()[0].request.icon, platform::MsgIcon::Error);
    EXPECT_TRUE(window.isVisible());
}

// ---- The lookup object -----------------------------------------------------------

struct TQuickCase {
    // The VIN put in the record, the choice answer, whether found, the ModelInfo expected when
    // found and the expected box texts.
    const char* name;
    const char* vin;
    // -1 cancels and 0 up picks a row; with -2 nothing is queued, so a choice dialog that came up
    // would be left to the watchdog.
    int choice;  // the choice dialog's answer; -2 when it must not come up
    bool found;
    const char* modelInfo;
    std::vector<std::string> boxes;
};

class QuickLookupTest : public OndrikWindowTest,
                        public ::testing::WithParamInterface<TQuickCase> {};

// The record is preset with a year, make and effective date; a found vehicle keeps the day of the
// date, a miss leaves year and make as they were.
TEST_P(QuickLookupTest, SilentLookupByTheRecordsVin) {
    const TQuickCase& c = GetParam();
    m_record->VIN = ReplaceRecordText(m_record->VIN, c.vin);
    m_record->ModelYear = 1999;
    m_record->Make = ReplaceRecordText(m_record->Make, "Honda");
    m_record->EffectiveDate = *EncodeDate(2024, 1, 15) + 0.5;
    if (c.choice != -2) AnswerChoice(c.choice);

    EXPECT_EQ(m_lookup->QuickLookup(*m_record), c.found);

    EXPECT_EQ(BoxTexts(), c.boxes);
    if (c.found) {
        EXPECT_EQ(RecordText(m_record->ModelInfo), c.modelInfo);
        EXPECT_EQ(RecordText(m_record->VIN), c.vin);
        EXPECT_EQ(DateOf(m_record->EffectiveDate), QDate(2024, 1, 15));
    } else {
        // The window that follows opens on the host's year and make.
        EXPECT_EQ(yarvel_test::Val(m_record->ModelYear), 1999);
        EXPECT_EQ(RecordText(m_record->Make), "Honda");
    }
    // The engine's own boxes are back on afterwards.
    m_services.ClearRecords();
    // A lookup of the unknown VIN straight through the engine must give one box, proving the quiet
    // lookup turned the engine's boxes back on.
    TVinRecordPtr probe = NewVinRecord();
    ClearVinRecord(*probe);
    probe->VIN = ReplaceRecordText(probe->VIN, kUnknownVin);
    Yarvel().YarvelGetRecordByVIN(probe.get());
    EXPECT_EQ(BoxTexts().size(), 1u);
}

// An unknown VIN is quiet here, unlike the window's two boxes; cancelling the choice keeps LX from
// the engine's first load, while a load failing part-way still shows its box twice.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuickLookupTest,
    ::testing::Values(TQuickCase{"NoVin", "", -2, false, "", {}},
                      TQuickCase{
                          "ShortVin",
                          "TEST0",
                          -2,
                          false,
                          "",
                          {"VIN must be at least 9 characters in order for a lookup to occur"}},
                      TQuickCase{"UnknownVinQuietly", kUnknownVin, -2, false, "", {}},
                      TQuickCase{"OneVehicle", kVin, -2, true, "LX", {}},
                      TQuickCase{"SeveralChosen", kTwoVin, 1, true, "EX", {}},
                      // Cancelled: what the engine's own load found stands.
                      TQuickCase{"SeveralCancelled", kTwoVin, -1, true, "LX", {}},
                      TQuickCase{"LoadFailedPartWay",
                                 kBrokenVin,
                                 -2,
                                 false,
                                 "",
                                 {"YARVEL.DLL Error: '1A' is not a valid integer value",
                                  "YARVEL.DLL Error: '1A' is not a valid integer value"}}),
    [](const auto& row) { return std::string(row.param.name); });

// Each round queues two OK answers and the Yes to the host's question, then lets the modal window
// search and close; an accepted vehicle leaves its year in the record.
TEST_F(OndrikWindowTest, ShowLookupAnswersWhetherAVehicleWasAccepted) {
    struct {
        const char* vin;
        bool accepted;
    } const rows[] = {{kVin, true}, {kUnknownVin, false}};
    for (const auto& row : rows) {
        m_lookup->SetStartedWithParameters(true);
        m_services.AnswerNextBox(platform::mrOK);
        m_services.AnswerNextBox(platform::mrOK);
        m_services.AnswerNextBox(mrYes);  // the host's "cancel the lookup?"
        const std::string vin = row.vin;
        // ShowLookup opens the window modally, so this action runs inside it: search, then close
        // in one go.
        WhenModal<TfrmOndrik>([vin](TfrmOndrik& window) {
            window.findChild<QLineEdit*>("txtVIN")->setText(ToQString(vin));
            window.findChild<QPushButton*>("btnSearchByVIN")->click();
            window.findChild<QPushButton*>("btnClose")->click();
        });
        EXPECT_EQ(m_lookup->ShowLookup(*m_record), row.accepted) << row.vin;
        if (row.accepted) {
            EXPECT_EQ(yarvel_test::Val(m_record->ModelYear), 2005);
        }
    }
}

// The silent search runs without a window; it must answer exactly as the
// window's own silent search: the same record, byte for byte, and the same
// boxes (the engine's own are not suppressed here).
struct TSilentCase {
    // The case name, the VIN, the raw effective day count, the choice answer as in the quick
    // cases, and whether a year must be set.
    const char* name;
    const char* vin;
    double date;
    int choice;  // as in TQuickCase
    bool found;
};

// The record as comparable bytes: each text by its value, the rest as stored.
// The record is packed, so its text pointers are read and cleared through
// memcpy at their offsets, never through a misaligned pointer.
std::string RecordImage(const TVinRecord& record) {
    // Works on a copy, so the record itself is never changed.
    unsigned char bytes[sizeof(TVinRecord)];
    std::memcpy(bytes, &record, sizeof bytes);
    std::string image;
    for (std::size_t offset :
         {offsetof(TVinRecord, VIN), offsetof(TVinRecord, OtherInfo),
          offsetof(TVinRecord, TransmissionInfo), offsetof(TVinRecord, BodyInfo),
          offsetof(TVinRecord, RestraintInfo), offsetof(TVinRecord, Make),
          offsetof(TVinRecord, Model), offsetof(TVinRecord, EngineInfo),
          offsetof(TVinRecord, ModelInfo), offsetof(TVinRecord, Body),
          offsetof(TVinRecord, VehicleClass), offsetof(TVinRecord, VSRText),
          offsetof(TVinRecord, StateExceptions)}) {
        TYarvelString* text = nullptr;
        std::memcpy(&text, bytes + offset, sizeof text);
        // The separator keeps texts apart, so "AB" then "C" and "A" then "BC" give different
        // images.
        image += RecordText(text) + '|';
        // Zeroed after reading, so pointer addresses, which differ between runs, drop out of the
        // raw bytes compared below.
        std::memset(bytes + offset, 0, sizeof text);
    }
    return image + std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

class SilentSearchTest : public OndrikWindowTest,
                         public ::testing::WithParamInterface<TSilentCase> {};

// The same case runs twice, window first, each with a fresh record, a cleared box log and its own
// queued choice; the boxes, the record image and whether a year was set must agree.
TEST_P(SilentSearchTest, WithoutTheWindowAsWithIt) {
    const TSilentCase& c = GetParam();
    auto run = [&](bool inWindow) {
        TVinRecordPtr record = NewVinRecord();
        ClearVinRecord(*record);
        record->VIN = ReplaceRecordText(record->VIN, c.vin);
        record->EffectiveDate = c.date;
        m_services.ClearRecords();
        if (c.choice != -2) AnswerChoice(c.choice);
        if (inWindow) {
            m_lookup->SetStartedWithParameters(true);
            // Built on the stack and never shown; LookupVIN is called directly and the window is
            // gone before the record is read.
            TfrmOndrik window(nullptr, *m_lookup, *record);
            window.LookupVIN(true);
        } else {
            // RunLookup is expected to answer true in every case here, found or not; finding is
            // judged from the year.
            EXPECT_TRUE(m_lookup->RunLookup(*record, true));
        }
        // A year other than 0 counts as found.
        return std::make_tuple(RecordImage(*record), BoxTexts(), record->ModelYear != 0);
    };
    const auto withWindow = run(true);
    const auto without = run(false);
    EXPECT_EQ(std::get<1>(without), std::get<1>(withWindow));
    EXPECT_TRUE(std::get<0>(without) == std::get<0>(withWindow)) << "the records differ";
    EXPECT_EQ(std::get<2>(without), c.found);
}

// Evaluated once at static initialization; the date is dereferenced without a check, so EncodeDate
// must succeed for it.
const double kJan15 = *EncodeDate(2024, 1, 15);

// Blanks round a lower-case VIN, the original symbol date and a NaN day count must all still find
// the vehicle; a short VIN, an unknown one and a load failing part-way must not.
INSTANTIATE_TEST_SUITE_P(
    Cases, SilentSearchTest,
    ::testing::Values(TSilentCase{"Found", kVin, kJan15 + 0.5, -2, true},
                      TSilentCase{"LowerCaseWithBlanks", "  test000105abcdefg ", kJan15, -2, true},
                      TSilentCase{"OriginalSymbolDate", kVin, *EncodeDate(1950, 1, 1), -2, true},
                      TSilentCase{"DateWithoutCalendarDay", kVin,
                                  std::numeric_limits<double>::quiet_NaN(), -2, true},
                      TSilentCase{"ShortVin", "TEST0", kJan15, -2, false},
                      TSilentCase{"Unknown", kUnknownVin, kJan15, -2, false},
                      TSilentCase{"SeveralChosen", kTwoVin, kJan15, 1, true},
                      TSilentCase{"SeveralCancelled", kTwoVin, kJan15, -1, true},
                      TSilentCase{"LoadFailedPartWay", kBrokenVin, kJan15, -2, false}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
