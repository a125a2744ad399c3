/*
 * Lays out and adjusts the program's windows. Anchoring stores each control's anchor bits and edge
 * distances as dynamic properties on the control. One TAnchorKeeper per parent, found again by its
 * object name, re-places those controls after each resize. FitToControls sizes a window from its
 * visible controls and then applies the anchors at once. A single TEnterPresser per window,
 * installed on its buttons, makes Enter press the focused button.
 */
#include "WindowHelpers.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QWidget>

namespace {

// Anchor bits live on the control itself; a control without the property reads as left and top.
const char* const kAnchorsProperty = "ondrikAnchors";
// Distances to the parent's right and bottom edges, as recorded.
const char* const kMarginsProperty = "ondrikAnchorMargins";

// The object name by which SetAnchors finds a parent's existing keeper, so each parent gets only
// one.
const char* const kKeeperName = "ondrikAnchorKeeper";

// Repositions the anchored children of one parent after each resize.
class TAnchorKeeper : public QObject {
public:
    explicit TAnchorKeeper(QWidget* parent) : QObject(parent) { setObjectName(kKeeperName); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // Returns false, so the resize still reaches the parent.
        if (event->type() == QEvent::Resize) Apply(static_cast<QWidget*>(watched));
        return false;
    }

    static void Apply(QWidget* parent) {
        for (QObject* object : parent->children()) {
            auto* control = qobject_cast<QWidget*>(object);
            if (!control || control->isWindow()) continue;
            const int anchors = Anchors(*control);
            // Controls anchored only left and top stay where they are.
            if ((anchors & (akRight | akBottom)) == 0) continue;
            const QRect margins = control->property(kMarginsProperty).toRect();
            QRect g = control->geometry();
            // For example, with a parent 400 wide and a recorded right margin of 10, right is 390;
            // because a QRect's right() is its last pixel, the control ends at 389, 10 pixels from
            // the edge.
            const int right = parent->width() - margins.width();
            const int bottom = parent->height() - margins.height();
            if (anchors & akRight) {
                if (anchors & akLeft)
                    g.setRight(right - 1);
                else
                    g.moveRight(right - 1);
            }
            if (anchors & akBottom) {
                if (anchors & akTop)
                    g.setBottom(bottom - 1);
                else
                    g.moveBottom(bottom - 1);
            }
            control->setGeometry(g);
        }
    }
};

const char* const kEnterKeeperName = "ondrikEnterPressesButton";

// Presses a focused button on Enter; without auto-default a push button
// leaves Enter to the window (its default button, or nothing).
class TEnterPresser : public QObject {
public:
    explicit TEnterPresser(QWidget* window) : QObject(window) { setObjectName(kEnterKeeperName); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
        // Any modifier other than the keypad one leaves the key alone, so Shift+Enter and the like
        // still go to the window.
        if (key->modifiers() & ~Qt::KeypadModifier) return false;
        auto* button = qobject_cast<QPushButton*>(watched);
        if (!button || !button->hasFocus() || !button->isEnabled()) return false;
        button->click();
        // The key is consumed, so the dialog's default button does not take it as well.
        return true;
    }
};

// Does nothing without a parent; only the QRect's width and height carry data. For a parent 400 by
// 300 and a control at x 300 with width 80, the right margin is 20.
void Record(QWidget& control) {
    QWidget* parent = control.parentWidget();
    if (!parent) return;
    const QRect g = control.geometry();
    // width: distance from the right edge; height: from the bottom edge.
    control.setProperty(kMarginsProperty, QRect(0, 0, parent->width() - (g.x() + g.width()),
                                                parent->height() - (g.y() + g.height())));
}

}  // namespace

QFont LayoutFont(int pointSize, const QString& family) {
    QFont font;
    if (QFontDatabase::hasFamily(family)) {
        font = QFont(family);
    } else {
        font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        font.setStyleHint(QFont::SansSerif);
    }
    font.setPointSize(pointSize);
    return font;
}

void SetAnchors(QWidget& control, int anchors) {
    QWidget* parent = control.parentWidget();
    // The anchors are stored even without a parent; the margins and the keeper come only with one.
    control.setProperty(kAnchorsProperty, anchors);
    if (!parent) return;
    Record(control);
    // By name: without its own meta-object the keeper's type cannot be told
    // from any other child's.
    if (!parent->findChild<QObject*>(kKeeperName, Qt::FindDirectChildrenOnly)) {
        parent->installEventFilter(new TAnchorKeeper(parent));
    }
}

