/*
 * The dialog builds its controls by hand, fills a read-only fixed-pitch text box with the details
 * text of the program folder, and widens itself to fit the version-file lines. Its buttons copy
 * that text to the clipboard, or write it to VersionMessage.txt in the install location and hand
 * the file to the e-mail plug-in. A right press on the text with Shift, Ctrl and Alt held swaps
 * the text for a clean-up panel: a sorted list of version files with their build dates, where the
 * Cleanup button clears the selected file's date and cuts it from its line. m_lines and
 * m_versionFiles, filled once at creation, feed all three paths.
 */
#include "FmAboutDetailsU.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>

#include "About.h"
#include "Exception.h"
#include "FilesOperationsU.h"
#include "Helpers.h"
#include "PKMaint_PrefsU.h"
#include "QtText.h"
#include "ScreenCursor.h"
#include "SlotGuard.h"
#include "TextHelpers.h"
#include "WindowHelpers.h"
#include "platform/Files.h"
#include "platform/Services.h"
#include "platform/TextCodec.h"
#include "qelSendEmailPortal.h"

namespace {

constexpr int kClientWidth = 404;
constexpr int kClientHeight = 283;
constexpr int kButtonWidth = 116;

// Buttons sit in one column 6 pixels from the right edge, 25 pixels tall; x is 404 - 116 - 6 =
// 282.
QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, int y) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setGeometry(kClientWidth - kButtonWidth - 6, y, kButtonWidth, 25);
    return button;
}

}  // namespace

// Orders the list as FindVersionFiles does: letters compared without case, exact comparison only
// on a tie. For example, "A.ver" and "a.ver" fold equal, and "A.ver" then sorts first because 'A'
// precedes 'a'.
bool TCleanupItem::operator<(const QListWidgetItem& other) const {
    const int folded = text().compare(other.text(), Qt::CaseInsensitive);
    return folded != 0 ? folded < 0 : text() < other.text();
}

TFmAboutDetails::TFmAboutDetails(QWidget* owner, const TAboutBoxProperties& properties,
                                 std::string programFolder)
    : QDialog(owner), m_properties(properties), m_programFolder(std::move(programFolder)) {
    // Controls must exist first, because FormCreate writes into MemoDetails and measures the
    // dialog's font.
    CreateControls();
    FormCreate();
}

TFmAboutDetails::~TFmAboutDetails() {
    // Empties the clean-up list, which deletes its items together with the path objects they own.
    FormClose();
}

