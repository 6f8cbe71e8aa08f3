#include "valuebox.h"

#include <limits>

namespace ui {

ValueBox::ValueBox(const QString& text, FrameSync* sync, QWidget* parent)
    : QLineEdit(parent), sync_(sync), colour_(palette().color(QPalette::Text)) {
    // Text boxes take text of any length, as the operator may paste a whole log into one; the
    // limit before the text, which a new limit would set again.
    setMaxLength(std::numeric_limits<int>::max());
    QLineEdit::setText(text);
}

void ValueBox::setText(const QString& text) {
    if (text != this->text()) {
        QLineEdit::setText(text);
    }
}

void ValueBox::setTextColour(const QColor& colour) {
    if (colour == colour_) {
        return;
    }
    colour_ = colour;
    pending_ = true;
    sync_->schedule(this, this);
}

void ValueBox::syncLook() {
    pending_ = false;
    if (palette().color(QPalette::Text) != colour_) {
        QPalette look = palette();
        look.setColor(QPalette::Text, colour_);
        setPalette(look);
    }
}

void ValueBox::paintEvent(QPaintEvent* event) {
    // Painted for another reason before the frame came (exposed, grabbed): never the old look.
    if (pending_) {
        syncLook();
    }
    QLineEdit::paintEvent(event);
}

} // namespace ui
