/*
 * A lookup dialog that finds a vehicle either by VIN or by year, make and model, shows the
 * vehicle's details in a two-column grid and hands the result back through the TVinRecord it was
 * given. The constructor builds the controls and the menu, then fills the make and year lists from
 * the Yarvel engine. The model list reloads whenever year or make changes, unless m_quietLists is
 * above zero. Both searches run through Search, which writes into m_record; ShowVehicleDetail
 * reads that record back into the grid and sets m_resultShown. Close accepts only while
 * m_resultShown holds. In host mode Cancel stays visible; standalone it is hidden and the
 * use-original-symbol setting is written on close.
 */
#include "fOndrik.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <algorithm>
#include <vector>

#include "AppInfo.h"
#include "DateUtils.h"
#include "Helpers.h"
#include "ModalRun.h"
#include "OndrikAbout.h"
#include "OndrikData.h"
#include "OndrikPrint.h"
#include "ProductInfo.h"
#include "QtText.h"
#include "SlotGuard.h"
#include "TextHelpers.h"
#include "VehDets.h"
#include "WindowHelpers.h"
#include "YarvelUI.h"
#include "platform/Paths.h"
#include "platform/Services.h"
#include "platform/Text.h"

// The pictures live in a static library: their resource is registered by
// hand, or the linker drops it. (Outside any namespace, as Qt requires.)
static void InitPictures() {
    // Registers the images that SetSuccessImage loads by ":/ondrik/" path; the constructor calls
    // this before any control is built.
    Q_INIT_RESOURCE(fOndrik);
}

namespace {

// Layout in pixels: the client area is split top to bottom into the search tabs, the results, the
// bottom row and the status bar, so the middle gets 490 - 89 - 77 - 17 = 307.
constexpr int kClientWidth = 466;
constexpr int kClientHeight = 490;
constexpr int kTopHeight = 89;
constexpr int kBottomHeight = 77;
constexpr int kStatusHeight = 17;
constexpr int kMiddleHeight = kClientHeight - kTopHeight - kBottomHeight - kStatusHeight;
constexpr int kGridWidth = 400;
constexpr int kGridHeight = 252;
constexpr int kRowHeight = 18;
// Passed as the last argument of ShellOpen in mnuWebUpdateClick.
constexpr int kShowNormal = 1;

// The blanks around the captions widen each tab, since a tab's width follows its text.
const char kTabVinCaption[] = "          Search by VIN          ";
const char kTabYmmCaption[] = "     Search by Year, Make and Model     ";
const char kYmmRequired[] =
    "Year, Make and Model must be specified in order to look up vehicle details";

// Takes a three-int colour table such as kWindowColour, in red, green, blue order.
QColor Rgb(const int (&c)[3]) {
    return QColor(c[0], c[1], c[2]);
}

std::string Trimmed(const QString& text) {
    return platform::TrimBlanks(FromQString(text));
}

// The platform's short date format in Qt's notation: the same letters, but a
// lower-case "m" outside quotes means the month there.
QString QtDateFormat(const std::string& format) {
    // Quote marks toggle the quoted state and are copied too. For example "d/m/yyyy" gives
    // "d/M/yyyy", while "d 'm' m" gives "d 'm' M".
    QString result;
    bool quoted = false;
    for (const QChar c : ToQString(format)) {
        if (c == '\'') quoted = !quoted;
        result += (!quoted && c == 'm') ? QChar('M') : c;
    }
    return result;
}

// The date chkOrigSymClick puts in the date edit; the constructor ticks the box when the record's
// starting date decodes to this same day.
QDate OrigSymbolDate() {
    return QDate(1950, 1, 1);
}

// The tabs drawn as this window always drew them: the caption 5 pixels right
// and 3 down from the tab's corner, the active tab on a darker blue.
class TOwnerDrawnTabBar : public QTabBar {
public:
    explicit TOwnerDrawnTabBar(QWidget* parent) : QTabBar(parent) {
        setObjectName("tabBar");
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Each tab is filled, framed and captioned on its own; the frame is drawn one pixel
        // smaller so its right and bottom edges stay inside the tab's rectangle.
        for (int i = 0; i < count(); ++i) {
            const QRect r = tabRect(i);
            painter.fillRect(r, i == currentIndex() ? Rgb(kActiveTabColour) : Rgb(kWindowColour));
            painter.setPen(palette().color(QPalette::WindowText));
            painter.drawRect(r.adjusted(0, 0, -1, -1));
            painter.drawText(r.adjusted(5, 3, 0, 0),
                             Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, tabText(i));
        }
        // The keyboard's place: a dotted frame inside the current tab,
        // whatever the style draws for focus.
        if (hasFocus() && currentIndex() >= 0) {
            // Inset 2 pixels on the left and top and 3 on the right and bottom, so the dotted
            // frame stays inside the solid one.
            painter.setPen(QPen(palette().color(QPalette::WindowText), 1, Qt::DotLine));
            painter.drawRect(tabRect(currentIndex()).adjusted(2, 2, -3, -3));
        }
    }
};

// Tab goes on to the next control, as from any other control; the arrow keys
// and the cursor move between day, month and year.
class TDateEdit : public QDateEdit {
public:
    using QDateEdit::QDateEdit;

protected:
    // QDateEdit's own override uses Tab to step between date sections; calling the QWidget version
    // skips that, so Tab leaves the edit.
    bool focusNextPrevChild(bool next) override { return QWidget::focusNextPrevChild(next); }
};

class TOwnerDrawnTabs : public QTabWidget {
public:
    explicit TOwnerDrawnTabs(QWidget* parent) : QTabWidget(parent) {
        // Replaced in the constructor, before any tab is added, so every tab is painted by
        // TOwnerDrawnTabBar.
        setTabBar(new TOwnerDrawnTabBar(this));
    }
};

// Result cells: captions black on white, values bold blue on white; the
// focused value white on navy. Text 6 pixels from the left, at the top.
class TDetailCellPainter : public QStyledItemDelegate {
public:
    explicit TDetailCellPainter(QTableWidget* grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // Column 0 holds captions and column 1 holds values. Only a value cell can look focused,
        // and only when grdDetailClick has made it the grid's current cell, because the grid
        // allows no selection.
        const bool value = index.column() == 1;
        const bool focused = value && index == m_grid->currentIndex();
        QColor background = Qt::white;
        QColor ink = value ? QColor(Qt::blue) : QColor(Qt::black);
        if (focused) {
            background = QColor(0, 0, 128);
            ink = Qt::white;
        }
        // save and restore keep the font and pen set here from reaching other cells drawn with the
        // same painter.
        painter->save();
        painter->fillRect(option.rect, background);
        QFont font = option.font;
        font.setBold(value);
        painter->setFont(font);
        painter->setPen(ink);
        painter->drawText(option.rect.adjusted(6, 0, 0, 0),
                          Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                          index.data(Qt::DisplayRole).toString());
        painter->restore();
    }

private:
    QTableWidget* m_grid;
};

// Fills a combo box in order of its texts, letter case ignored, each entry
// carrying its index in the engine's list.
template <typename List>
void FillSorted(QComboBox& box, const List& list) {
    // Each pair keeps the engine's original position, so SelectedMake and SelectedModel can map a
    // sorted row back to its entry.
    std::vector<std::pair<QString, int>> entries;
    for (size_t i = 0; i < list.Entries().size(); ++i) {
        entries.emplace_back(ToQString(list.Entries()[i].first), static_cast<int>(i));
    }
    // A stable sort keeps texts that differ only in case in engine order. Example: engine entries
    // "ford", "Audi" give rows "Audi" (data 1), then "ford" (data 0).
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.first.compare(b.first, Qt::CaseInsensitive) < 0;
    });
    for (const auto& [text, index] : entries) box.addItem(text, index);
}

