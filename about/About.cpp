#include "About.h"

#include <sys/stat.h>
#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>

#include <csetjmp>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

// libjpeg's header needs FILE and size_t declared first.
#include <jpeglib.h>

#include "DateUtils.h"
#include "FmAboutDetailsU.h"
#include "Helpers.h"
#include "ModalRun.h"
#include "ProductInfo.h"
#include "QtText.h"
#include "ScreenCursor.h"
#include "SlotGuard.h"
#include "TextHelpers.h"
#include "WindowHelpers.h"
#include "platform/Files.h"
#include "platform/Services.h"
#include "platform/Text.h"

namespace {

// Files above 16 MiB are refused before they are read (LoadJpegImage), and byte strings above it
// before decoding (DecodeJpegImage).
constexpr long long kMaxLogoBytes = 16LL << 20;
// Checked against the header's full-size width times height, before any reduction, so a 10000 by
// 8000 picture (80 million pixels) is refused even though it would be shown at 1/8.
constexpr long long kMaxLogoPixels = 64LL << 20;
constexpr long kMaxDecodeMemory = 64L << 20;

// Geometry of the box, in 96-dpi pixels.
constexpr int kBorder = 4;
// The card inside the coloured border; the dialog is fixed at 330 by 386, which is the card plus
// kBorder on each side.
constexpr int kInnerWidth = 322;
constexpr int kInnerHeight = 378;

// ---- JPEG decoding ----------------------------------------------------------

struct TJpegError {
    // Must stay the first member: JpegErrorExit casts libjpeg's err pointer, which points at this
    // manager, back to the whole struct.
    jpeg_error_mgr manager;
    // Set by DecodeJpeg's setjmp; JpegErrorExit jumps back to it, so a libjpeg error makes
    // DecodeJpeg return false instead of ending the process.
    std::jmp_buf jump;
    // Filled by format_message just before the jump; DecodeJpeg copies it into its error text.
    char message[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's default error_exit, which would exit the program: it formats the message into
// the struct and longjmps, never returning into libjpeg.
void JpegErrorExit(j_common_ptr info) {
    auto* error = reinterpret_cast<TJpegError*>(info->err);
    (*info->err->format_message)(info, error->message);
    std::longjmp(error->jump, 1);
}

// Warnings of a slightly damaged file are not worth a line on stderr.
void JpegNoMessage(j_common_ptr) {}

// The decoder's output: packed rows of width times components bytes, top row first.
struct TDecoded {
    int width = 0;
    int height = 0;
    int components = 0;  // 3 RGB or 4 CMYK (Adobe, inverted)
    // True when the file carried an Adobe marker; DecodeJpegImage then uses the CMYK bytes as they
    // stand instead of inverting them.
    bool inverted = false;
    std::vector<unsigned char> pixels;
};

// Only libjpeg's own structures are locals of the function that calls
// setjmp; everything the decoding changes lives in `out`, in the caller's
// frame, so nothing is indeterminate after a longjmp.
// The libjpeg reduction M/8 (M from 8 down to 1) whose output fits the box,
// or 1/8 when none does; full size without a box.
void ChooseScale(jpeg_decompress_struct& info, const QSize& box) {
    info.scale_denom = 8;
    // Tries 8/8, 7/8 ... 1/8 and stops at the first that fits. A 1000 by 400 picture in a 281 by
    // 105 box fails down to 3/8 (375 wide) and stops at 2/8, 250 by 100. When none fits, the loop
    // ends with 1/8 already calculated.
    for (unsigned int m = 8; m >= 1; --m) {
        info.scale_num = m;
        // Recomputes output_width and output_height for the current scale without decoding
        // anything, so each try costs little.
        jpeg_calc_output_dimensions(&info);
        if (!box.isValid() || (static_cast<int>(info.output_width) <= box.width() &&
                               static_cast<int>(info.output_height) <= box.height()))
            return;
    }
}

// Returns false with `error` set on any libjpeg failure or when the picture exceeds
// kMaxLogoPixels; `out` may then be partly filled, and the caller ignores it.
bool DecodeJpeg(const std::string& data, const QSize& box, TDecoded& out, std::string& error) {
    jpeg_decompress_struct info;
    TJpegError jerr;
    // The error manager is in place before jpeg_create_decompress, so a failure while creating
    // already reaches the setjmp below.
    info.err = jpeg_std_error(&jerr.manager);
    jerr.manager.error_exit = JpegErrorExit;
    jerr.manager.output_message = JpegNoMessage;
    // Empty, so that a jump leaves a defined message even if nothing was formatted.
    jerr.message[0] = '\0';
    // Yields 0 on the first pass and non-zero after JpegErrorExit's longjmp; the destroy call
    // there frees what libjpeg had allocated.
    if (setjmp(jerr.jump)) {
        error = jerr.message;
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    // A progressive picture keeps its whole-size coefficients while it is
    // decoded, whatever the reduction: beyond this it is refused.
    info.mem->max_memory_to_use = kMaxDecodeMemory;
    // Reads straight from the caller's string, which must stay alive until the decode ends.
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.data()),
                 static_cast<unsigned long>(data.size()));
    jpeg_read_header(&info, TRUE);
    // CMYK and YCCK files are asked for CMYK output, four bytes per pixel; every other colour
    // space is asked for RGB.
    if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) {
        info.out_color_space = JCS_CMYK;
        out.components = 4;
        out.inverted = info.saw_Adobe_marker;
    } else {
        info.out_color_space = JCS_RGB;
        out.components = 3;
    }
    // Widened to long long so that the product of two large dimensions cannot overflow before the
    // comparison.
    if (static_cast<long long>(info.image_width) * info.image_height > kMaxLogoPixels) {
        error = "picture too large";
        jpeg_destroy_decompress(&info);
        return false;
    }
    ChooseScale(info, box);
    // From here output_width and output_height are final, and output_scanline counts the rows
    // already read.
    jpeg_start_decompress(&info);
    out.width = static_cast<int>(info.output_width);
    out.height = static_cast<int>(info.output_height);
    const size_t stride = static_cast<size_t>(out.width) * out.components;
    // One buffer for the whole output at the reduced size, so a 2/8 decode holds a sixteenth of
    // the full-size pixels.
    out.pixels.resize(stride * out.height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = out.pixels.data() + stride * info.output_scanline;
        // Reads one row per call straight into its place in `out.pixels`.
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

// ---- Geometry helpers -------------------------------------------------------

QLabel* MakeLabel(QWidget* parent, const char* name, int x, int y, int width, int height) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setGeometry(x, y, width, height);
    label->setTextFormat(Qt::PlainText);
    return label;
}

TClickLabel* MakeLink(QWidget* parent, const char* name, int x, int y, int width, int height) {
    auto* label = new TClickLabel(parent);
    label->setObjectName(name);
    label->setGeometry(x, y, width, height);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setUnderline(true);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::blue);
    label->setPalette(palette);
    label->setCursor(Qt::PointingHandCursor);
    return label;
}

// Sizes the label to its text and centres it across its parent's width; a
// text wider than the box breaks into lines.
void CentreToText(QLabel& label) {
    label.setWordWrap(false);
    label.adjustSize();
    ShowLabelWhole(label, true);
}

std::string CurrentYear() {
    return std::to_string(QDate::currentDate().year());
}

// The last-modified date of the file in the short date format; empty when
// the file cannot be found.
std::string FileDateText(const std::string& file) {
    const QFileInfo info(ToQString(file));
    if (!info.exists()) return {};
    const QDate date = info.lastModified().date();
    const std::optional<double> day = EncodeDate(date.year(), date.month(), date.day());
    return day ? FormatDateText(*day, platform::ShortDateFormat()) : std::string();
}

}  // namespace

