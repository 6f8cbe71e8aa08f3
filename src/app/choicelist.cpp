#include "app/choicelist.h"

#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>

namespace choicelist {

namespace {

// Enter on an entry's exact text chooses it as a pick from the list does.
void chooseShownEntry(QComboBox* combo, const std::function<void()>& typed) {
    const int entry = shownEntry(combo);
    if (entry >= 0) {
        combo->setCurrentIndex(entry);
        emit combo->activated(entry);
    } else if (typed) {
        typed();
    }
}

// On the list and on its edit line. The edit line passes the wheel on to the list, so that
// the filter on the list sees every wheel event. Enter is taken on the list, which sees it
// once however it arrives: the list holds the focus and hands its keys to the edit line's
// handler directly, past any filter there, and a key sent to the edit line itself, which
// leaves Enter ignored, goes on to the list, its parent.
class Filter final : public QObject {
public:
    Filter(QComboBox* combo, std::function<void()> typed)
        : QObject(combo), combo_(combo), typed_(std::move(typed)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Wheel) {
            return true;
        }
        if (event->type() == QEvent::KeyPress && watched == combo_) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                chooseShownEntry(combo_, typed_);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QComboBox* combo_;
    std::function<void()> typed_;
};

} // namespace

void attach(QComboBox* combo, std::function<void()> typed) {
    combo->setCompleter(nullptr);
    auto* filter = new Filter(combo, std::move(typed));
    combo->installEventFilter(filter);
    combo->lineEdit()->installEventFilter(filter);
}

int shownEntry(const QComboBox* combo) {
    return combo->findText(combo->currentText(), Qt::MatchFixedString | Qt::MatchCaseSensitive);
}

void show(QComboBox* combo, const QString& text) {
    const int entry = combo->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    combo->setCurrentIndex(entry);
    if (entry < 0) {
        combo->setEditText(text);
    }
}

} // namespace choicelist