// The entry whose text equals the text, letter case ignored; -1 for none.
int FindEntry(const QComboBox& box, const std::string& text) {
    const QString wanted = ToQString(text);
    // An empty text matches nothing, so a blank make or model leaves its list without a selection
    // instead of matching an empty row.
    if (wanted.isEmpty()) return -1;
    for (int i = 0; i < box.count(); ++i) {
        if (box.itemText(i).compare(wanted, Qt::CaseInsensitive) == 0) return i;
    }
    return -1;
}

bool IsEnter(QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Both the main Return key and the keypad's Enter count.
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

QPushButton* NewButton(const char* caption, QWidget* parent, const char* name) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    // No default button: Enter presses the button that has the focus
    // (EnterPressesFocusedButton) and otherwise belongs to the search fields.
    button->setAutoDefault(false);
    // Also cleared explicitly so no button is marked default at all.
    button->setDefault(false);
    return button;
}

QLabel* NewLabel(const char* caption, QWidget* parent, const QRect& geometry) {
    auto* label = new QLabel(caption, parent);
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(geometry);
    return label;
}

// What a screen reader says for the control: the label beside it.
void NameAfter(QWidget& control, QLabel& label, const QString& name = QString()) {
    // The buddy lets the label's mnemonic, if any, move focus to the control.
    label.setBuddy(&control);
    // With no name given, the label's text is the accessible name; with one, the name is used and
    // the label text becomes the description.
    control.setAccessibleName(name.isEmpty() ? label.text() : name);
    if (!name.isEmpty()) control.setAccessibleDescription(label.text());
}

}  // namespace

// Holds the engine's make and model lists. The combo boxes carry only indexes into these, and
// SelectedMake and SelectedModel return pointers taken from their entries, so they are only valid
// until the next Clear.
struct TfrmOndrik::TLists {
    TMakeList makes;
    TModelList models;
};

