#include "app/valuebox.h"

#include <QEvent>

#include <limits>
#include <optional>

namespace ui {

ValueBox::ValueBox(const QString& text, FrameSync* sync, QWidget* parent)
    : QLineEdit(parent), sync_(sync), colour_(palette().color(QPalette::Text)), painted_(colour_) {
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

bool ValueBox::takeColour(const QColor& colour) {
    if (colour == colour_) {
        return false;
    }
    colour_ = colour;
    // Back to the colour painted (a reply within the frame of its request): nothing to show.
    pending_ = colour_ != painted_;
    return pending_;
}

void ValueBox::setTextColour(const QColor& colour) {
    if (takeColour(colour)) {
        sync_->schedule(this, this);
    }
}

void ValueBox::setTextColour(std::span<ValueBox* const> boxes, const QColor& colour) {
    std::optional<QDeadlineTimer> due;
    for (ValueBox* box : boxes) {
        if (box->takeColour(colour)) {
            if (!due) {
                due = box->sync_->frameFromNow();
            }
            box->sync_->schedule(box, box, *due);
        }
    }
}

void ValueBox::syncLook() {
    if (!pending_) {
        return;
    }
    pending_ = false;
    if (painted_ != colour_) {
        QPalette look = palette();
        look.setColor(QPalette::Text, colour_);
        setPalette(look);
    }
}

void ValueBox::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        // Ours or one from outside (the application's, the style's), which must not bring
        // back a colour the box no longer has.
        painted_ = palette().color(QPalette::Text);
        if (!pending_ && painted_ != colour_) {
            pending_ = true;
            sync_->schedule(this, this);
        }
    }
    QLineEdit::changeEvent(event);
}

void ValueBox::paintEvent(QPaintEvent* event) {
    // Painted for another reason before the frame came (exposed, grabbed): never the old look.
    if (pending_) {
        syncLook();
    }
    QLineEdit::paintEvent(event);
}

} // namespace ui
