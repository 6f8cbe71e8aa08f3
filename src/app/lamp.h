#pragma once

#include "app/framesync.h"

#include <QObject>

#include <array>

class QLabel;

namespace ui {

// The status lamp: stacked images of which the one in front is seen. Through a Lamp, which
// image is in front is state, changed at once by bringToFront() and read by front(); the
// stacking follows a frame later and only when it differs, so that a reply within a frame
// paints no yellow lamp between two green ones. An image painted for another reason before
// the frame comes (exposed, grabbed) shows the picture of the one in front.
class Lamp final : public QObject, public FrameSync::Client {
public:
    // images: stacked siblings of the same place, made by the caller; owned by their parent.
    Lamp(std::array<QLabel*, 3> images, FrameSync* sync, QObject* parent);

    void bringToFront(QLabel* image);
    // The image in front, as the window has set it.
    const QLabel* front() const;

    void syncLook() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The image in front as stacked now.
    QLabel* stackedFront() const;

    std::array<QLabel*, 3> images_;
    FrameSync* sync_;
    QLabel* wanted_ = nullptr; // while a raise waits for the frame
};

} // namespace ui