void EnterPressesFocusedButton(QWidget& window) {
    QObject* presser = window.findChild<QObject*>(kEnterKeeperName, Qt::FindDirectChildrenOnly);
    // A window keeps a single presser; calling again installs it on the buttons present at that
    // time.
    if (!presser) presser = new TEnterPresser(&window);
    for (QPushButton* button : window.findChildren<QPushButton*>()) {
        // Buttons inside another window nested in this one are left to that window.
        if (button->window() == &window) button->installEventFilter(presser);
    }
}

void WidenDropDownToEntries(QComboBox& box) {
    QAbstractItemView* list = box.view();
    int widest = 0;
    for (int i = 0; i < box.count(); ++i)
        widest = std::max(widest, list->sizeHintForIndex(box.model()->index(i, 0)).width());
    // The list's frame and its scroll bar, which a long list shows.
    const int wanted = widest + 2 * list->frameWidth() +
                       list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list) + 4;
    // The list is never narrower than the box itself.
    list->setMinimumWidth(std::max(box.width(), wanted));
}

void ShowLabelWhole(QLabel& label, bool centred) {
    if (label.wordWrap()) return;  // shown whole already
    const QWidget* parent = label.parentWidget();
    const int wanted = label.sizeHint().width();
    // Room runs to 3 pixels short of the parent's right edge, measured from the label's left or,
    // when centred, from 3 pixels in; a label at x 100 in a parent 300 wide has room 197.
    const int room = parent ? parent->width() - 3 - (centred ? 3 : label.x()) : wanted;
    if (centred || wanted > label.width()) {
        // A label that fits, or one with no room at all, only grows; a label that is not centred
        // never shrinks.
        if (wanted <= room || room <= 0) {
            label.resize(centred ? wanted : std::max(wanted, label.width()), label.height());
        } else {
            // Text 250 wide in room 197 makes the label 197 wide and as tall as its wrapped lines
            // need.
            label.setWordWrap(true);
            label.resize(room, std::max(label.height(), label.heightForWidth(room)));
        }
    }
    if (centred && parent) label.move((parent->width() - label.width()) / 2, label.y());
}

int Anchors(const QWidget& control) {
    const QVariant value = control.property(kAnchorsProperty);
    return value.isValid() ? value.toInt() : (akLeft | akTop);
}

void CenterOnScreen(QWidget& window) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->geometry();
    window.move(area.x() + (area.width() - window.width()) / 2,
                area.y() + (area.height() - window.height()) / 2);
}

void FitToControls(QWidget& window) {
    int bottom = 0;
    int right = 0;
    QList<QWidget*> suspended;
    for (QWidget* control : window.findChildren<QWidget*>()) {
        if (control->isWindow() || control->isHidden()) continue;
        // Only controls that are shown as far as their parents go.
        bool shown = true;
        // A hidden ancestor below the window hides the control too, even though isHidden() is
        // false for the control itself.
        for (QWidget* p = control->parentWidget(); p && p != &window; p = p->parentWidget()) {
            if (p->isHidden()) {
                shown = false;
                break;
            }
        }
        if (!shown) continue;
        const QRect g = control->geometry();
        bottom = std::max(bottom, g.y() + g.height());
        right = std::max(right, g.x() + g.width());
        // Right-anchored direct children give up akRight during the resize, so Apply does not move
        // the very controls that set the width.
        if (control->parentWidget() == &window && (Anchors(*control) & akRight)) {
            control->setProperty(kAnchorsProperty, Anchors(*control) & ~akRight);
            suspended.append(control);
        }
    }
    // The widget's own size is its client area here: the frame is the
    // window manager's.
    window.resize(right + 3, bottom + 3);
    // A window not shown yet gets its resize event only when shown; the
    // anchors follow now, as they would on screen.
    TAnchorKeeper::Apply(&window);
    for (QWidget* control : suspended) {
        control->setProperty(kAnchorsProperty, Anchors(*control) | akRight);
        // Recording again measures their margins from the new size, so later resizes keep them in
        // place.
        Record(*control);
    }
}
