#include "app/replybox.h"

#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace ui {

ReplyBox::ReplyBox(const QString& text, FrameSync* sync, QWidget* parent)
    : QPlainTextEdit(text, parent), sync_(sync) {
    connect(document(), &QTextDocument::contentsChanged, this, [this] {
        if (!syncing_) {
            pending_ = false;
            madeKnown_ = false;
        }
    });
}

void ReplyBox::clear() {
    text_.clear();
    pending_ = true;
    sync_->schedule(this, this);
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
    // Reading the document back builds its text anew: the text it was made from stands for
    // it until something else changes it.
    if (madeKnown_ ? made_ == text_ : QPlainTextEdit::toPlainText() == text_) {
        return;
    }
    syncing_ = true;
    if (!replaceInPlace()) {
        QPlainTextEdit::setPlainText(text_);
    }
    syncing_ = false;
    made_ = text_;
    madeKnown_ = true;
}

namespace {

// Text that stays one line of one block: no character of it starts a new block.
bool printableAscii(const QString& text) {
    return std::all_of(text.cbegin(), text.cend(),
                       [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7F; });
}

} // namespace

bool ReplyBox::replaceInPlace() {
    QTextDocument* const doc = document();
    // The characters shown, without the block's end.
    const int length = doc->characterCount() - 1;
    // Where the operator has put the cursor or scrolled, setPlainText brings both back.
    const QTextCursor own = textCursor();
    if (length == 0 || length != text_.size() || doc->blockCount() != 1 || !printableAscii(text_) ||
        own.position() != 0 || own.hasSelection() || verticalScrollBar()->value() != 0) {
        return false;
    }
    const bool undo = doc->isUndoRedoEnabled();
    doc->setUndoRedoEnabled(false); // as setPlainText: no history of replies
    // Within an edit block a cursor computes no place on screen, which would lay the block
    // out at each step; the document lays it out once, at the block's end. The new text goes
    // in after the old, so that the box's own cursor stays at the start.
    QTextCursor edit(doc);
    edit.beginEditBlock();
    edit.setPosition(length);
    edit.insertText(text_);
    edit.setPosition(0);
    edit.setPosition(length, QTextCursor::KeepAnchor);
    edit.removeSelectedText();
    edit.endEditBlock();
    doc->setUndoRedoEnabled(undo);
    doc->setModified(false);
    return true;
}

bool ReplyBox::viewportEvent(QEvent* event) {
    // Painted for another reason before the frame came: never the old text.
    if (event->type() == QEvent::Paint) {
        syncLook();
    }
    return QPlainTextEdit::viewportEvent(event);
}

} // namespace ui
