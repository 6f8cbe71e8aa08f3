#include "app/frmmain.h"

#include "acquisition/reply.h"
#include "app/apptitle.h"
#include "app/captionfont.h"
#include "app/choicelist.h"
#include "app/colours.h"
#include "app/decode.h"
#include "app/intervaltimer.h"
#include "app/lamp.h"
#include "app/layout.h"
#include "app/pictures.h"
#include "app/polling.h"
#include "app/portmarks.h"
#include "app/porttip.h"
#include "app/readrequest.h"
#include "app/replybox.h"
#include "app/replyfind.h"
#include "app/translation.h"
#include "modbus/hex.h"
#include "modbus/rtuframe.h"
#include "modbus/rx4480k.h"
#include "serial/commset.h"
#include "serial/mscomm.h"
#include "serial/portlinks.h"
#include "serial/portname.h"
#include "serial/serialdevices.h"
#include "serial/seriallog.h"
#include "transport/commerror.h"
#include "transport/linesettings.h"
#if RX_TREND
#include "app/trendfeed.h"
#include "app/trendwindow.h"
#endif
#include "app/valuebox.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>

#include <algorithm>
#include <limits>
#include <source_location>
#include <string>

namespace {

// A step of the serial control whose failure the handler passes over on purpose. The failure
// is logged, so that a problem in the field can be traced.
void passOver(transport::CommError error,
              std::source_location where = std::source_location::current()) {
    if (error != transport::CommError::None) {
        qCWarning(lcSerial, "%s, line %u: %s; passed over", where.function_name(),
                  static_cast<unsigned>(where.line()), transport::describe(error));
    }
}

// Input reads the received bytes as bytes, not as text.
constexpr int kBinaryMode = serial::MSComm::kInputModeBinary;

std::string text(const QLineEdit* box) {
    return box->text().toStdString();
}

numtext::NumberFormat localeFormat() {
    const QLocale locale = QLocale::system();
    return {locale.decimalPoint().toStdString(), locale.negativeSign().toStdString()};
}

QString readRequestMessage(app::ReadRequestError error) {
    using E = app::ReadRequestError;
    switch (error) {
    case E::StationFormat:
        return frmMain::tr("你输入的设备地址格式有误!");
    case E::FunctionFormat:
        return frmMain::tr("你输入的功能码格式有误!");
    case E::CountFormat:
        return frmMain::tr("你输入的数据长度格式有误!");
    case E::StartFormat:
        return frmMain::tr("你输入的起始地址格式有误!");
    case E::CountRange:
        return frmMain::tr("你输入的数据长度格式有误,正确的值应该为1-%1!").arg(rx4480k::kRegisters);
    case E::None:
        break;
    }
    return {};
}

} // namespace

frmMain::frmMain(std::unique_ptr<serial::SerialBackend> backend, std::filesystem::path exeDir,
                 Messages* messages, QWidget* parent)
    : QWidget(parent), exeDir_(std::move(exeDir)), numberFormat_(localeFormat()) {
    if (messages == nullptr) {
        ownMessages_ = std::make_unique<MessageBoxes>(this);
        messages = ownMessages_.get();
    }
    messages_ = std::make_unique<GuardedMessages>(*messages);

    setWindowTitle(tr(kAppTitle));
    setWindowIcon(QIcon(QPixmap::fromImage(appIcon())));
    // Sizable, without a maximize button.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    resize(layout::pixels(layout::kClientWidth), layout::pixels(layout::kClientHeight));
    // 12 pixels, the size of the common CJK system fonts at 96 dpi, for which the places were
    // laid out; every control inherits it.
    QFont font = this->font();
    font.setPixelSize(12);
    setFont(font);

    auto* sync = new ui::FrameSync(this);
    ui::setupUi(ui_, this, sync);
    lamp_ = new ui::Lamp({ui_.imgNotConnected, ui_.ImgYellow, ui_.imgConnected}, sync, this);
    // A port past the list's entries, typed as COMn: Enter opens it as a pick does. Other text
    // is no choice.
    choicelist::attach(ui_.Combo1, [this] {
        if (serial::comLabelNumber(ui_.Combo1->currentText().trimmed().toStdString())) {
            Combo1_Click();
        }
    });
    choicelist::attach(ui_.Combo2);

    MSComm1 = new serial::MSComm(std::move(backend), exeDir_, this);
    connect(MSComm1, &serial::MSComm::OnComm, this, &frmMain::MSComm1_OnComm);
    Timer2 = new IntervalTimer(this);
    connect(Timer2, &IntervalTimer::Timer, this, &frmMain::Timer2_Timer);

    ui_.Combo1->installEventFilter(new PortTip(MSComm1, ui_.Combo1));
    new PortMarks(ui_.Combo1, [dir = exeDir_](int first, int last) {
        return serial::reachingPorts(serial::systemSerialDevices(), dir, first, last);
    });
    connect(ui_.Combo1, &QComboBox::activated, this, &frmMain::Combo1_Click);
    connect(ui_.cmdCom, &QPushButton::clicked, this, &frmMain::cmdCom_Click);
    connect(ui_.comDoOnce, &QPushButton::clicked, this, &frmMain::comDoOnce_Click);
    connect(ui_.cmdReadAdd, &QPushButton::clicked, this, &frmMain::cmdReadAdd_Click);
    connect(ui_.cmdOneM, &QPushButton::clicked, this, &frmMain::cmdOneM_Click);
    connect(ui_.cmdStopOnce, &QPushButton::clicked, this, &frmMain::cmdStopOnce_Click);

#if RX_TREND
    trendFeed_ = new TrendFeed(this);
    connect(this, &frmMain::exchanged, trendFeed_, &TrendFeed::take);
    offerTrend();
#endif
}

