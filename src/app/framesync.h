#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <utility>
#include <vector>

namespace ui {

// Brings the look of widgets up to their state once a frame, so that a state undone within a
// frame (boxes red while a reply that takes a millisecond is awaited) never reaches the
// screen, while one that lasts (a reply taking 67 ms at 9600 baud) does.
class FrameSync final : public QObject {
public:
    // A widget whose look may lag its state by up to a frame.
    class Client {
    public:
        virtual void syncLook() = 0;

    protected:
        ~Client() = default;
    };

    explicit FrameSync(QObject* parent);

    // widget is the client itself; it may be destroyed before the frame comes.
    void schedule(QObject* widget, Client* client);

private:
    void sync();

    QTimer frame_;
    std::vector<std::pair<QPointer<QObject>, Client*>> clients_;
};

} // namespace ui