QImage LoadJpegImage(const std::string& file, std::string* error, const QSize& fitInto) {
    // Sets `error` when the caller gave one and yields a null image, so every failure path reports
    // the same way.
    auto fail = [error](const std::string& why) {
        if (error) *error = why;
        return QImage();
    };
    if (!platform::FileExists(file)) return fail("no such file");
    // Measured before reading: a huge file is never read into memory.
    struct stat info {};
    // When stat fails, the size check is skipped and ReadWholeFile reports the problem.
    if (stat(file.c_str(), &info) == 0 && info.st_size > kMaxLogoBytes)
        return fail("file too large");
    std::string data, readError;
    if (!platform::ReadWholeFile(file, data, &readError)) return fail(readError);
    return DecodeJpegImage(data, error, fitInto);
}

QImage DecodeJpegImage(const std::string& data, std::string* error, const QSize& fitInto) {
    auto fail = [error](const std::string& why) {
        if (error) *error = why;
        return QImage();
    };
    // The same limit again, because bytes given directly never passed LoadJpegImage's check.
    if (static_cast<long long>(data.size()) > kMaxLogoBytes) return fail("file too large");
    TDecoded decoded;
    std::string decodeError;
    if (!DecodeJpeg(data, fitInto, decoded, decodeError)) return fail(decodeError);
    // Format_RGB32 stores one QRgb per pixel, so each scan line is written as an array of QRgb.
    QImage image(decoded.width, decoded.height, QImage::Format_RGB32);
    // A null QImage means Qt could not allocate the pixels.
    if (image.isNull()) return fail("picture too large");
    const size_t stride = static_cast<size_t>(decoded.width) * decoded.components;
    for (int y = 0; y < decoded.height; ++y) {
        const unsigned char* source = decoded.pixels.data() + stride * y;
        auto* target = reinterpret_cast<QRgb*>(image.scanLine(y));
        // `source` advances by components per pixel (3 or 4), matching the packed rows of
        // TDecoded.
        for (int x = 0; x < decoded.width; ++x, source += decoded.components) {
            if (decoded.components == 3) {
                target[x] = qRgb(source[0], source[1], source[2]);
            } else {
                int c = source[0], m = source[1], ye = source[2], k = source[3];
                // Without the Adobe marker the bytes are inverted first, so both kinds reach the
                // product below in the same form.
                if (!decoded.inverted) c = 255 - c, m = 255 - m, ye = 255 - ye, k = 255 - k;
                // Scales each ink by black: c=200 and k=128 give red 200*128/255 = 100 with
                // integer division, and k=0 gives a black pixel.
                target[x] = qRgb(c * k / 255, m * k / 255, ye * k / 255);
            }
        }
    }
    // Success clears any earlier text in `error`.
    if (error) error->clear();
    // Beyond libjpeg's smallest reduction the rest is Qt's.
    if (fitInto.isValid() && (image.width() > fitInto.width() || image.height() > fitInto.height()))
        return image.scaled(fitInto, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

std::string YearsLine(const std::string& design, const std::string& startYear,
                      const std::string& endYear) {
    // The start year goes in first, then the end year goes into that result: the design
    // "#START#-#END#" with years A and B gives "A-B".
    return ReplaceAllText(endYear, "#END#", ReplaceAllText(startYear, "#START#", design));
}

QString FitInstallLocation(const QString& location, const QFontMetrics& metrics, int available) {
    // A location that fits whole is returned unchanged, without "...".
    if (metrics.horizontalAdvance(location) <= available) return location;
    // Dropping one character at a time until "<beginning>..." fits keeps the
    // longest beginning that fits; a binary search finds the same one without
    // measuring a long location once per character.
    auto fits = [&](qsizetype kept) {
        return metrics.horizontalAdvance(location.left(kept) + "...") <= available;
    };
    // Even "<one character>..." too wide: four characters or fewer are left.
    if (!fits(1)) return QString();
    // `good` is a length known to fit with "...", and `bad` one known not to; the whole length
    // never fits with the dots, because the bare text already did not. For 10 characters it starts
    // at 1 and 11, tries 6 first, and stops when the two are adjacent.
    qsizetype good = 1, bad = location.size() + 1;
    while (bad - good > 1) {
        const qsizetype middle = good + (bad - good) / 2;
        (fits(middle) ? good : bad) = middle;
    }
    // `good` is now the longest beginning that fits together with the dots.
    return location.left(good) + "...";
}

void TClickLabel::mouseReleaseEvent(QMouseEvent* event) {
    // The base handler runs first; Clicked fires only on a left-button release inside the label,
    // so pressing and then dragging off cancels the click.
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit Clicked();
}

// Fields not listed here start empty; phone and fax come from the maker constants and the end year
// from today's date.
TAboutBoxProperties::TAboutBoxProperties()
    : ProductTitle("Pollark Insurance Rating Software"),
      Phone(kMakerPhone),
      EndYear(CurrentYear()),
      Fax(kMakerFax),
      StartYear("1997") {}

// Keeps only a reference to `properties`, so they must outlive the box; CreateControls has to run
// before FormCreate, which writes into the widgets it creates.
TAboutBox::TAboutBox(QWidget* owner, const TAboutBoxProperties& properties, std::string programFile)
    : QDialog(owner), m_properties(properties), m_programFile(std::move(programFile)) {
    CreateControls();
    FormCreate();
}

void TAboutBox::CreateControls() {
    setObjectName("AboutBox");
    setWindowTitle("About");
    // Fixed size: the border is the strip of dialog background left showing around the card,
    // kBorder wide on each side.
    setFixedSize(kInnerWidth + 2 * kBorder, kInnerHeight + 2 * kBorder);
    // Removes the help button from the title bar.
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setFont(LayoutFont(8));
    // The coloured border is the dialog's own background around a white card.
    setAutoFillBackground(true);
    QPalette border = palette();
    border.setColor(QPalette::Window, QColor(0, 51, 153));
    setPalette(border);

    auto* card = new QFrame(this);
    card->setObjectName("pnlCard");
    card->setGeometry(kBorder, kBorder, kInnerWidth, kInnerHeight);
    card->setAutoFillBackground(true);
    QPalette white = card->palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    card->setPalette(white);

    // Centred on the card: (322 - 281) / 2 = 20 pixels from its left.
    imgLogo = MakeLabel(card, "imgLogo", (kInnerWidth - 281) / 2, 6, 281, 105);
    imgLogo->setAlignment(Qt::AlignCenter);

    // Full card width with centred text, like the lines below it.
    lblTitle = MakeLabel(card, "lblTitle", 0, 116, kInnerWidth, 18);
    QFont bold = lblTitle->font();
    bold.setBold(true);
    lblTitle->setFont(bold);
    lblTitle->setAlignment(Qt::AlignHCenter);
    lblYears = MakeLabel(card, "lblYears", 0, 136, kInnerWidth, 16);
    lblYears->setAlignment(Qt::AlignHCenter);
    lblPhone = MakeLabel(card, "lblPhone", 0, 154, kInnerWidth, 16);
    lblPhone->setAlignment(Qt::AlignHCenter);
    lblFax = MakeLabel(card, "lblFax", 0, 170, kInnerWidth, 16);
    lblFax->setAlignment(Qt::AlignHCenter);
    lblWebSite = MakeLink(card, "lblWebSite", 0, 188, kInnerWidth, 16);
    lblWebSite->setText(ToQString(kMakerWebAddress));
    // Shrinks the link to its text, so only the text, not the whole card width, takes clicks and
    // shows the hand cursor.
    CentreToText(*lblWebSite);
    lblEmail = MakeLink(card, "lblEmail", 0, 204, kInnerWidth, 16);
    lblEmail->setText(ToQString(kMakerEmail));
    CentreToText(*lblEmail);

    auto* frame = new QFrame(card);
    frame->setObjectName("frmInfo");
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Sunken);
    frame->setGeometry(8, 224, kInnerWidth - 16, 96);
    stkPanels = new QStackedWidget(frame);
    stkPanels->setObjectName("stkPanels");
    // Inset 2 pixels on each side inside the sunken frame: 302 by 92.
    stkPanels->setGeometry(2, 2, frame->width() - 4, frame->height() - 4);

    pnlProduct = new QWidget(stkPanels);
    pnlProduct->setObjectName("pnlProduct");
    MakeLabel(pnlProduct, "lblVersionCaption", 6, 8, 124, 16)->setText("Version:");
    lblVersion = MakeLabel(pnlProduct, "lblVersion", 132, 8, 164, 16);
    MakeLabel(pnlProduct, "lblCompileDateCaption", 6, 30, 124, 16)->setText("Version Build Date:");
    lblCompileDate = MakeLabel(pnlProduct, "lblCompileDate", 132, 30, 120, 16);
    MakeLabel(pnlProduct, "lblInstallCaption", 6, 52, 124, 16)->setText("Install Location:");
    // Fitting gives the label 20 pixels beyond its design width.
    lblInstall = MakeLink(pnlProduct, "lblInstall", 132, 52, 140, 16);
    // Sits beside the build date and opens the version details window.
    BtnShowDetails = new QPushButton("?", pnlProduct);
    BtnShowDetails->setObjectName("BtnShowDetails");
    BtnShowDetails->setGeometry(266, 28, 20, 20);
    BtnShowDetails->setToolTip("View Version Details");
    // Reached by Tab only, so a mouse click on it does not move the focus.
    BtnShowDetails->setFocusPolicy(Qt::TabFocus);
    stkPanels->addWidget(pnlProduct);

    pnlNotice = new QWidget(stkPanels);
    pnlNotice->setObjectName("pnlNotice");
    memNotice = new QPlainTextEdit(pnlNotice);
    memNotice->setObjectName("memNotice");
    memNotice->setReadOnly(true);
    // The notice wraps to the panel width and scrolls only vertically.
    memNotice->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memNotice->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memNotice->setGeometry(0, 0, stkPanels->width(), stkPanels->height());
    stkPanels->addWidget(pnlNotice);
    // The product panel shows first, which matches m_showNotice starting false;
    // lblShowCopyrightClick relies on the two agreeing.
    stkPanels->setCurrentWidget(pnlProduct);

    lblShowCopyright = MakeLink(card, "lblShowCopyright", 0, 326, kInnerWidth, 16);
    lblShowCopyright->setText("Click to see Third Party Copyright Information");
    CentreToText(*lblShowCopyright);

    btnPasteInstallLocation = new QPushButton("Install Loc to Clipboard", card);
    btnPasteInstallLocation->setObjectName("btnPasteInstallLocation");
    btnPasteInstallLocation->setToolTip("Paste Installation Location to Windows Clipboard");
    btnPasteInstallLocation->setGeometry(8, 346, 150, 25);
    OKButton = new QPushButton("OK", card);
    OKButton->setObjectName("OKButton");
    OKButton->setGeometry(kInnerWidth - 88, 346, 80, 25);
    // Default button of the dialog.
    OKButton->setDefault(true);

    connect(lblWebSite, &TClickLabel::Clicked, this, GuardedSlot([this] { lblWebSiteClick(); }));
    connect(lblEmail, &TClickLabel::Clicked, this, GuardedSlot([this] { lblEmailClick(); }));
    connect(lblInstall, &TClickLabel::Clicked, this, GuardedSlot([this] { lblInstallClick(); }));
    connect(lblShowCopyright, &TClickLabel::Clicked, this,
            GuardedSlot([this] { lblShowCopyrightClick(); }));
    connect(btnPasteInstallLocation, &QPushButton::clicked, this,
            GuardedSlot([this] { btnPasteInstallLocationClick(); }));
    connect(BtnShowDetails, &QPushButton::clicked, this,
            GuardedSlot([this] { BtnShowDetailsClick(); }));
    connect(OKButton, &QPushButton::clicked, this, GuardedSlot([this] { OKButtonClick(); }));
    EnterPressesFocusedButton(*this);
}

void TAboutBox::FormCreate() {
    const TAboutBoxProperties& p = m_properties;
    lblTitle->setText(ToQString(p.ProductTitle));

    std::string version = p.Version;
    // The build is added only when it has a non-blank character: version "2.1" with build "7"
    // shows "2.1  Build: 7".
    if (!platform::TrimBlanks(p.Build).empty()) version += "  Build: " + p.Build;
    lblVersion->setText(ToQString(version));
    // Empty when the program file is not found.
    lblCompileDate->setText(ToQString(FileDateText(m_programFile)));

    const QString location = ToQString(p.InstallLocation);
    const QFontMetrics metrics(lblInstall->font());
    // Fitted to the design width plus 20, so in the 140-pixel label a location up to 160 pixels
    // wide shows whole.
    lblInstall->setText(FitInstallLocation(location, metrics, lblInstall->width() + 20));
    // Sized as the label measures its text, so that no pixel of it is cut.
    lblInstall->resize(lblInstall->sizeHint().width(), lblInstall->height());
    // The tooltip always holds the whole location, even when the label shows it cut with "...".
    lblInstall->setToolTip(location);

    lblPhone->setText(ToQString("Phone: " + p.Phone));
    lblFax->setText(ToQString("Fax: " + p.Fax));
    // kYearsLine is the design text whose #START# and #END# receive the property years.
    lblYears->setText(ToQString(YearsLine(kYearsLine, p.StartYear, p.EndYear)));
    // Lines of the notice end in CR LF; the text box breaks at LF alone.
    memNotice->setPlainText(ToQString(ReplaceAllText("\n", "\r\n", p.NoticeText)));

    // A missing or undecodable logo leaves the logo label empty; no error is shown, since
    // LoadJpegImage gets no error string.
    if (platform::FileExists(p.LogoFile)) {
        // Decoded to fit the label's 281 by 105, aspect kept.
        const QImage logo = LoadJpegImage(p.LogoFile, nullptr, imgLogo->size());
        if (!logo.isNull()) imgLogo->setPixmap(QPixmap::fromImage(logo));
    }
    // Centred only after every size is final.
    CenterOnScreen(*this);
}

bool TAboutBox::NoticeInFront() const {
    // Reads the stack itself, while ShowNotice reports the flag; every toggle keeps the two in
    // step.
    return stkPanels->currentWidget() == pnlNotice;
}

void TAboutBox::lblWebSiteClick() {
    // Opens the text the link shows, so changing the label's text changes the target.
    ShellOpen(FromQString(lblWebSite->text()), "", "", 5);
}

void TAboutBox::lblEmailClick() {
    // Prefixes the shown address with the mail scheme so that the shell opens a new message.
    ShellOpen("MailTo:" + FromQString(lblEmail->text()), "", "", 5);
}

void TAboutBox::lblInstallClick() {
    // Opens the stored location, not the label's text, which may be cut short with "...".
    ShellOpen(m_properties.InstallLocation, "", "", 1);
}

void TAboutBox::btnPasteInstallLocationClick() {
    // The full stored location, for the same reason as the link above.
    platform::SetClipboardText(m_properties.InstallLocation);
}

void TAboutBox::BtnShowDetailsClick() {
    std::unique_ptr<TFmAboutDetails> details;
    {
        // The hourglass shows only while the details window is built; its scope ends before the
        // modal run starts.
        TScreenCursor hourglass(platform::crHourGlass);
        details = std::make_unique<TFmAboutDetails>(nullptr, m_properties,
                                                    platform::ExtractFilePath(m_programFile));
    }
    ExecModal(*details, "Version Details");
}

void TAboutBox::lblShowCopyrightClick() {
    // Each click flips both the panel and the link text; CentreToText then re-centres the link for
    // its new length.
    m_showNotice = !m_showNotice;
    stkPanels->setCurrentWidget(m_showNotice ? pnlNotice : pnlProduct);
    lblShowCopyright->setText(m_showNotice
                                  ? "Click to show Product Information"
                                  : "Click to show Third Party Copyright/Royalty Information");
    CentreToText(*lblShowCopyright);
}

void TAboutBox::OKButtonClick() {
    done(QDialog::Accepted);
}

TAboutBoxProperties OndrikAboutProperties(const std::string& programFolder,
                                          const std::string& version) {
    TAboutBoxProperties properties;
    properties.ProductTitle = "Pollark Ondrik";
    properties.LogoFile = programFolder + "OndrikLogo.jpg";
    properties.Version = version;
    // The folder is also joined directly to the logo's file name, so it needs its trailing
    // separator.
    properties.InstallLocation = programFolder;
    properties.UserName = "Pollark User";
    properties.NoticeText = kDataNotice;
    return properties;
}

void ShowOndrikAbout(QWidget* owner, const std::string& programFolder, const std::string& version) {
    // Everything inside is guarded, both building the box and the modal run; `properties` lives in
    // this frame until ExecModal returns, as the box's reference requires.
    Guarded([&] {
        const TAboutBoxProperties properties = OndrikAboutProperties(programFolder, version);
        TAboutBox box(owner, properties);
        ExecModal(box, "About " + properties.ProductTitle);
    });
}
