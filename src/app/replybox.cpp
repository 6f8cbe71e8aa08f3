#include "replybox.h"

namespace ui {

ReplyBox::ReplyBox(const QString& text, FrameSync* sync, QWidget* parent)
    : QPlainTextEdit(text, parent), sync_(sync) {
    connect(document(), &QTextDocument::contentsChanged, this, [this] {
        if (!syncing_) {
            pending_ = false;
        }
    });
}

void ReplyBox::clear() {
    text_.clear();
    if (!pending_) {
        pending_ = true;
        sync_->schedule(this, this);
    }
}

void ReplyBox::setPlainText(const QString& text) {
    text_ = text;
    pending_ = true;
    syncLook();
}

QString ReplyBox::toPlainText() const {
    return pending_ ? text_ : QPlainTextEdit::toPlainText();
}

void ReplyBox::syncLook() {
    if (!pending_) {
        return;
    }
    pending_ = false;
    if (QPlainTextEdit::toPlainText() != text_) {
        syncing_ = true;
        QPlainTextEdit::setPlainText(text_);
        syncing_ = false;
    }
}

bool ReplyBox::viewportEvent(QEvent* event) {
    // Painted for another reason before the frame came: never the old text.
    if (event->type() == QEvent::Paint) {
        syncLook();
    }
    return QPlainTextEdit::viewportEvent(event);
}

} // namespace ui
