// Whether a window shows its texts whole: for the window tests (Qt Widgets).
#pragma once

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QWidget>
#include <algorithm>
#include <string>
#include <vector>

namespace window_test {

// The texts of the window's shown controls that their control cuts, one line
// each naming the control: a label narrower than its text or reaching past
// its parent's edges, a button or check box narrower than its text, a
// drop-down list narrower than its longest entry, a caption cell (a grid's
// first column, regular weight) narrower than its text drawn `cellIndent`
// pixels from the cell's left edge.
inline std::vector<std::string> CutTexts(const QWidget& window, int cellIndent = 6) {
    std::vector<std::string> cut;
    auto report = [&cut](const QWidget& control, const QString& text) {
        cut.push_back((control.objectName().isEmpty() ? control.metaObject()->className()
                                                      : control.objectName())
                          .toStdString() +
                      ": " + text.toStdString());
    };
    for (const QWidget* control : window.findChildren<QWidget*>()) {
        if (!control->isVisibleTo(&window)) continue;
        if (const auto* label = qobject_cast<const QLabel*>(control)) {
            if (label->text().isEmpty()) continue;
            const QWidget* parent = label->parentWidget();
            const bool inside = label->x() >= 0 && label->geometry().right() < parent->width();
            const bool wide = label->wordWrap()
                                  ? label->heightForWidth(label->width()) <= label->height()
                                  : label->sizeHint().width() <= label->width();
            if (!inside || !wide) report(*label, label->text());
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(control)) {
            QString text = button->text();
            text.replace("&&", "\x01").remove('&').replace("\x01", "&");
            const int textWidth = button->fontMetrics().horizontalAdvance(text);
            const int room = qobject_cast<const QCheckBox*>(button)
                                 ? button->width() - (button->sizeHint().width() - textWidth)
                                 : button->width() - 6;  // the frame and a little air
            if (textWidth > room) report(*button, button->text());
        } else if (const auto* box = qobject_cast<const QComboBox*>(control)) {
            const QAbstractItemView* list = box->view();
            for (int i = 0; i < box->count(); ++i) {
                const int wanted = list->sizeHintForIndex(box->model()->index(i, 0)).width();
                if (wanted > std::max(box->width(), list->minimumWidth()) - 2 * list->frameWidth())
                    report(*box, box->itemText(i));
            }
        } else if (const auto* grid = qobject_cast<const QTableWidget*>(control)) {
            for (int r = 0; r < grid->rowCount(); ++r) {
                const QTableWidgetItem* item = grid->item(r, 0);
                if (!item) continue;
                const int wanted = grid->fontMetrics().horizontalAdvance(item->text()) + cellIndent;
                if (wanted > grid->columnWidth(0)) report(*grid, item->text());
            }
        }
    }
    return cut;
}

}  // namespace window_test
