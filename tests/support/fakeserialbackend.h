#pragma once

#include "serial/serialbackend.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace serial {

// A scripted SerialBackend for tests: no device, everything recorded, everything chosen.
//
//   auto owned = std::make_unique<FakeSerialBackend>();
//   FakeSerialBackend* fake = owned.get();   // MSComm takes ownership, keep a plain pointer
//   MSComm comm(std::move(owned), exeDir);
//   fake->setAbsent("/dev/ttyS3");            // opening port 4 now fails with NoSuchDevice
//   fake->setWriteHandler([fake](const QByteArray&) { fake->deliverLater(reply); });
//
// Opening
//   open() records the device in openAttempts() every time; when it succeeds also in
//   openedDevices() and the settings in appliedSettings(). It fails, leaving the fake closed,
//   with NoSuchDevice for a device given to setAbsent(), PortInUse for setBusy(), the chosen
//   error for setOpenError(), and PortAlreadyOpen while open. A scripted failure sets error() and
//   errorString() (the reason given, else describe()'s text); an open that succeeds clears them.
//   close() always closes; closeCount() counts the calls that closed an open fake (not those on a
//   closed one, nor loseDevice()).
// Settings
//   configure() on an open fake records the settings in appliedSettings() (after those of the
//   open) and currentSettings(); PortNotOpen when closed.
// Writing
//   write() on an open fake appends the bytes to writes() (one entry per call, empty ones too)
//   and then calls the write handler, if any, synchronously. setRefuseWrites(true) makes it
//   return IoFailure (errorString() "Input/output error") and record nothing. PortNotOpen when
//   closed.
// Receiving
//   deliver(bytes) emits received(bytes) at once, open or not (a control must ignore bytes on a
//   closed port). deliverLater(bytes) does the same from the event loop, in call order, which
//   lets a write handler answer without re-entering its caller.
// Holding bytes back
//   setReadThreshold(n) holds delivered bytes back until n (1 to 255) have come, as a POSIX
//   port's minimum read does; lowering it to what is held hands that over from the event loop.
//   collect() hands over what is held at once. Opening sets the threshold back to 1;
//   discardInput() drops what is held. handOvers() counts the received() signals.
// Losing the device
//   loseDevice() closes the fake (isOpen() false at once), sets error() to NoSuchDevice with the
//   reason given, and emits deviceLost(), as a pulled USB adapter does.
// Discarding
//   discardInput()/discardOutput() only count their calls.
class FakeSerialBackend : public SerialBackend {
    Q_OBJECT
public:
    using WriteHandler = std::function<void(const QByteArray&)>;

    explicit FakeSerialBackend(QObject* parent = nullptr);

    transport::CommError open(const QString& device,
                              const transport::LineSettings& settings) override;
    void close() override;
    bool isOpen() const override { return open_; }
    transport::CommError configure(const transport::LineSettings& settings) override;
    transport::CommError write(const QByteArray& bytes) override;
    void discardInput() override;
    void setReadThreshold(std::size_t bytes) override;
    void collect() override;
    void discardOutput() override { ++discardOutputCount_; }

    // Script.
    void setAbsent(const QString& device, bool absent = true);
    void setBusy(const QString& device, bool busy = true);
    // Any error for a device, with the system's words for it; None takes the device's scripted
    // error away.
    // A lock file given is what lockFile() then tells.
    void setOpenError(const QString& device, transport::CommError error, const QString& reason = {},
                      std::optional<LockFile> lockFile = {});
    void setRefuseWrites(bool refuse) { refuseWrites_ = refuse; }
    void setWriteHandler(WriteHandler handler) { writeHandler_ = std::move(handler); }
    void deliver(const QByteArray& bytes);
    void deliverLater(const QByteArray& bytes);
    void loseDevice(const QString& reason = QStringLiteral("No such file or directory"));

    // Record.
    const QStringList& openAttempts() const { return openAttempts_; }
    const QStringList& openedDevices() const { return openedDevices_; }
    // The device of the last successful open; empty before one.
    QString device() const { return openedDevices_.isEmpty() ? QString() : openedDevices_.last(); }
    const QList<transport::LineSettings>& appliedSettings() const { return appliedSettings_; }
    transport::LineSettings currentSettings() const { return current_; }
    const QList<QByteArray>& writes() const { return writes_; }
    // All writes joined.
    QByteArray written() const;
    void clearWrites() { writes_.clear(); }
    int closeCount() const { return closeCount_; }
    int discardInputCount() const { return discardInputCount_; }
    int discardOutputCount() const { return discardOutputCount_; }
    std::size_t readThreshold() const { return threshold_; }
    int handOvers() const { return handOvers_; }

private:
    bool open_ = false;
    struct Scripted {
        transport::CommError error;
        QString reason;
        std::optional<LockFile> lockFile;
    };
    QHash<QString, Scripted> openErrors_;
    bool refuseWrites_ = false;
    WriteHandler writeHandler_;
    QStringList openAttempts_;
    QStringList openedDevices_;
    QList<transport::LineSettings> appliedSettings_;
    transport::LineSettings current_;
    QList<QByteArray> writes_;
    int closeCount_ = 0;
    int discardInputCount_ = 0;
    int discardOutputCount_ = 0;
    std::size_t threshold_ = 1;
    QByteArray held_;
    int handOvers_ = 0;

    void handOver();
};

} // namespace serial
