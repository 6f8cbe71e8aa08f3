#pragma once

#include "app/framesync.h"

#include <QPlainTextEdit>

namespace ui {

// The reply box. Through a ReplyBox, clear(), setPlainText() and toPlainText() are its state,
// changed and read at once. What QPlainTextEdit lays out and paints follows: a text at once,
// unless it is the one shown, and a clearing once it has lasted a frame, so that a request clearing
// the box and a reply a millisecond later bringing back the same bytes cost no layout and no
// repaint, and a text of the same length (the next reading) replaces the characters shown
// without building a new document. Whatever else changes the document (the operator typing,
// QPlainTextEdit's own slots) is the latest state and wins over a clearing still waiting.
class ReplyBox final : public QPlainTextEdit, public FrameSync::Client {
public:
    ReplyBox(const QString& text, FrameSync* sync, QWidget* parent);

    void clear();
    void setPlainText(const QString& text);
    QString toPlainText() const;

    void syncLook() override;

protected:
    bool viewportEvent(QEvent* event) override;

private:
    // A text of the shown one's length replaces its characters, laying the block out once.
    bool replaceInPlace();

    FrameSync* sync_;
    QString text_;
    // The text the document was last made from, while nothing else has changed it.
    QString made_;
    bool madeKnown_ = false;
    bool pending_ = false;
    bool syncing_ = false;
};

} // namespace ui