void TFmAboutDetails::CreateControls() {
    setObjectName("FmAboutDetails");
    setWindowTitle("Version Details");
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    resize(kClientWidth, kClientHeight);
    setFont(LayoutFont(8));
    setAutoFillBackground(true);
    // The window takes the tooltip colours for its background and text.
    QPalette tip = palette();
    tip.setColor(QPalette::Window, tip.color(QPalette::ToolTipBase));
    tip.setColor(QPalette::WindowText, tip.color(QPalette::ToolTipText));
    setPalette(tip);

    // The text box and the clean-up panel share this rectangle, 270 by 271 pixels, and only one of
    // them is shown at a time.
    const QRect textArea(6, 6, kClientWidth - kButtonWidth - 18, kClientHeight - 12);
    MemoDetails = new QPlainTextEdit(this);
    MemoDetails->setObjectName("MemoDetails");
    MemoDetails->setGeometry(textArea);
    MemoDetails->setReadOnly(true);
    MemoDetails->setLineWrapMode(QPlainTextEdit::NoWrap);
    MemoDetails->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A right press is the clean-up gesture, not a menu.
    MemoDetails->setContextMenuPolicy(Qt::NoContextMenu);
    QFont fixed("Courier");
    fixed.setStyleHint(QFont::TypeWriter);
    fixed.setFixedPitch(true);
    fixed.setPixelSize(11);
    MemoDetails->setFont(fixed);
    // Mouse presses go to the viewport, not to the text edit itself, so the filter has to watch
    // the viewport to see the clean-up gesture.
    MemoDetails->viewport()->installEventFilter(this);

    PnlCleanupVersionFile = new QWidget(this);
    PnlCleanupVersionFile->setObjectName("PnlCleanupVersionFile");
    PnlCleanupVersionFile->setGeometry(textArea);
    lblCleanupTitle = new QLabel("Cleanup Version files", PnlCleanupVersionFile);
    lblCleanupTitle->setObjectName("lblCleanupTitle");
    QFont title("Arial");
    title.setStyleHint(QFont::SansSerif);
    title.setBold(true);
    lblCleanupTitle->setFont(title);
    lblCleanupTitle->setGeometry(4, 2, textArea.width() - 8, 18);
    LbxCleanupVersions_Show = new QListWidget(PnlCleanupVersionFile);
    LbxCleanupVersions_Show->setObjectName("LbxCleanupVersions_Show");
    // With sorting on, items are placed by TCleanupItem::operator<.
    LbxCleanupVersions_Show->setSortingEnabled(true);
    LbxCleanupVersions_Show->setFont(fixed);
    LbxCleanupVersions_Show->setGeometry(4, 22, textArea.width() - 8, textArea.height() - 62);
    lblCleanupHint = new QLabel("Select Version file and click \"Cleanup Version File\" button ",
                                PnlCleanupVersionFile);
    lblCleanupHint->setObjectName("lblCleanupHint");
    lblCleanupHint->setTextFormat(Qt::PlainText);
    lblCleanupHint->setWordWrap(true);
    lblCleanupHint->setGeometry(4, textArea.height() - 38, textArea.width() - 8, 36);
    SetAnchors(*lblCleanupTitle, akLeft | akTop | akRight);
    SetAnchors(*LbxCleanupVersions_Show, akLeft | akTop | akRight | akBottom);
    SetAnchors(*lblCleanupHint, akLeft | akRight | akBottom);
    PnlCleanupVersionFile->hide();

    btnPasteClipboard = MakeButton(this, "btnPasteClipboard", "Copy to Clipboard", 6);
    btnPasteClipboard->setToolTip("Paste to Windows Clipboard");
    BtnEmail = MakeButton(this, "BtnEmail", "Email to QEL", 38);
    btnClose = MakeButton(this, "btnClose", "&Close", 70);
    btnClose->setDefault(true);
    // BtnCleanup takes the same spot as btnPasteClipboard; clean-up mode hides the copy button and
    // shows this one.
    BtnCleanup = MakeButton(this, "BtnCleanup", "Cleanup Version File", 6);
    BtnCleanup->hide();

    SetAnchors(*MemoDetails, akLeft | akTop | akRight | akBottom);
    SetAnchors(*PnlCleanupVersionFile, akLeft | akTop | akRight | akBottom);
    for (QPushButton* button : {btnPasteClipboard, BtnEmail, btnClose, BtnCleanup})
        SetAnchors(*button, akTop | akRight);

    connect(btnPasteClipboard, &QPushButton::clicked, this,
            GuardedSlot([this] { btnPasteClipboardClick(); }));
    connect(BtnEmail, &QPushButton::clicked, this, GuardedSlot([this] { BtnEmailClick(); }));
    connect(btnClose, &QPushButton::clicked, this, GuardedSlot([this] { BtnCloseClick(); }));
    connect(BtnCleanup, &QPushButton::clicked, this, GuardedSlot([this] { BtnCleanupClick(); }));
    EnterPressesFocusedButton(*this);
}

void TFmAboutDetails::FormCreate() {
    TDetailsText details = BuildDetailsText(m_programFolder);
    m_lines = std::move(details.Lines);
    m_versionFiles = std::move(details.VersionFiles);
    QStringList text;
    for (const std::string& line : m_lines) text << ToQString(line);
    MemoDetails->setPlainText(text.join('\n'));

    // Wide enough for the longest version-file line, measured as the window
    // shows text.
    const QFontMetrics metrics(font());
    int wanted = 0;
    for (const std::string& line : details.VersionLines)
        wanted = std::max(wanted, metrics.horizontalAdvance(ToQString(line)) + 40);
    if (width() < wanted) resize(wanted, height());
}

std::string TFmAboutDetails::FolderWithSeparator() const {
    // Built from the install location, not m_programFolder; the e-mail message file is written
    // here.
    std::string folder = m_properties.InstallLocation;
    AddTrailingBackslash(folder);
    return folder;
}

void TFmAboutDetails::btnPasteClipboardClick() {
    platform::SetClipboardText("");
    std::string text;
    // Each line ends in a lone CR, not CR LF: lines "a" and "b" become "a\rb\r".
    for (const std::string& line : m_lines) text += line + '\r';
    platform::SetClipboardText(text);
}

void TFmAboutDetails::BtnEmailClick() {
    std::string recipient, subject, messageFile;
    {
        // The hourglass lasts only while this block runs, so it is gone before the plug-in's send
        // starts.
        TScreenCursor hourglass(platform::crHourGlass);
        subject = m_properties.UserName + ": Pollark Version Info";
        messageFile = FolderWithSeparator() + "VersionMessage.txt";
        std::string contents;
        // The message file uses CR LF line ends and holds the same lines as the text box.
        for (const std::string& line : m_lines) contents += line + "\r\n";
        std::string error;
        if (!platform::WriteFileAtomic(messageFile, contents, &error))
            throw EFmAboutDetails(
                FormatText("Unable to write %s: %s", messageFile.c_str(), error.c_str()));
        const std::string& maintenance = m_properties.MaintenanceFolder;
        // The recipient stays empty unless a maintenance folder is set and exists on disk.
        if (!maintenance.empty() && platform::DirectoryExists(maintenance))
            recipient = TPKMaint_Prefs(maintenance).EmailAddress();
    }
    QWidget* window = QApplication::activeWindow();
    // Passes the active window's native id, or 0 when no window is active. If the plug-in file is
    // missing, SendVersionEmail raises.
    SendVersionEmail(recipient, "", subject, messageFile, 0, 0, m_programFolder,
                     window ? static_cast<uintptr_t>(window->winId()) : 0);
}

