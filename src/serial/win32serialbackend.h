#pragma once

#include "serial/serialbackend.h"

#include <memory>

namespace serial {

// The real port on Windows, through the communications API. Reception waits on an overlapped
// one-byte ReadFile and then takes what the driver holds: no WaitCommEvent, which Wine cannot
// serve on a pseudo-terminal, and no polling.
class Win32SerialBackend : public SerialBackend {
    Q_OBJECT
public:
    explicit Win32SerialBackend(QObject* parent = nullptr);
    ~Win32SerialBackend() override;

    // device is a port name: COM4 (also COM10 and up).
    transport::CommError open(const QString& device,
                              const transport::LineSettings& settings) override;
    void close() override;
    bool isOpen() const override;
    transport::CommError configure(const transport::LineSettings& settings) override;
    transport::CommError write(const QByteArray& bytes) override;
    void discardInput() override;
    void discardOutput() override;

    // The line settings the driver reports, for tests: empty when closed or on failure.
    std::optional<transport::LineSettings> driverSettings() const;

private:
    struct Impl;
    bool apply(const transport::LineSettings& settings);
    unsigned long startRead();
    void onReadDone();
    QByteArray takeBuffered();
    void lose(unsigned long systemError);
    void fail(transport::CommError error, unsigned long systemError);

    std::unique_ptr<Impl> d_;
    QString device_;
    transport::LineSettings applied_;
};

} // namespace serial
