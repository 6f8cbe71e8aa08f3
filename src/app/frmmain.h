#pragma once

#include "commerror.h"
#include "intervaltimer.h"
#include "messages.h"
#include "mscomm.h"
#include "number.h"
#include "readrequest.h"
#include "serialbackend.h"

#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The tool's one window: every control, the window state shared by all commands, the serial
// control and the polling timer. Each handler is a short sequence of steps; the arithmetic
// lives in the modbus, acquisition and serial libraries.
class frmMain : public QWidget {
    Q_OBJECT
public:
    static constexpr int kValueCount = 24;

    // exeDir holds comm.set and ports/. Without messages of the caller's, modal boxes are used.
    frmMain(std::unique_ptr<serial::SerialBackend> backend, std::filesystem::path exeDir,
            Messages* messages = nullptr, QWidget* parent = nullptr);
    ~frmMain() override;

    // Public operations.
    void OpenOnComm();
    // CRC-16/MODBUS over cmdstring[0..j]: the low-order byte into HiByte, the high-order one
    // into LoByte. A j past the array's end is refused and leaves both as they were; a
    // negative j covers nothing.
    [[nodiscard]] bool Crc16(std::span<const std::uint8_t> cmdstring, std::int16_t j);
    static QString FormatHex(const std::uint8_t& bb);

    // Event handlers, named after the control and event they serve.
    void Form_Load();
    void Combo1_Click();
    void cmdCom_Click();
    void comDoOnce_Click();
    void cmdReadAdd_Click();
    void MSComm1_OnComm();
    void cmdOneM_Click();
    void cmdStopOnce_Click();
    void Timer2_Timer();

    // Window state.
    std::int16_t CommNum = 0;
    std::int32_t CommRate = 0;
    int HiByte = 0;
    std::uint8_t LoByte = 0;
    bool PortReady = false;
    std::int16_t RequestKind = 0;
    std::int16_t ExpectedReplyLength = 0;
    QString CommandText;
    std::int32_t ErrCount = 0;

    // Controls.
    QGroupBox* Frame5 = nullptr;
    QGroupBox* Frame6 = nullptr;
    QGroupBox* Frame10 = nullptr;
    QGroupBox* Frame12 = nullptr;
    QGroupBox* Frame2 = nullptr;
    QGroupBox* Frame11 = nullptr;
    QGroupBox* Frame1 = nullptr;
    QComboBox* Combo1 = nullptr;
    QComboBox* Combo2 = nullptr;
    QPushButton* cmdCom = nullptr;
    QWidget* Picture2 = nullptr;
    QLabel* imgNotConnected = nullptr;
    QLabel* ImgYellow = nullptr;
    QLabel* imgConnected = nullptr;
    QLabel* lblErrCounter = nullptr;
    QWidget* Line1 = nullptr;
    QLabel* lblCounter = nullptr;
    QLineEdit* txtStationID = nullptr;
    QLineEdit* txtFunID = nullptr;
    QLineEdit* txtStartID = nullptr;
    QLineEdit* txtDataLength = nullptr;
    QLineEdit* txtSetID0 = nullptr; // txtSetID(0)
    QPushButton* cmdReadAdd = nullptr;
    QWidget* PictureShow = nullptr;
    QLineEdit* txtTimerSet = nullptr;
    QPushButton* comDoOnce = nullptr;
    QPushButton* cmdOneM = nullptr;
    QPushButton* cmdStopOnce = nullptr;
    QLineEdit* txtCommand = nullptr;
    QPlainTextEdit* txtState = nullptr;
    std::array<QLineEdit*, kValueCount> txtValue{};
    std::array<QLabel*, kValueCount> lblValue{};
    std::array<QLabel*, kValueCount> lblDanWei{};

    serial::MSComm* MSComm1 = nullptr;
    IntervalTimer* Timer2 = nullptr;

private:
    void buildControls();
    void buildValueGrid();
    void say(const QString& prompt, const QString& caption = {},
             MessageIcon icon = MessageIcon::None, const QString& detail = {});
    // A port that is not open, told with what lies behind it (also on stderr).
    void sayPortProblem(const QString& prompt, const QString& caption = {});
    // A port that did not open: told as such, and polling stays silent.
    void reportUnopenedPort();
    // The read request of "单次" and of a tick; a tick's refused request stops polling.
    void readRequest(bool fromTick);
    void setValueColour(int first, int last, const QColor& colour);
    void addToErrCount(int amount);
    // How both port commands begin: close the port, take the selected entry's port number.
    // False, after telling the operator, when no entry is selected.
    bool takeSelectedPort();
    void closeWithCrc(modbus::Frame& frame);
    void rebuildCommandText(const modbus::Frame& frame);

    std::unique_ptr<Messages> ownMessages_;
    std::unique_ptr<GuardedMessages> messages_;
    std::filesystem::path exeDir_;
    modbus::NumberFormat numberFormat_;
};
