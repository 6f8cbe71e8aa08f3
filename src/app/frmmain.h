#pragma once

#include "acquisition/record.h"
#include "app/frmmaincontrols.h"
#include "app/messages.h"
#include "app/readrequest.h"
#include "modbus/replystart.h"
#include "modbus/rtuframe.h"
#include "text/number.h"

#include <QString>
#include <QWidget>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>

class IntervalTimer;
class TrendFeed;
namespace ui {
class Lamp;
} // namespace ui
namespace serial {
class MSComm;
class SerialBackend;
} // namespace serial

// What may be read of the window from outside it, for tests and diagnostics: every control,
// the window state, the serial control and the timer. The state is read through references,
// so a view always shows the window as it is now; nothing in it can change the state. The
// controls take input as they take it from the operator.
struct frmMainView : ui::frmMainControls {
    // Which status image is in front, at once; the stacking follows within a frame.
    const ui::Lamp* lamp;
    const serial::MSComm* MSComm1;
    const IntervalTimer* Timer2;
    const std::int16_t& CommNum;
    const std::int32_t& CommRate;
    const int& HiByte;
    const std::uint8_t& LoByte;
    const bool& PortReady;
    const std::int16_t& RequestKind;
    const std::int16_t& ExpectedReplyLength;
    const QString& CommandText;
    const std::int32_t& ErrCount;
};

// The tool's one window: every control, the window state shared by all commands, the serial
// control and the polling timer. Each handler is a short sequence of steps; the arithmetic
// lives in the modbus, acquisition and serial libraries, and ui::setupUi makes the controls.
class frmMain : public QWidget {
    Q_OBJECT
public:
    static constexpr int kValueCount = ui::frmMainControls::kValueCount;

    // The values of RequestKind: the kind of the last request sent.
    static constexpr std::int16_t kNoRequest = 0;
    static constexpr std::int16_t kRegisterRead = 1;
    static constexpr std::int16_t kAddressRead = 5;

    // exeDir holds comm.set and ports/. Without messages of the caller's, modal boxes are used.
    frmMain(std::unique_ptr<serial::SerialBackend> backend, std::filesystem::path exeDir,
            Messages* messages = nullptr, QWidget* parent = nullptr);
    ~frmMain() override;

    frmMainView view() const;

    // Public operations.
    void OpenOnComm();
    // CRC-16/MODBUS over cmdstring[0..j]: the low-order byte into HiByte, the high-order one
    // into LoByte. A j past the array's end is refused and leaves both as they were; a
    // negative j covers nothing.
    [[nodiscard]] bool Crc16(std::span<const std::uint8_t> cmdstring, std::int16_t j);
    static QString FormatHex(const std::uint8_t& bb);

    // Event handlers, named after the control and event they serve.
    void Form_Load();
    // Whether the adapter echoes what is sent (--echo); found out by default.
    void setEcho(modbus::Echo echo) { echo_ = echo; }
    void Combo1_Click();
    void cmdCom_Click();
    void comDoOnce_Click();
    void cmdReadAdd_Click();
    void MSComm1_OnComm();
    void cmdOneM_Click();
    void cmdStopOnce_Click();
    void Timer2_Timer();

#if RX_TREND
    // Every register read's readings as the boxes show them, for the trend and its recording.
    TrendFeed* trendFeed() const {
        return trendFeed_;
    }
    // The trend window, made when first asked for (a context menu, Ctrl+T).
    void showTrend();
    QWidget* trendWindow() const {
        return trend_;
    }
#endif

    // The time the records of replies are stamped with; tests hand in their own.
    using WallClock = std::function<std::chrono::system_clock::time_point()>;
    void setWallClock(WallClock clock) {
        wallClock_ = std::move(clock);
    }

signals:
    // A register read's outcome once it is known: at its reply, or as a timeout when the next
    // request goes out without one. The readings are those the boxes were given.
    void exchanged(const acquisition::Record& record);

private:
    // The register read on its way, for the record of its outcome.
    struct PendingRead {
        modbus::RegisterRead request;
        std::chrono::system_clock::time_point sentAt;
        std::chrono::steady_clock::time_point sent;
    };
    // A request that got no reply before the next one: a timeout.
    void finishUnanswered();
#if RX_TREND
    void offerTrend();
#endif
    void recordReply(std::span<const std::uint8_t> reply, const rx4480k::Readings& readings);
    void say(const QString& prompt, const QString& caption = {},
             MessageIcon icon = MessageIcon::None, const QString& detail = {});
    // A port that is not open, told with what lies behind it (also on stderr).
    void sayPortProblem(const QString& prompt, const QString& caption = {});
    // Without a font that has the captions' characters every caption draws as boxes: says so.
    void warnWithoutCaptionFont();
    // A port that did not open: told as such, and polling stays silent.
    void reportUnopenedPort();
    // The read request of "单次" and of a tick; a tick's refused request stops polling.
    void readRequest(bool fromTick);
    void setValueColour(int first, int last, const QColor& colour);
    void addToErrCount(int amount);
    // How both port commands begin: close the port, take the selected entry's port number.
    // False, after telling the operator, when no entry is selected.
    bool takeSelectedPort();
    // Bytes 6 and 7 of a request receive the CRC of bytes 0 to 5.
    void closeWithCrc(std::span<std::uint8_t, 8> frame);
    // The request is about to go out; what comes from then on answers it.
    void awaitReplyTo(const modbus::Frame& frame);
    // The module's bytes once its reply is whole, and where in them the reply begins; none
    // while bytes are still to come.
    struct TakenReply {
        std::vector<std::uint8_t> shown;
        std::size_t frameAt = 0;
    };
    std::optional<TakenReply> takeReply();
    void rebuildCommandText(std::span<const std::uint8_t> frame);
    // CommandText into the command box.
    void showCommandText();
    // The check of the request's four boxes, station to start.
    const app::ReadRequestCheck& checkRequestBoxes();

    // Window state.
    std::int16_t CommNum = 0;
    std::int32_t CommRate = 0;
    int HiByte = 0;
    std::uint8_t LoByte = 0;
    bool PortReady = false;
    std::int16_t RequestKind = kNoRequest;
    std::int16_t ExpectedReplyLength = 0;
    // The request last written and what has come since, until its reply is whole: an
    // adapter's echo comes first and is not the module's.
    modbus::Frame sent_{};
    std::vector<std::uint8_t> received_;
    std::optional<int> heldThreshold_; // the receive threshold while the rest is awaited
    bool awaiting_ = false;            // no reply to sent_ taken yet
    modbus::Echo echo_ = modbus::Echo::Auto;
    QString CommandText;
    std::int32_t ErrCount = 0;

    ui::frmMainControls ui_;
    ui::Lamp* lamp_ = nullptr;
    serial::MSComm* MSComm1 = nullptr;
    IntervalTimer* Timer2 = nullptr;

    std::unique_ptr<Messages> ownMessages_;
    std::unique_ptr<GuardedMessages> messages_;
    std::filesystem::path exeDir_;
    numtext::NumberFormat numberFormat_;
    // The boxes' texts last checked and what the check gave: every tick asks again.
    std::array<QString, 4> checkedTexts_;
    app::ReadRequestCheck checked_;
    bool checkedKnown_ = false;
    std::optional<PendingRead> pending_;
    WallClock wallClock_ = [] { return std::chrono::system_clock::now(); };
#if RX_TREND
    TrendFeed* trendFeed_ = nullptr;
    QWidget* trend_ = nullptr;
#endif
};