TfrmOndrik::TfrmOndrik(QWidget* owner, const TLookupWindowHost& host, TVinRecord& record)
    : QDialog(owner), m_record(record), m_host(host), m_lists(std::make_unique<TLists>()) {
    setObjectName("frmOndrik");
    setWindowTitle(ToQString(std::string(kMakerName) + " Ondrik"));
    setFont(LayoutFont(8));
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Rgb(kWindowColour));
    setPalette(colours);
    setAutoFillBackground(true);

    // Order matters here: the image resource is registered before any image is loaded, and
    // BuildMenu looks up the "pnlClient" widget that BuildControls creates.
    InitPictures();
    BuildControls();
    BuildMenu();

    if (!HostMode()) {
        // Standalone: no cancel; print and close move one place right.
        const QPoint closePlace = btnClose->pos();
        btnClose->move(btnCancel->pos());
        btnPrint->move(closePlace);
        btnCancel->hide();
    }
    // Nothing is a result yet. Close accepts only once a search has shown a vehicle.
    m_resultShown = false;
    // The record's starting date is kept; only in host mode does it decide whether the
    // original-symbol box starts ticked.
    m_startEffectiveDate = m_record.EffectiveDate;
    m_printoutFontSize = ReadPrintoutFontSize(m_host.ProgramFolder());
    // Today's date is set first. Ticking the box below replaces it with the original-symbol date
    // through the toggled connection made in BuildControls.
    txtEffective->setDate(QDate::currentDate());
    if (HostMode()) {
        // The date is compared, not its text, so that the rule holds in
        // every short date format (year-first ones included).
        const std::optional<TDateParts> start = DecodeDate(m_startEffectiveDate);
        const bool original = start && start->Year == 1950 && start->Month == 1 && start->Day == 1;
        chkOrigSym->setChecked(original);  // runs chkOrigSymClick when it checks
    }
    // Runs after the original-symbol handling and before the VIN is copied in. Setting the VIN
    // text below goes through the textChanged handler, which upper-cases it.
    FillSearchLists();
    txtVIN->setText(ToQString(RecordText(m_record.VIN)));
}

TfrmOndrik::~TfrmOndrik() = default;

