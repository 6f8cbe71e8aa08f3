#pragma once

#include <QObject>
#include <QPixmap>

class QWidget;

// Makes a widget that changes often opaque without changing its look: it paints a copy of
// what its container paints behind it, taken once, so that its changes no longer repaint the
// container (a group frame, whose title and border cost far more than a counter's digits).
class Backdrop final : public QObject {
public:
    // Owned by the widget.
    static void install(QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit Backdrop(QWidget* widget);
    void take();

    QWidget* widget_;
    QPixmap copy_;
};