#if RX_TREND
void frmMain::offerTrend() {
    // Around the window's controls, never among them: a shortcut, the value panel's and the
    // reply box's context menus, and the panel's tip that tells of both.
    auto* shortcut = new QShortcut(QKeySequence(tr("Ctrl+T")), this);
    connect(shortcut, &QShortcut::activated, this, &frmMain::showTrend);
    ui_.PictureShow->setToolTip(tr("趋势图：右键单击此处，或按 Ctrl+T"));
    ui_.PictureShow->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui_.PictureShow, &QWidget::customContextMenuRequested, this, [this](QPoint at) {
        QMenu menu;
        menu.addAction(tr("趋势图…"), QKeySequence(tr("Ctrl+T")), this, &frmMain::showTrend);
        menu.exec(ui_.PictureShow->mapToGlobal(at));
    });
    QPlainTextEdit* replyBox = ui_.txtState;
    replyBox->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(replyBox, &QWidget::customContextMenuRequested, this, [this, replyBox](QPoint at) {
        std::unique_ptr<QMenu> menu(replyBox->createStandardContextMenu(at));
        menu->addSeparator();
        menu->addAction(tr("趋势图…"), QKeySequence(tr("Ctrl+T")), this, &frmMain::showTrend);
        menu->exec(replyBox->mapToGlobal(at));
    });
}

void frmMain::showTrend() {
    if (trend_ == nullptr) {
        trend_ = new TrendWindow(trendFeed_, this);
    }
    trend_->show();
    trend_->raise();
    trend_->activateWindow();
}
#endif

frmMainView frmMain::view() const {
    return {ui_,
            lamp_,
            MSComm1,
            Timer2,
            CommNum,
            CommRate,
            HiByte,
            LoByte,
            PortReady,
            RequestKind,
            ExpectedReplyLength,
            CommandText,
            ErrCount};
}

frmMain::~frmMain() {
    // The children outlive this part of the object while the QWidget base destroys them.
    for (QObject* child : findChildren<QObject*>()) {
        child->disconnect(this);
    }
}

void frmMain::warnWithoutCaptionFont() {
    if (someFontHas(kCaptionSample)) {
        return;
    }
    // English, and the caption too: Chinese would draw as boxes like the window's.
    say(QStringLiteral(
            "No font on this computer has Chinese characters: the window's captions and "
            "messages show as empty boxes. Install a Chinese font and start the tool again: on "
            "Windows, add the \"Chinese (Simplified) Supplemental Fonts\" in Settings > Apps > "
            "Optional features; on Debian, the package fonts-wqy-microhei."),
        QStringLiteral("RX4480K Tool"), MessageIcon::Warning);
}