void TfrmOndrik::BuildControls() {
    auto* client = new QWidget(this);
    client->setObjectName("pnlClient");
    client->setGeometry(0, 0, kClientWidth, kClientHeight);

    // ---- Top: the two searches
    PageSearchType = new TOwnerDrawnTabs(client);
    PageSearchType->setObjectName("PageSearchType");
    PageSearchType->setGeometry(0, 0, kClientWidth, kTopHeight);
    tabVin = new QWidget;
    tabVin->setObjectName("tabVin");
    tabYMM = new QWidget;
    tabYMM->setObjectName("tabYMM");
    PageSearchType->addTab(tabVin, kTabVinCaption);
    PageSearchType->addTab(tabYMM, kTabYmmCaption);
    for (QWidget* page : {tabVin, tabYMM}) page->setAutoFillBackground(true);

    QLabel* vinLabel =
        NewLabel("Type the VIN and click the Search button", tabVin, QRect(8, 6, 300, 16));
    txtVIN = new QLineEdit(tabVin);
    txtVIN->setObjectName("txtVIN");
    txtVIN->setGeometry(8, 26, 233, 21);
    btnSearchByVIN = NewButton("&Search...", tabVin, "btnSearchByVIN");
    btnSearchByVIN->setGeometry(250, 24, 75, 25);

    QLabel* ymmLabel = NewLabel("Choose the Year, Make and Model and click the Search button",
                                tabYMM, QRect(8, 6, 400, 16));
    lstYear = new QComboBox(tabYMM);
    lstYear->setObjectName("lstYear");
    lstYear->setGeometry(8, 26, 73, 21);
    lstMake = new QComboBox(tabYMM);
    lstMake->setObjectName("lstMake");
    lstMake->setGeometry(88, 26, 137, 21);
    lstModel = new QComboBox(tabYMM);
    lstModel->setObjectName("lstModel");
    lstModel->setGeometry(232, 26, 129, 21);
    for (QComboBox* box : {lstYear, lstMake, lstModel}) box->setMaxVisibleItems(16);
    btnSearchByYMM = NewButton("&Search...", tabYMM, "btnSearchByYMM");
    btnSearchByYMM->setGeometry(370, 24, 75, 25);
    btnSearchByYMM->setEnabled(false);
    // txtVIN is named after its label as a whole; the three lists share one label.
    NameAfter(*txtVIN, *vinLabel);
    // One label stands above the three lists: each is named by its part of it.
    NameAfter(*lstYear, *ymmLabel, "Year");
    NameAfter(*lstMake, *ymmLabel, "Make");
    NameAfter(*lstModel, *ymmLabel, "Model");
    for (QLabel* label : {vinLabel, ymmLabel}) ShowLabelWhole(*label);

    // ---- Middle: the results
    const int middle = kTopHeight;
    QLabel* results = NewLabel("Search Results", client, QRect(33, middle + 4, 200, 16));
    QFont bold = results->font();
    bold.setBold(true);
    results->setFont(bold);
    grdDetail = new QTableWidget(client);
    grdDetail->setObjectName("grdDetail");
    grdDetail->setGeometry(33, middle + 22, kGridWidth, kGridHeight);
    grdDetail->setColumnCount(2);
    grdDetail->horizontalHeader()->hide();
    grdDetail->verticalHeader()->hide();
    // Lowering the minimum section size lets the 18-pixel default row height apply.
    grdDetail->verticalHeader()->setMinimumSectionSize(kRowHeight);
    grdDetail->verticalHeader()->setDefaultSectionSize(kRowHeight);
    grdDetail->horizontalHeader()->setDefaultSectionSize(160);
    grdDetail->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    grdDetail->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grdDetail->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdDetail->setSelectionMode(QAbstractItemView::NoSelection);
    grdDetail->setShowGrid(true);
    grdDetail->setFocusPolicy(Qt::ClickFocus);  // not a tab stop
    // The delegate draws every cell, so the palette below only affects what lies outside the
    // cells.
    grdDetail->setItemDelegate(new TDetailCellPainter(grdDetail));
    QPalette gridColours = grdDetail->palette();
    gridColours.setColor(QPalette::Base, Qt::white);
    gridColours.setColor(QPalette::Text, Qt::blue);
    grdDetail->setPalette(gridColours);
    NameAfter(*grdDetail, *results);
    QLabel* hint = NewLabel("Click a row to put it's value on the Windows Clipboard", client,
                            QRect(0, middle + 22 + kGridHeight + 6, kClientWidth, 16));
    hint->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    // ---- Bottom: date, options, buttons
    const int bottom = kTopHeight + kMiddleHeight;
    // The desktop's sans-serif font runs wider than the one the window was
    // drawn for: this row is laid out from the texts' own widths.
    QLabel* dateLabel = NewLabel("Date of Lookup:", client, QRect(8, bottom + 10, 80, 16));
    // The label takes the wider of 80 pixels and its text's own width; the date edit, check box
    // and "?" button are placed from its right edge.
    dateLabel->resize(std::max(80, dateLabel->sizeHint().width()), 16);
    txtEffective = new TDateEdit(client);
    txtEffective->setObjectName("txtEffective");
    // The edit starts 4 pixels right of the label's right edge, whatever width the label ended up
    // with.
    txtEffective->setGeometry(dateLabel->geometry().right() + 4, bottom + 7, 97, 21);
    txtEffective->setCalendarPopup(true);
    txtEffective->setLocale(QLocale::c());  // English names, as the date texts use
    txtEffective->setDisplayFormat(QtDateFormat(platform::ShortDateFormat()));
    // Lowers the earliest date the edit accepts, so older day counts from SetEffectiveDate can be
    // set too.
    txtEffective->setMinimumDate(QDate(1, 1, 1));
    txtEffective->resize(std::max(97, txtEffective->sizeHint().width()), 21);
    NameAfter(*txtEffective, *dateLabel);
    chkOrigSym = new QCheckBox("Use original symbol (pre-2006 in MA)", client);
    chkOrigSym->setObjectName("chkOrigSym");
    const int helpWidth = 17;
    const int origX = txtEffective->geometry().right() + 9;
    // The check box gets its text's width, but no more than the room left before the "?" button
    // and an 8-pixel right margin. Example: with origX = 200 it may take at most 466 - 8 - 17 - 4
    // - 200 = 237 pixels.
    const int origWidth =
        std::min(chkOrigSym->sizeHint().width(), kClientWidth - 8 - helpWidth - 4 - origX);
    chkOrigSym->setGeometry(origX, bottom + 9, origWidth, 17);
    Button1 = NewButton("?", client, "Button1");
    // The "?" button sits 4 pixels right of the check box, wherever that ended.
    Button1->setGeometry(origX + origWidth + 4, bottom + 9, helpWidth, 17);
    // The help button takes no focus, so clicking it leaves the keyboard where it was.
    Button1->setFocusPolicy(Qt::NoFocus);
    chkShowAllDetail = new QCheckBox("Show all Detail Items", client);
    chkShowAllDetail->setObjectName("chkShowAllDetail");
    chkShowAllDetail->setGeometry(8, bottom + 44, 150, 17);
    btnPrint = NewButton("&Print", client, "btnPrint");
    btnPrint->setGeometry(218, bottom + 40, 75, 25);
    btnClose = NewButton("&Close", client, "btnClose");
    btnClose->setGeometry(298, bottom + 40, 75, 25);
    btnCancel = NewButton("&Cancel", client, "btnCancel");
    btnCancel->setGeometry(378, bottom + 40, 75, 25);

    // ---- Status bar: the picture and the criteria
    const int status = kClientHeight - kStatusHeight;
    auto* statusBar = new QWidget(client);
    statusBar->setObjectName("StatusBar");
    statusBar->setGeometry(0, status, kClientWidth, kStatusHeight);
    imgSuccess = new QLabel(statusBar);
    imgSuccess->setObjectName("imgSuccess");
    imgSuccess->setGeometry(3, 2, 16, 13);
    imgSuccess->setAlignment(Qt::AlignCenter);
    pnlCriteria = new QLabel(statusBar);
    pnlCriteria->setObjectName("pnlCriteria");
    pnlCriteria->setTextFormat(Qt::PlainText);
    pnlCriteria->setGeometry(24, 0, kClientWidth - 26, kStatusHeight);
    QPalette criteriaColours = pnlCriteria->palette();
    criteriaColours.setColor(QPalette::WindowText, Qt::blue);
    pnlCriteria->setPalette(criteriaColours);

    // ---- Handlers, each inside the guard (SlotGuard.h)
    auto on = [this](void (TfrmOndrik::*handler)()) {
        return GuardedSlot([this, handler] { (this->*handler)(); });
    };
    connect(btnSearchByVIN, &QPushButton::clicked, this, on(&TfrmOndrik::btnSearchByVINClick));
    connect(btnSearchByYMM, &QPushButton::clicked, this, on(&TfrmOndrik::btnSearchByYMMClick));
    connect(btnClose, &QPushButton::clicked, this, on(&TfrmOndrik::btnCloseClick));
    connect(btnPrint, &QPushButton::clicked, this, on(&TfrmOndrik::btnPrintClick));
    connect(btnCancel, &QPushButton::clicked, this, GuardedSlot([this] { reject(); }));
    // Top to bottom, left to right; the tab bar first, the grid and "?" are
    // no tab stops, a page's hidden controls are skipped.
    QWidget* order[] = {PageSearchType->tabBar(),
                        txtVIN,
                        btnSearchByVIN,
                        lstYear,
                        lstMake,
                        lstModel,
                        btnSearchByYMM,
                        txtEffective,
                        chkOrigSym,
                        chkShowAllDetail,
                        btnPrint,
                        btnClose,
                        btnCancel};
    // Each control is chained after the one before it, which gives the whole order in one pass.
    for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
    EnterPressesFocusedButton(*this);
    connect(Button1, &QPushButton::clicked, this, on(&TfrmOndrik::Button1Click));
    connect(chkShowAllDetail, &QCheckBox::toggled, this, on(&TfrmOndrik::chkShowAllDetailClick));
    connect(chkOrigSym, &QCheckBox::toggled, this, on(&TfrmOndrik::chkOrigSymClick));
    connect(grdDetail, &QTableWidget::cellClicked, this,
            GuardedSlot([this](int row, int) { grdDetailClick(row); }));
    // On a tab change, focus goes to that page's first field: the VIN edit for page 0, the year
    // list otherwise.
    connect(PageSearchType, &QTabWidget::currentChanged, this, GuardedSlot([this](int index) {
                (index == 0 ? static_cast<QWidget*>(txtVIN) : lstYear)->setFocus();
            }));
    // Whatever the VIN edit holds is upper case, a VIN set by the program too.
    connect(txtVIN, &QLineEdit::textChanged, this, GuardedSlot([this](const QString& text) {
                const QString upper = ToQString(UpperText1252(FromQString(text)));
                // Calling setText below fires textChanged again; that second call finds the text
                // already upper case and returns here, so the handler does not loop.
                if (upper == text) return;
                // The cursor position is kept across setText, which would otherwise move it to the
                // end. Example: typing "b" into "1H|G" still leaves the cursor after the new "B".
                const int cursor = txtVIN->cursorPosition();
                txtVIN->setText(upper);
                txtVIN->setCursorPosition(cursor);
            }));
    // m_quietLists is a counter, not a flag, so nested quiet sections in FillSearchLists and
    // FillModelList stay quiet until the outermost one ends.
    const auto reloadModels = GuardedSlot([this] {
        if (m_quietLists == 0) FillModelList();
    });
    connect(lstYear, &QComboBox::currentIndexChanged, this, reloadModels);
    connect(lstMake, &QComboBox::currentIndexChanged, this, reloadModels);
    // A model index of -1 (nothing chosen, or the list cleared) disables the year/make/model
    // search.
    connect(lstModel, &QComboBox::currentIndexChanged, this,
            GuardedSlot([this](int index) { btnSearchByYMM->setEnabled(index >= 0); }));
    // The filter turns Enter in the VIN edit or the model list into a click on that page's Search
    // button; see eventFilter.
    txtVIN->installEventFilter(this);
    lstModel->installEventFilter(this);
}

