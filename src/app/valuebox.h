#pragma once

#include "app/framesync.h"

#include <QColor>
#include <QLineEdit>

#include <span>

namespace ui {

// A value box: its text colour is state, changed at once and read by textColour(); its palette
// is what is painted, following at the next frame and only when it differs. Through a ValueBox,
// setText() skips a text that stands already, so that the unchanged readings of a reply cost
// nothing (QLineEdit would still reset its cursor and selection).
class ValueBox final : public QLineEdit, public FrameSync::Client {
public:
    ValueBox(const QString& text, FrameSync* sync, QWidget* parent);

    void setText(const QString& text);

    QColor textColour() const { return colour_; }
    void setTextColour(const QColor& colour);
    // The same colour for boxes of the same frame sync at once, as a request reddens them all.
    static void setTextColour(std::span<ValueBox* const> boxes, const QColor& colour);
    // Whether its look waits for the next frame.
    bool lookPending() const { return pending_; }

    void syncLook() override;

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Takes colour as state; whether the look must follow it.
    bool takeColour(const QColor& colour);

    FrameSync* sync_;
    QColor colour_;
    QColor painted_; // the palette's text colour
    bool pending_ = false;
};

} // namespace ui