void frmMain::say(const QString& prompt, const QString& caption, MessageIcon icon,
                  const QString& detail) {
    messages_->show(prompt, caption, icon, detail);
}

void frmMain::sayPortProblem(const QString& prompt, const QString& caption) {
    const QString detail = QString::fromStdString(serial::explain(
        MSComm1->problem(), exeDir_, serial::kThisPlatform, translation::forLibraries()));
    qCWarning(lcSerial, "%s\n%s", qUtf8Printable(prompt), qUtf8Printable(detail));
    say(prompt, caption, MessageIcon::None, detail);
}

void frmMain::reportUnopenedPort() {
    PortReady = false;
    sayPortProblem(tr("请检查串口端口,串口端口%1无法打开!").arg(CommNum), tr("VEXO系统出错提示"));
}

void frmMain::setValueColour(int first, int last, const QColor& colour) {
    ui::ValueBox::setTextColour(
        std::span(ui_.txtValue)
            .subspan(static_cast<std::size_t>(first), static_cast<std::size_t>(last - first + 1)),
        colour);
}

void frmMain::addToErrCount(int amount) {
    // The counter stops at its largest value rather than overflowing.
    ErrCount = ErrCount > std::numeric_limits<std::int32_t>::max() - amount
                   ? std::numeric_limits<std::int32_t>::max()
                   : ErrCount + amount;
    ui_.lblErrCounter->setText(QString::number(ErrCount));
}

// ---- public operations

void frmMain::OpenOnComm() {
    passOver(MSComm1->setRThreshold(1));
    passOver(MSComm1->setInputMode(kBinaryMode));
}

bool frmMain::Crc16(std::span<const std::uint8_t> cmdstring, std::int16_t j) {
    if (j >= 0 && static_cast<std::size_t>(j) >= cmdstring.size()) {
        return false;
    }
    const std::size_t covered = j < 0 ? 0 : static_cast<std::size_t>(j) + 1;
    // In line order: the low-order byte first.
    const auto crc = modbus::crcBytes(cmdstring.first(covered));
    HiByte = crc[0];
    LoByte = crc[1];
    return true;
}

QString frmMain::FormatHex(const std::uint8_t& bb) {
    return QString::fromStdString(modbus::hexByte(bb));
}

void frmMain::closeWithCrc(std::span<std::uint8_t, 8> frame) {
    // Through Crc16, so that HiByte and LoByte keep the CRC of the last frame built.
    [[maybe_unused]] const bool covered = Crc16(frame, 5);
    frame[6] = static_cast<std::uint8_t>(HiByte);
    frame[7] = LoByte;
}

void frmMain::rebuildCommandText(std::span<const std::uint8_t> frame) {
    QString text;
    text.reserve(static_cast<qsizetype>(frame.size()) * 3);
    for (const std::uint8_t byte : frame) {
        text += FormatHex(byte);
        text += QLatin1Char(' ');
    }
    CommandText = text;
}

void frmMain::showCommandText() {
    // The same frame again (every poll's) leaves the box as the operator has it.
    if (ui_.txtCommand->text() != CommandText) {
        ui_.txtCommand->setText(CommandText);
    }
}

// ---- startup

void frmMain::Form_Load() {
    ui_.PictureShow->setVisible(true);
    warnWithoutCaptionFont();

    // A FIFO, a device or a huge file in its place is refused unread, as if there were none.
    std::string refused;
    const serial::CommSettings stored = serial::readCommSettings(exeDir_, &refused);
    CommNum = stored.port;
    CommRate = serial::storedRate(stored);

    ui_.txtStationID->setText(QStringLiteral("1"));

    // A first start has no comm.set and so no port to set: nothing to pass over or log.
    std::error_code unreadable;
    if (CommNum != 0 ||
        (refused.empty() && std::filesystem::exists(exeDir_ / serial::kCommSetName, unreadable))) {
        passOver(MSComm1->setCommPort(CommNum));
    }
    passOver(MSComm1->setInputMode(kBinaryMode));
    passOver(MSComm1->setInputLen(0));
    passOver(MSComm1->setInBufferCount(0));
    passOver(MSComm1->setOutBufferCount(0));
    passOver(MSComm1->setSThreshold(0));
    passOver(MSComm1->setRThreshold(1));
    passOver(MSComm1->setInputMode(kBinaryMode));

    passOver(MSComm1->setSettings(transport::settingsForRate(CommRate)));

    // The rate in force, also one that is no entry: the list shows what the line uses.
    choicelist::show(ui_.Combo2, QString::number(MSComm1->baud()));

    // A port past the list's entries is shown as typed text, which the port commands take.
    if (CommNum < serial::kMinPort || CommNum > serial::kMaxPort) {
        return;
    }
    choicelist::show(ui_.Combo1, QString::fromStdString(serial::portLabel(CommNum)));
    Combo1_Click();
    // The port list's handler passes a failed open over; startup tells the operator.
    if (!MSComm1->PortOpen()) {
        reportUnopenedPort();
    }
}

