#pragma once

#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <vector>

namespace ui {

// Brings the look of widgets up to their state once the state has stood for a frame, so that
// a state undone within a frame (boxes red and the lamp yellow while a reply that takes a
// millisecond is awaited) never reaches the screen, while one that lasts (a reply taking
// 67 ms at 9600 baud) does. The frame is counted from each client's latest change, not from a
// clock of its own: a request coming just before such a clock's tick would show its wait.
class FrameSync final : public QObject {
public:
    // A widget whose look may lag its state by up to a frame.
    class Client {
    public:
        virtual void syncLook() = 0;

    protected:
        ~Client() = default;

    private:
        friend class FrameSync;
        QDeadlineTimer due_;
        bool listed_ = false;
    };

    explicit FrameSync(QObject* parent);

    // The client's state has changed: its look follows a frame from now, unless it changes
    // again before. widget is the client itself; it may be destroyed before the frame comes.
    void schedule(QObject* widget, Client* client) { schedule(widget, client, frameFromNow()); }
    // As above for clients changed together (a request reddens 24 boxes): due is
    // frameFromNow(), read once for all of them.
    void schedule(QObject* widget, Client* client, const QDeadlineTimer& due);
    QDeadlineTimer frameFromNow() const { return QDeadlineTimer(frameMs_, Qt::PreciseTimer); }

    // A frame is a screen's refresh; tests that must not race it take a longer one.
    void setFrameMs(int ms) { frameMs_ = ms; }

private:
    struct Entry {
        QPointer<QObject> widget;
        Client* client;
    };
    void sync();

    int frameMs_;
    QTimer frame_;
    std::vector<Entry> clients_;
};

} // namespace ui
