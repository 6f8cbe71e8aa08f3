#pragma once

#include "serial/portproblem.h"
#include "serial/serialbackend.h"
#include "transport/commerror.h"
#include "transport/linesettings.h"

#include <QObject>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace serial {

// The serial communications control: one port, its settings, a receive buffer and the OnComm
// event. Every operation that can fail says so in its result; none throws.
class MSComm : public QObject {
    Q_OBJECT
public:
    // Event code of OnComm when bytes were received.
    static constexpr int kEvReceive = 2;
    // Values of InputMode: what Input reads the received bytes as.
    enum InputModeValue : int { kInputModeText = 0, kInputModeBinary = 1 };

    MSComm(std::unique_ptr<SerialBackend> backend, std::filesystem::path exeDir,
           QObject* parent = nullptr);
    ~MSComm() override;

    // Refused while the port is open and for numbers outside kMinPort..kMaxPort.
    transport::CommError setCommPort(int port);
    int CommPort() const { return port_; }

    // Applied at once to an open port; a refused string leaves the settings in force.
    transport::CommError setSettings(std::string_view settings);
    std::string Settings() const;
    std::int32_t baud() const { return settings_.baud; }

    bool PortOpen() const;
    transport::CommError setPortOpen(bool open);

    transport::CommError setInputMode(int mode); // an InputModeValue
    int InputMode() const { return inputMode_; }
    transport::CommError setInputLen(int length); // 0 takes everything buffered
    int InputLen() const { return inputLen_; }
    transport::CommError setInBufferCount(int count); // only 0: discards buffered input
    int InBufferCount() const;
    transport::CommError setOutBufferCount(int count); // only 0: discards pending output
    transport::CommError setSThreshold(int threshold);
    transport::CommError setRThreshold(int threshold); // n > 0: OnComm once n bytes are buffered
    int RThreshold() const { return rThreshold_; }

    transport::CommError Output(std::span<const std::uint8_t> bytes);
    transport::CommError Input(std::vector<std::uint8_t>& bytes);

    int CommEvent() const { return commEvent_; }

    // The device the last open used or tried, for diagnostics.
    const std::string& device() const { return device_; }
    // Why the port is not open: the failure of the last open or the loss of the device. Empty
    // once an open succeeds or the port is closed on request.
    const PortProblem& problem() const { return problem_; }

signals:
    void OnComm();

private:
    void onReceived(const QByteArray& bytes);
    void onDeviceLost();

    std::unique_ptr<SerialBackend> backend_;
    std::filesystem::path exeDir_;
    int port_ = 1;
    transport::LineSettings settings_;
    std::string device_;
    PortProblem problem_;
    int inputMode_ = 0;
    int inputLen_ = 0;
    int sThreshold_ = 0;
    int rThreshold_ = 0;
    int commEvent_ = 0;
    QByteArray inBuffer_;
};

} // namespace serial