// ---- port commands

bool frmMain::takeSelectedPort() {
    if (MSComm1->PortOpen()) {
        passOver(MSComm1->setPortOpen(false));
    }
    const int position = choicelist::shownEntry(ui_.Combo1);
    const QString shown = ui_.Combo1->currentText().trimmed();
    const std::optional<int> typed = serial::comLabelNumber(shown.toStdString());
    if (position < 0 && !typed) {
        say(tr("请选择端口"));
        return false;
    }
    const int port = position >= 0 ? position + 1 : *typed;
    if (port > serial::kMaxPort || port < serial::kMinPort) {
        say(tr("没有端口 %1：端口号须为 %2 到 %3。")
                .arg(shown, QString::fromStdString(serial::portLabel(serial::kMinPort)),
                     QString::fromStdString(serial::portLabel(serial::kMaxPort))));
        return false;
    }
    if (position < 0) {
        // The typed port becomes the list's text, with no entry selected under it.
        choicelist::show(ui_.Combo1, QString::fromStdString(serial::portLabel(port)));
    }
    passOver(MSComm1->setCommPort(port));
    CommNum = static_cast<std::int16_t>(MSComm1->CommPort());
    return true;
}

void frmMain::Combo1_Click() {
    if (!takeSelectedPort()) {
        return;
    }
    passOver(MSComm1->setSettings(transport::settingsForRate(CommRate)));
    if (MSComm1->PortOpen()) {
        return;
    }
    passOver(MSComm1->setPortOpen(true));
    OpenOnComm();
    PortReady = true;
}

void frmMain::cmdCom_Click() {
    if (!takeSelectedPort()) {
        return;
    }
    // The rate shown, an entry or not; text that is no rate gives the first entry's.
    CommRate = transport::parseBaudRate(ui_.Combo2->currentText().trimmed().toStdString())
                   .value_or(ui_.Combo2->itemText(0).toInt());
    choicelist::show(ui_.Combo2, QString::number(CommRate));
    passOver(MSComm1->setSettings(transport::settingsForRate(CommRate)));
    if (MSComm1->PortOpen()) {
        say(tr("所选的串行端口已被其他设备所使用!"), tr("系统信息"), MessageIcon::Warning);
        return;
    }
    passOver(MSComm1->setPortOpen(true));
    OpenOnComm();
    const bool opened = MSComm1->PortOpen();
    PortReady = opened;
    // The choice is the operator's: it is kept also for a port that did not open now.
    const bool saved = serial::writeCommSettings(exeDir_, {CommNum, CommRate});
    if (!opened) {
        reportUnopenedPort();
    }
    if (!saved) {
        say(tr("串口设置保存失败!"), tr("系统信息"), MessageIcon::Warning);
    } else if (opened) {
        say(tr("串口设置保存成功"), tr("系统提示"));
    }
}

// ---- requests

void frmMain::comDoOnce_Click() {
    readRequest(false);
}

const app::ReadRequestCheck& frmMain::checkRequestBoxes() {
    const std::array<QString, 4> texts{ui_.txtStationID->text(), ui_.txtFunID->text(),
                                       ui_.txtDataLength->text(), ui_.txtStartID->text()};
    if (!checkedKnown_ || texts != checkedTexts_) {
        checked_ = app::checkReadRequest({texts[0].toStdString(), texts[1].toStdString(),
                                          texts[2].toStdString(), texts[3].toStdString()},
                                         numberFormat_);
        checkedTexts_ = texts;
        checkedKnown_ = true;
    }
    return checked_;
}