void TfrmOndrik::BuildMenu() {
    auto* menuBar = new QMenuBar(this);
    menuBar->setObjectName("MainMenu");
    QMenu* file = menuBar->addMenu("&File");
    QMenu* help = menuBar->addMenu("&Help");
    auto on = [this](void (TfrmOndrik::*handler)()) {
        return GuardedSlot([this, handler] { (this->*handler)(); });
    };
    // mnuPrint is kept so ClearDetail and ShowVehicleDetail can enable and disable it together
    // with the Print button.
    mnuPrint = file->addAction("&Print", this, on(&TfrmOndrik::btnPrintClick));
    mnuPrint->setObjectName("mnuPrint");
    file->addAction("Printout &Font Size", this, on(&TfrmOndrik::PrintoutFontSize1Click))
        ->setObjectName("PrintoutFontSize1");
    file->addSeparator();
    // Does what the Close button does.
    file->addAction("&Close", this, on(&TfrmOndrik::btnCloseClick))->setObjectName("mnuClose");
    help->addAction("&Update from the Web", this, on(&TfrmOndrik::mnuWebUpdateClick))
        ->setObjectName("mnuWebUpdate");
    help->addAction("&About", this, on(&TfrmOndrik::mnuAboutClick))->setObjectName("mnuAbout");

    // The client area lies below the menu.
    const int menuHeight = menuBar->sizeHint().height();
    menuBar->setGeometry(0, 0, kClientWidth, menuHeight);
    // The client widget was created at the top of the window; it is moved down by the menu's
    // height, and the window grows by the same amount.
    QWidget* client = findChild<QWidget*>("pnlClient", Qt::FindDirectChildrenOnly);
    client->move(0, menuHeight);
    resize(kClientWidth, menuHeight + kClientHeight);
}

int TfrmOndrik::ShowModal() {
    // The window title is passed along with the dialog.
    return ExecModal(*this, FromQString(windowTitle()));
}

void TfrmOndrik::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Qt sends a show event every time the window is shown; FormShow runs only for the first one.
    if (m_shownOnce) return;
    m_shownOnce = true;
    Guarded([this] { FormShow(); });
}

