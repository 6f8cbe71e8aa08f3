#include "choicelist.h"

#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>

namespace choicelist {

namespace {

// On the list and on its edit line. The edit line passes the wheel on to the list, so that
// the filter on the list sees every wheel event. Enter is taken on the edit line, where it is
// seen once: the list hands it back to its edit line again.
class Filter final : public QObject {
public:
    explicit Filter(QComboBox* combo) : QObject(combo), combo_(combo) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Wheel) {
            return true;
        }
        if (event->type() == QEvent::KeyPress && watched == combo_->lineEdit()) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            const int entry = shownEntry(combo_);
            if ((key == Qt::Key_Return || key == Qt::Key_Enter) && entry >= 0) {
                combo_->setCurrentIndex(entry);
                emit combo_->activated(entry);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QComboBox* combo_;
};

} // namespace

void attach(QComboBox* combo) {
    combo->setCompleter(nullptr);
    auto* filter = new Filter(combo);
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