void frmMain::readRequest(bool fromTick) {
    const app::ReadRequestCheck check = checkRequestBoxes();
    if (check.error != app::ReadRequestError::None) {
        // Ticks would bring the message back as soon as it is closed, faster than the
        // operator can reach "停止".
        if (fromTick) {
            cmdStopOnce_Click();
        }
        say(readRequestMessage(check.error));
        return;
    }
    ui_.txtState->clear();
    setValueColour(0, kValueCount - 1, ui::kRed);
    finishUnanswered();

    if (!MSComm1->PortOpen()) {
        sayPortProblem(tr("打开串口出错，请确定串口是否已被占用"));
        lamp_->bringToFront(ui_.imgNotConnected);
        PortReady = false;
        return;
    }
    lamp_->bringToFront(ui_.ImgYellow);

    passOver(MSComm1->setInBufferCount(0));
    passOver(MSComm1->setInputLen(0));
    passOver(MSComm1->setInputMode(kBinaryMode));
    passOver(MSComm1->setRThreshold(0));

    modbus::Frame ReadFrame = app::readFrame(check.fields);
    closeWithCrc(ReadFrame);
    ExpectedReplyLength = static_cast<std::int16_t>(modbus::expectedReplyLength(ReadFrame[5]));
    passOver(MSComm1->setRThreshold(ExpectedReplyLength));
    RequestKind = kRegisterRead;
    awaitReplyTo(ReadFrame);
    passOver(MSComm1->Output(ReadFrame));
    pending_ = PendingRead{
        {check.fields.station, check.fields.function, check.fields.start, check.fields.count},
        wallClock_(),
        std::chrono::steady_clock::now()};

    rebuildCommandText(ReadFrame);
    showCommandText();
}

void frmMain::finishUnanswered() {
    if (!pending_) {
        return;
    }
    acquisition::Record record;
    record.time = pending_->sentAt;
    record.station = pending_->request.station;
    record.status = acquisition::Status::Timeout;
    pending_.reset();
    emit exchanged(record);
}

void frmMain::cmdReadAdd_Click() {
    finishUnanswered();
    ui_.txtState->clear();
    // Channels 1 to 10 only (boxes 0 to 19), or as many as the module has.
    constexpr int kReddenedChannels = std::min(10, rx4480k::kChannels);
    constexpr int kLastReddened = kReddenedChannels * rx4480k::kQuantities - 1;
    setValueColour(0, kLastReddened, ui::kRed);
    RequestKind = kAddressRead;

    passOver(MSComm1->setInBufferCount(0));
    passOver(MSComm1->setInputLen(0));
    passOver(MSComm1->setInputMode(kBinaryMode));
    passOver(MSComm1->setRThreshold(0));

    // Its CRC is computed anew, as for every frame sent.
    modbus::Frame frame = rx4480k::kAddressQuery;
    closeWithCrc(frame);
    rebuildCommandText(frame);
    passOver(MSComm1->setRThreshold(static_cast<int>(rx4480k::kAddressReplyLength)));
    showCommandText();

    if (MSComm1->PortOpen()) {
        lamp_->bringToFront(ui_.imgConnected);
        awaitReplyTo(frame);
        passOver(MSComm1->Output(frame));
    } else {
        lamp_->bringToFront(ui_.imgNotConnected);
    }
}

// ---- replies

void frmMain::MSComm1_OnComm() {
    if (MSComm1->CommEvent() != serial::MSComm::kEvReceive) {
        addToErrCount(1);
        return;
    }
    const std::optional<TakenReply> ReadReply = takeReply();
    if (!ReadReply) {
        return; // the echo has come; the reply is still to
    }
    ui_.txtState->setPlainText(
        QString::fromStdString(modbus::hexPrecededByBlanks(ReadReply->shown)));

    // The module's bytes: past an echo, or past bytes before a sound frame.
    const auto frame = std::span<const std::uint8_t>(ReadReply->shown).subspan(ReadReply->frameAt);
    int added = 1;
    if (RequestKind == kRegisterRead) {
        const app::DecodedReply decoded = app::decodeReadReply(
            frame, ExpectedReplyLength, app::firstBoxIndex(text(ui_.txtStartID), numberFormat_),
            numberFormat_);
        for (const app::BoxUpdate& update : decoded.boxes) {
            ui_.txtValue[update.index]->setText(QString::fromStdString(update.text));
            setValueColour(update.index, update.index, ui::kBlack);
        }
        // Every event counts one, each box without a reading one more: the counter is set
        // once.
        added += decoded.noReadings;
        recordReply(frame, decoded.readings);
    } else if (RequestKind == kAddressRead) {
        // The module's address as a number; another reply leaves the box as it is.
        if (const auto station = rx4480k::addressReplyStation(frame)) {
            ui_.txtSetID_0->setText(QString::number(*station));
        }
    }
    addToErrCount(added);
    lamp_->bringToFront(ui_.imgConnected);
}