void TfrmOndrik::keyPressEvent(QKeyEvent* event) {
    // Esc belongs to "&Cancel": where that is hidden (standalone), Esc does
    // nothing, rather than closing without the vehicle and the setting.
    if (event->matches(QKeySequence::Cancel) && btnCancel->isHidden()) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TfrmOndrik::eventFilter(QObject* watched, QEvent* event) {
    if (IsEnter(event) && (watched == txtVIN || watched == lstModel)) {
        QPushButton* button = watched == txtVIN ? btnSearchByVIN : btnSearchByYMM;
        // Focus moves to the button before the click, so the key focus ends on the button that
        // searched. Returning true keeps the dialog from also handling this Enter.
        button->setFocus();
        button->click();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmOndrik::FormShow() {
    // m_updating makes btnSearchByYMMClick do nothing while the lists and page are being set.
    m_updating = true;
    {
        // The defaults FillSearchLists chose only decided which models were
        // loaded; the lists show the record's own year and make, or nothing.
        ++m_quietLists;
        lstYear->setCurrentIndex(FindEntry(*lstYear, std::to_string(m_record.ModelYear)));
        lstMake->setCurrentIndex(
            FindEntry(*lstMake, platform::TrimBlanks(RecordText(m_record.Make))));
        --m_quietLists;
    }
    // A record that already has a VIN opens on the VIN page, with focus in the VIN edit; otherwise
    // on the year/make/model page, with focus in the year list.
    m_vinMode = !RecordText(m_record.VIN).empty();
    PageSearchType->setCurrentWidget(m_vinMode ? tabVin : tabYMM);
    (m_vinMode ? static_cast<QWidget*>(txtVIN) : lstYear)->setFocus();
    m_updating = false;
    // Both list changes above ran quietly, so the grid is cleared here instead.
    ClearDetail();
    FitToControls(*this);
    // The size reached after fitting the controls becomes fixed, so the window cannot be resized.
    setFixedSize(size());
    CenterOnScreen(*this);
}

void TfrmOndrik::FillSearchLists() {
    // Once years are listed, the lists are already built and this returns at once; the makes are
    // fetched only while that list is empty.
    if (lstYear->count() > 0) return;
    ClearDetail();
    const TYarvelEntryPoints& y = Yarvel();
    ++m_quietLists;
    if (lstMake->count() == 0) {
        lstMake->clear();
        m_lists->makes.Clear();
        y.YarvelGetListOfMakes(m_lists->makes.Protocol());
        FillSorted(*lstMake, m_lists->makes);
        WidenDropDownToEntries(*lstMake);
    }
    const int earliest = y.YarvelGetEarliestSymbolYearAvailable();
    // Years run from the engine's earliest year up to next year, so next model year is offered
    // too.
    const int last = QDate::currentDate().year() + 1;
    // The engine answers -1 after an error it has shown: no years then.
    if (earliest > 0) {
        for (int year = earliest; year <= last; ++year) lstYear->addItem(QString::number(year));
    }
    WidenDropDownToEntries(*lstYear);
    // The record's year and make are chosen quietly, without a model reload for each; either stays
    // at -1 when FindEntry finds no match.
    lstYear->setCurrentIndex(FindEntry(*lstYear, std::to_string(m_record.ModelYear)));
    lstMake->setCurrentIndex(FindEntry(*lstMake, platform::TrimBlanks(RecordText(m_record.Make))));
    --m_quietLists;
    // Loads the models for the record's year and make, if both were found.
    FillModelList();
    ++m_quietLists;
    // Defaults when the record gave nothing: the last year in the list, which is the newest, and
    // the first make in sorted order.
    if (lstYear->currentIndex() < 0) lstYear->setCurrentIndex(lstYear->count() - 1);
    const bool noMake = lstMake->currentIndex() < 0;
    if (noMake) lstMake->setCurrentIndex(lstMake->count() > 0 ? 0 : -1);
    --m_quietLists;
    // The year may have changed just now too: the models follow both lists.
    FillModelList();
    // Selecting the record's model, if it is in the list, enables the search button through the
    // model list's handler.
    lstModel->setCurrentIndex(
        FindEntry(*lstModel, platform::TrimBlanks(RecordText(m_record.Model))));
}

void TfrmOndrik::FillModelList() {
    // Clearing is quiet, but the model handler connected to lstModel still sets the search button
    // from the index.
    ++m_quietLists;
    lstModel->clear();
    m_lists->models.Clear();
    --m_quietLists;
    const std::string year = FromQString(lstYear->currentText());
    const std::string make = FromQString(lstMake->currentText());
    // Models are asked for only when both a year and a make are chosen and the make maps to an
    // engine entry; otherwise the list stays empty.
    if (!year.empty() && !make.empty()) {
        if (TAutoMake* autoMake = SelectedMake()) {
            const TYarvelText yearArg(year);
            Yarvel().YarvelGetListOfModels(m_lists->models.Protocol(), autoMake, yearArg.In());
            ++m_quietLists;
            FillSorted(*lstModel, m_lists->models);
            WidenDropDownToEntries(*lstModel);
            // No model is preselected: the user picks one, and FillSearchLists picks the record's
            // own afterwards.
            lstModel->setCurrentIndex(-1);
            --m_quietLists;
        }
    }
    // Any reload leaves no model chosen, so the search button ends up disabled and any shown
    // result is cleared.
    btnSearchByYMM->setEnabled(lstModel->currentIndex() >= 0);
    ClearDetail();
}

TAutoMake* TfrmOndrik::SelectedMake() const {
    const int index = lstMake->currentIndex();
    if (index < 0) return nullptr;
    // The item data is the entry's index in the engine list, stored by FillSorted. An index
    // outside the list gives null, as does no selection.
    const size_t entry = static_cast<size_t>(lstMake->itemData(index).toInt());
    return entry < m_lists->makes.Entries().size() ? m_lists->makes.Entries()[entry].second
                                                   : nullptr;
}

TModelID* TfrmOndrik::SelectedModel() const {
    const int index = lstModel->currentIndex();
    if (index < 0) return nullptr;
    const size_t entry = static_cast<size_t>(lstModel->itemData(index).toInt());
    return entry < m_lists->models.Entries().size() ? m_lists->models.Entries()[entry].second
                                                    : nullptr;
}

void TfrmOndrik::ClearDetail() {
    grdDetail->clearContents();
    // One empty row remains; it has no items, so clicking it copies nothing (see grdDetailClick).
    grdDetail->setRowCount(1);
    grdDetail->setColumnCount(2);
    // Columns of 400 / 3 = 133 and 400 - 133 - 30 = 237 pixels.
    const int first = kGridWidth / 3;
    grdDetail->setColumnWidth(0, first);
    grdDetail->setColumnWidth(1, kGridWidth - first - 30);
    btnPrint->setEnabled(false);
    if (mnuPrint) mnuPrint->setEnabled(false);
    // Print and chkShowAllDetailClick both check this flag, so no vehicle counts as shown after a
    // clear.
    m_resultShown = false;
}

void TfrmOndrik::ShowVehicleDetail() {
    ClearDetail();
    // Each line holds a caption and a value joined by "="; the check box decides whether all
    // detail items are listed.
    const std::vector<std::string> lines =
        GetVehicleProperties(m_record, chkShowAllDetail->isChecked(), "=", false);
    // At least one row stays, even when no lines come back.
    grdDetail->setRowCount(std::max<int>(1, static_cast<int>(lines.size())));
    for (size_t i = 0; i < lines.size(); ++i) {
        const int row = static_cast<int>(i);
        grdDetail->setItem(row, 0, new QTableWidgetItem(ToQString(TextBefore(lines[i], "="))));
        // The value is shown with one leading blank.
        grdDetail->setItem(row, 1,
                           new QTableWidgetItem(ToQString(" " + TextAfterOrEmpty(lines[i], "="))));
    }
    btnPrint->setEnabled(true);
    mnuPrint->setEnabled(true);
    m_resultShown = true;
}

void TfrmOndrik::SetCriteriaText(const std::string& text) {
    // A label shows "&" as it is: nothing to double here.
    pnlCriteria->setText(ToQString(" " + text));
}

void TfrmOndrik::SetSuccessImage(bool success) {
    // The images come from the resource that InitPictures registers.
    imgSuccess->setPixmap(QPixmap(success ? ":/ondrik/success.png" : ":/ondrik/failure.png"));
    // The outcome is also kept as a "success" property on the label, alongside the picture.
    imgSuccess->setProperty("success", success);
}

double TfrmOndrik::GetEffectiveDate() const {
    const QDate date = txtEffective->date();
    // The edit's date as a day count. If EncodeDate gives no value, today's day count is used
    // instead.
    return EncodeDate(date.year(), date.month(), date.day()).value_or(NowDayCount());
}

void TfrmOndrik::SetEffectiveDate(double dayCount) {
    // A day count that does not decode leaves the edit's date unchanged.
    if (const std::optional<TDateParts> parts = DecodeDate(dayCount)) {
        txtEffective->setDate(QDate(parts->Year, parts->Month, parts->Day));
    }
}

void TfrmOndrik::SetOrigSymbolDate() {
    txtEffective->setDate(OrigSymbolDate());
}

void TfrmOndrik::LookupVIN(bool silent) {
    // Search reads m_silent to decide whether the choice dialog gets this window as its owner.
    m_silent = silent;
    ClearDetail();
    const std::string vin = Trimmed(txtVIN->text());
    // In a silent lookup the record's own date is put in the edit first, so the lookup uses that
    // date and not what the edit showed.
    if (silent) SetEffectiveDate(m_record.EffectiveDate);
    // SearchByVIN calls back into Search(true) to do the lookup itself.
    switch (SearchByVIN(m_record, vin, GetEffectiveDate(), [this] { return Search(true); })) {
        case TVinSearchOutcome::Invalid:
            // An invalid VIN ends here, with its own status text, before the shared "Lookup By:"
            // text below.
            ShowInfoMessage(VinRefusal(vin));
            SetCriteriaText("Invalid VIN Specified");
            SetSuccessImage(false);
            return;
        case TVinSearchOutcome::Found:
            ShowVehicleDetail();
            SetSuccessImage(true);
            break;
        case TVinSearchOutcome::NotFound:
        case TVinSearchOutcome::Error:
            // An error's box was the engine's own; nothing is shown as found.
            SetSuccessImage(false);
            break;
    }
    // Shows the record's VIN, as the search left it, rather than the text that was typed.
    SetCriteriaText("Lookup By: " + RecordText(m_record.VIN));
}

bool TfrmOndrik::Search(bool byVIN) {
    std::string criteria;
    TModelID* model = nullptr;
    TAutoMake* make = nullptr;
    if (byVIN) {
        criteria = Trimmed(txtVIN->text());
        // A blank VIN, or a year/make/model without both a make and a model, fails before the
        // record is touched.
        if (criteria.empty()) return false;
    } else {
        model = SelectedModel();
        make = SelectedMake();
        if (!model || !make) return false;
        criteria = Trimmed(lstYear->currentText()) + " " + Trimmed(lstMake->currentText()) + " " +
                   Trimmed(lstModel->currentText());
    }
    // The date goes into the record before the lookup, so it is stored even when nothing is found.
    m_record.EffectiveDate = GetEffectiveDate();
    SetCriteriaText("Lookup by " + criteria);
    // The silent lookup has no window to own the choice dialog.
    TVehicleDetailChooser chooser(m_silent ? nullptr : this);
    const bool result = byVIN
                            ? LookupByVIN(m_record, criteria, chooser)
                            : LookupByYMM(m_record, model, FromQString(lstYear->currentText()),
                                          RecordText(make->Abbr), RecordText(model->Name), chooser);
    // Only the status image is set here; the grid is left to the callers.
    SetSuccessImage(result);
    return result;
}

void TfrmOndrik::btnSearchByVINClick() {
    LookupVIN(false);
    btnSearchByVIN->setFocus();
}

void TfrmOndrik::btnSearchByYMMClick() {
    // Ignored while FormShow is setting the lists.
    if (m_updating) return;
    // A model without a make (possible right after a standalone start) gives
    // no abbreviation to look up with: refused like a missing model.
    QComboBox* missing = nullptr;
    // The first missing choice, taken in year, make, model order, gets the message and the focus.
    if (lstYear->currentIndex() < 0)
        missing = lstYear;
    else if (!SelectedMake())
        missing = lstMake;
    else if (!SelectedModel())
        missing = lstModel;
    if (missing) {
        ShowInfoMessage(kYmmRequired);
        missing->setFocus();
        return;
    }
    // The search changes the record: a vehicle shown before must not stay
    // on display (and be accepted by Close) when this one is not found.
    ClearDetail();
    if (Search(false)) ShowVehicleDetail();
    btnSearchByYMM->setFocus();
}

void TfrmOndrik::grdDetailClick(int row) {
    QTableWidgetItem* value = grdDetail->item(row, 1);
    // A row without a value item, such as the cleared grid's empty row, copies nothing.
    if (!value) return;
    // Making the cell current lets TDetailCellPainter draw it white on navy, marking what went to
    // the clipboard.
    grdDetail->setCurrentCell(row, 1);
    platform::SetClipboardText(FromQString(value->text()));
}

void TfrmOndrik::chkShowAllDetailClick() {
    // Only a vehicle on display is redrawn: the toggle never makes whatever
    // the record holds count as a result.
    if (m_resultShown) ShowVehicleDetail();
}

void TfrmOndrik::chkOrigSymClick() {
    // Ticked, the edit is fixed at 1 January 1950 and disabled; unticked, it goes back to today
    // and can be changed again.
    if (chkOrigSym->isChecked())
        SetOrigSymbolDate();
    else
        txtEffective->setDate(QDate::currentDate());
    txtEffective->setEnabled(!chkOrigSym->isChecked());
}

void TfrmOndrik::Button1Click() {
    // The text uses "\r" as its line break.
    ShowInfoMessage(
        "MA Auto rules require the use of the original symbol under "
        "certain circumstances.  You will want to check the box on the screen "
        "if one of the following are true:\r\r"
        "- The policy year is BEFORE 2006\r"
        "- The vehicle model year is 2006 or newer AND the policy year is 2006 or newer\r\r"
        "Under no circumstances should you check the box if the vehicle is older than 2006");
}

void TfrmOndrik::btnPrintClick() {
    // Also reached from the File menu, so it checks for a shown vehicle itself.
    if (!m_resultShown) return;
    PrintWithDialog(this, m_record, chkShowAllDetail->isChecked(), m_printoutFontSize);
}

void TfrmOndrik::PrintoutFontSize1Click() {
    // Passes the program folder and the current size to AskPrintoutFontSize.
    AskPrintoutFontSize(m_host.ProgramFolder(), m_printoutFontSize);
}

void TfrmOndrik::btnCloseClick() {
    // In host mode, a shown vehicle is accepted at once. Without one, the user is asked whether to
    // cancel; answering no puts focus back on the active page's first field.
    if (HostMode()) {
        if (m_resultShown) {
            accept();
            return;
        }
        if (AskYesNo("No data will be passed back to Pollark without a valid vehicle.  Do you "
                     "want to cancel the lookup?")) {
            reject();
        } else {
            (m_vinMode ? static_cast<QWidget*>(txtVIN) : lstYear)->setFocus();
        }
        return;
    }
    // Closed first: a setting that cannot be written is reported, and the
    // vehicle shown is still handed on.
    done(m_resultShown ? QDialog::Accepted : QDialog::Rejected);
    WriteUseOrigSymbol(chkOrigSym->isChecked());
}

void TfrmOndrik::mnuWebUpdateClick() {
    // Declining leaves the dialog open; agreeing opens kWebUpdateAddress and closes the dialog as
    // rejected.
    if (!AskYesNo("The Ondrik will now shutdown in order to perform the Web Update.  Continue?"))
        return;
    ShellOpen(kWebUpdateAddress, "", "", kShowNormal);
    reject();
}

void TfrmOndrik::mnuAboutClick() {
    // Shows the About box for this window with the host's program folder and version number.
    ShowOndrikAbout(this, m_host.ProgramFolder(), m_host.VersionNumber());
}