void TFmAboutDetails::MemoDetailsMouseDown(Qt::MouseButton button,
                                           Qt::KeyboardModifiers modifiers) {
    const Qt::KeyboardModifiers all = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;
    // All three of Shift, Ctrl and Alt must be held down. Other modifiers held along with them do
    // not matter, and Shift with Ctrl alone does nothing.
    if (button == Qt::RightButton && (modifiers & all) == all) EnterCleanupMode();
}

void TFmAboutDetails::EnterCleanupMode() {
    size_t width = 0;
    // The width is measured over every version file found at creation, including ones skipped
    // below: names "a.ver" and "Long.ver" give a width of 9.
    for (const std::string& relative : m_versionFiles)
        width = std::max(
            width, (" " + platform::FileNameText(platform::ExtractFileName(relative))).size());
    LbxCleanupVersions_Show->clear();  // the items own their path objects
    const std::string folder = EnsureEndsWith(m_programFolder, platform::PathDelim);
    for (const std::string& relative : m_versionFiles) {
        const std::string path = folder + relative;
        // Files removed since the details were built get no line.
        if (!platform::FileExists(path)) continue;
        std::string stored;
        try {
            // If reading fails, stored stays empty, so the line ends at " - " with no date after
            // it.
            stored = ReadVersionFile(path).BuildDate;
        } catch (const Exception&) {
            // Listed all the same: clearing it then says why it cannot be read.
        }
        const std::string line =
            CleanupLine(platform::FileNameText(platform::ExtractFileName(path)), width, stored);
        LbxCleanupVersions_Show->addItem(
            new TCleanupItem(ToQString(line), std::make_unique<TPathObj>(path)));
    }
    PnlCleanupVersionFile->show();
    BtnCleanup->show();
    MemoDetails->hide();
    btnPasteClipboard->hide();
    BtnEmail->hide();
    // The gesture can be made again; each time, the list is rebuilt from the files as they are
    // now.
    m_cleanupMode = true;
}

void TFmAboutDetails::BtnCleanupClick() {
    auto* item = dynamic_cast<TCleanupItem*>(LbxCleanupVersions_Show->currentItem());
    // A current item can exist without being selected, and that case counts as no choice.
    if (!item || !item->isSelected()) {
        ShowInfoMessage("Please select file you want to cleanup");
        return;
    }
    const std::string path = item->PathObj().Path;
    const std::string name = platform::FileNameText(platform::ExtractFileName(path));
    if (!AskYesNo("Are you sure you want to cleanup " + name + " file?")) return;
    // Only a version file is touched; a file that cannot be written raises,
    // and its entry keeps its date.
    if (platform::FileExists(path) && !CleanupVersionFile(path)) {
        ShowInfoMessage(name + " is not a version file: it was left unchanged");
        return;
    }
    // Cuts after the hyphen of the last " - ", so the date goes and the separator's hyphen stays.
    // This also happens when the file has disappeared in the meantime.
    item->setText(ToQString(CutAfterDateSeparator(FromQString(item->text()))));
}

void TFmAboutDetails::BtnCloseClick() {
    done(QDialog::Accepted);
}

void TFmAboutDetails::FormClose() {
    // Runs from both done and the destructor; clearing a list that is already empty changes
    // nothing.
    if (LbxCleanupVersions_Show) LbxCleanupVersions_Show->clear();
}

void TFmAboutDetails::done(int result) {
    // The list is cleared before the dialog closes, whichever button or key caused the close.
    FormClose();
    QDialog::done(result);
}

bool TFmAboutDetails::eventFilter(QObject* watched, QEvent* event) {
    if (watched == MemoDetails->viewport() && event->type() == QEvent::MouseButtonPress) {
        const auto* press = static_cast<QMouseEvent*>(event);
        Guarded([&] { MemoDetailsMouseDown(press->button(), press->modifiers()); });
    }
    // Returning the base result lets the press still reach the text box.
    return QDialog::eventFilter(watched, event);
}

void TFmAboutDetails::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The dialog is centred only on its first show; later shows keep the position the user left.
    if (m_centred) return;
    m_centred = true;
    // It centres over the parent's top-level window, or over the active window when there is no
    // parent; failing both, or when that window is the dialog itself, it centres on the screen.
    const QWidget* over = parentWidget() ? parentWidget()->window() : QApplication::activeWindow();
    if (over && over != this) {
        const QRect frame = over->frameGeometry();
        move(frame.center() - rect().center());
    } else {
        CenterOnScreen(*this);
    }
}