void frmMain::awaitReplyTo(const modbus::Frame& frame) {
    sent_ = frame;
    awaiting_ = true;
    received_.clear();
    heldThreshold_.reset();
}

std::optional<frmMain::TakenReply> frmMain::takeReply() {
    std::vector<std::uint8_t> bytes;
    passOver(MSComm1->Input(bytes));
    passOver(MSComm1->setInBufferCount(0));
    received_.insert(received_.end(), bytes.begin(), bytes.end());
    const bool read = RequestKind == kRegisterRead;
    const std::size_t expected =
        read ? static_cast<std::size_t>(ExpectedReplyLength) : rx4480k::kAddressReplyLength;
    // Only the first reply after a request can be behind its echo; bytes after that, or
    // before any request, are shown as they come.
    const app::FoundReply found =
        awaiting_ ? app::findReply(received_, sent_, expected,
                                   read ? std::optional(sent_[0]) : std::nullopt, echo_)
                  : app::FoundReply{};
    if (found.missing > 0) {
        heldThreshold_ = heldThreshold_.value_or(MSComm1->RThreshold());
        passOver(MSComm1->setRThreshold(static_cast<int>(found.missing)));
        return std::nullopt;
    }
    if (heldThreshold_) {
        // More bytes are another event's again, as they always were.
        passOver(MSComm1->setRThreshold(*heldThreshold_));
        heldThreshold_.reset();
    }
    received_.erase(received_.begin(),
                    received_.begin() + static_cast<std::ptrdiff_t>(found.shownFrom));
    TakenReply taken{std::move(received_), found.frameAt - found.shownFrom};
    awaiting_ = false;
    received_.clear();
    return taken;
}

void frmMain::recordReply(std::span<const std::uint8_t> reply, const rx4480k::Readings& readings) {
    // Bytes after the reply (an echo's tail, a late second part) are no new exchange.
    if (!pending_) {
        return;
    }
    acquisition::Record record;
    record.time = wallClock_();
    record.station = pending_->request.station;
    acquisition::applyVerdict(record, acquisition::readOutcome(pending_->request, reply));
    record.responseTime = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - pending_->sent);
    record.readings = readings;
    pending_.reset();
    emit exchanged(record);
}

// ---- polling

void frmMain::cmdOneM_Click() {
    ui_.lblCounter->setText(QStringLiteral("1"));
    ErrCount = 1;
    ui_.lblErrCounter->setText(QStringLiteral("1"));

    const std::optional<int> interval =
        app::pollingInterval(ui_.txtTimerSet->text().toStdString(), numberFormat_);
    if (!interval) {
        say(tr("你输入的定时时长格式有误，应该为数字，值范围为50-60000!"));
        return;
    }
    Timer2->setInterval(*interval);
    Timer2->setEnabled(true);
}

void frmMain::cmdStopOnce_Click() {
    Timer2->setEnabled(false);
}

void frmMain::Timer2_Timer() {
    // A message box is open and serves this tick from its event loop: one box at a time
    // instead of a pile of them.
    if (messages_->open()) {
        return;
    }
    if (!numtext::parseNumber(text(ui_.txtDataLength), numberFormat_)) {
        ui_.txtDataLength->setText(QStringLiteral("1"));
    }
    long long counter = ui_.lblCounter->text().toLongLong();
    if (counter > app::kCounterWrap) {
        counter = 0;
        ui_.lblCounter->setText(QStringLiteral("0"));
    }
    if (!PortReady) {
        return;
    }
    ui_.lblCounter->setText(QString::number(counter + 1));

    readRequest(true);
}
