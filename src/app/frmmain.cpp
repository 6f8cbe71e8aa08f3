#include "frmmain.h"

#include "apptitle.h"
#include "choicelist.h"
#include "commset.h"
#include "crc16.h"
#include "decode.h"
#include "hex.h"
#include "layout.h"
#include "linesettings.h"
#include "pictures.h"
#include "polling.h"
#include "seriallog.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>

namespace {

const QColor kRed(255, 0, 0);
const QColor kBlack(0, 0, 0);

// A slanted stroke between two points of its container.
class LineShape final : public QWidget {
public:
    LineShape(QPoint from, QPoint to, QWidget* parent) : QWidget(parent) {
        const QRect box(std::min(from.x(), to.x()), std::min(from.y(), to.y()),
                        std::abs(from.x() - to.x()) + 1, std::abs(from.y() - to.y()) + 1);
        setGeometry(box);
        from_ = from - box.topLeft();
        to_ = to - box.topLeft();
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(palette().color(QPalette::WindowText));
        p.drawLine(from_, to_);
    }

private:
    QPoint from_, to_;
};

QRect placed(int left, int top, int width, int height) {
    using layout::pixels;
    return {pixels(left), pixels(top), pixels(width), pixels(height)};
}

// At its place, widened up to limitRight when its text needs it.
void placeLabel(QLabel* label, QRect place, int limitRight) {
    const int wanted = label->sizeHint().width();
    if (wanted > place.width()) {
        place.setWidth(std::min(wanted, limitRight - place.left()));
    }
    label->setGeometry(place);
}

// A step of the serial control whose failure the handler passes over on purpose.
void passOver(serial::CommError) {}

// Text boxes take text of any length, as the operator may paste a whole log into one.
QLineEdit* newTextBox(const QString& text, QWidget* parent) {
    auto* box = new QLineEdit(text, parent);
    box->setMaxLength(std::numeric_limits<int>::max());
    return box;
}

std::string text(const QLineEdit* box) {
    return box->text().toStdString();
}

modbus::NumberFormat localeFormat() {
    const QLocale locale = QLocale::system();
    return {locale.decimalPoint().toStdString(), locale.negativeSign().toStdString()};
}

QString readRequestMessage(modbus::ReadRequestError error) {
    using E = modbus::ReadRequestError;
    switch (error) {
    case E::StationFormat:
        return QStringLiteral("你输入的设备地址格式有误!");
    case E::FunctionFormat:
        return QStringLiteral("你输入的功能码格式有误!");
    case E::CountFormat:
        return QStringLiteral("你输入的数据长度格式有误!");
    case E::StartFormat:
        return QStringLiteral("你输入的起始地址格式有误!");
    case E::CountRange:
        return QStringLiteral("你输入的数据长度格式有误,正确的值应该为1-24!");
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

    setWindowTitle(QString::fromUtf8(kAppTitle));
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

    buildControls();
    buildValueGrid();
    for (QComboBox* combo : {Combo1, Combo2}) {
        choicelist::attach(combo);
    }

    MSComm1 = new serial::MSComm(std::move(backend), exeDir_, this);
    connect(MSComm1, &serial::MSComm::OnComm, this, &frmMain::MSComm1_OnComm);
    Timer2 = new IntervalTimer(this);
    connect(Timer2, &IntervalTimer::Timer, this, &frmMain::Timer2_Timer);

    connect(Combo1, &QComboBox::activated, this, &frmMain::Combo1_Click);
    connect(cmdCom, &QPushButton::clicked, this, &frmMain::cmdCom_Click);
    connect(comDoOnce, &QPushButton::clicked, this, &frmMain::comDoOnce_Click);
    connect(cmdReadAdd, &QPushButton::clicked, this, &frmMain::cmdReadAdd_Click);
    connect(cmdOneM, &QPushButton::clicked, this, &frmMain::cmdOneM_Click);
    connect(cmdStopOnce, &QPushButton::clicked, this, &frmMain::cmdStopOnce_Click);
}

frmMain::~frmMain() {
    // The children outlive this part of the object while the QWidget base destroys them.
    for (QObject* child : findChildren<QObject*>()) {
        child->disconnect(this);
    }
}

void frmMain::buildControls() {
    using layout::Kind;
    QHash<QString, QWidget*> byName;
    const auto lamp = [](const QString& name) -> QImage {
        if (name == QLatin1String("imgNotConnected")) {
            return redLamp();
        }
        return name == QLatin1String("ImgYellow") ? yellowLamp() : greenLamp();
    };

    for (const layout::Control& row : layout::kControls) {
        const QString name = QString::fromUtf8(row.name);
        const QString caption = QString::fromUtf8(row.text);
        QWidget* container = *row.parent ? byName.value(QString::fromUtf8(row.parent)) : this;
        QWidget* widget = nullptr;
        switch (row.kind) {
        case Kind::Frame:
            widget = new QGroupBox(caption, container);
            break;
        case Kind::Label: {
            auto* label = new QLabel(caption, container);
            label->setWordWrap((row.style & layout::Wrapped) != 0);
            label->setAlignment(((row.style & layout::Centred) ? Qt::AlignHCenter : Qt::AlignLeft) |
                                Qt::AlignTop);
            if (row.style & layout::RedText) {
                QPalette palette = label->palette();
                palette.setColor(QPalette::WindowText, kRed);
                label->setPalette(palette);
            }
            widget = label;
            break;
        }
        case Kind::Combo: {
            auto* combo = new QComboBox(container);
            combo->setEditable(true);
            // Position p must always stand for its entry.
            combo->setInsertPolicy(QComboBox::NoInsert);
            // Leaving the edit line chooses nothing: only a pick from the list or the arrow keys
            // do. Qt would otherwise raise activated when the focus moves on with a text that
            // names an entry, and so open a port behind the operator's back.
            QObject::disconnect(combo->lineEdit(), SIGNAL(editingFinished()), combo, nullptr);
            widget = combo;
            break;
        }
        case Kind::Button:
            widget = new QPushButton(caption, container);
            break;
        case Kind::TextBox: {
            QLineEdit* box = newTextBox(caption, container);
            if (row.style & layout::Centred) {
                box->setAlignment(Qt::AlignCenter);
            }
            widget = box;
            break;
        }
        case Kind::MemoBox: {
            auto* memo = new QPlainTextEdit(caption, container);
            memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            widget = memo;
            break;
        }
        case Kind::Picture: {
            auto* frame = new QFrame(container);
            if (row.style & layout::Grey) {
                frame->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
                QPalette palette = frame->palette();
                palette.setColor(QPalette::Window, QColor(224, 224, 224));
                frame->setPalette(palette);
                frame->setAutoFillBackground(true);
            }
            widget = frame;
            break;
        }
        case Kind::Image: {
            auto* image = new QLabel(container);
            image->setPixmap(QPixmap::fromImage(lamp(name)));
            image->setScaledContents(true);
            widget = image;
            break;
        }
        case Kind::Line:
            widget = new LineShape(QPoint(layout::pixels(row.left), layout::pixels(row.top)),
                                   QPoint(layout::pixels(row.width), layout::pixels(row.height)),
                                   container);
            break;
        }
        widget->setObjectName(name);
        if (row.kind != Kind::Line) {
            widget->setGeometry(placed(row.left, row.top, row.width, row.height));
        }
        if (*row.tip) {
            widget->setToolTip(QString::fromUtf8(row.tip));
        }
        byName.insert(name, widget);
    }

    const auto get = [&byName]<typename T>(T*& field, const char* name) {
        field = qobject_cast<T*>(byName.value(QString::fromUtf8(name)));
        Q_ASSERT(field != nullptr);
    };
    get(Frame5, "Frame5");
    get(Frame6, "Frame6");
    get(Frame10, "Frame10");
    get(Frame12, "Frame12");
    get(Frame2, "Frame2");
    get(Frame11, "Frame11");
    get(Frame1, "Frame1");
    get(Combo1, "Combo1");
    get(Combo2, "Combo2");
    get(cmdCom, "cmdCom");
    get(Picture2, "Picture2");
    get(imgNotConnected, "imgNotConnected");
    get(ImgYellow, "ImgYellow");
    get(imgConnected, "imgConnected");
    get(lblErrCounter, "lblErrCounter");
    get(Line1, "Line1");
    get(lblCounter, "lblCounter");
    get(txtStationID, "txtStationID");
    get(txtFunID, "txtFunID");
    get(txtStartID, "txtStartID");
    get(txtDataLength, "txtDataLength");
    get(txtSetID0, "txtSetID(0)");
    get(cmdReadAdd, "cmdReadAdd");
    get(PictureShow, "PictureShow");
    get(txtTimerSet, "txtTimerSet");
    get(comDoOnce, "comDoOnce");
    get(cmdOneM, "cmdOneM");
    get(cmdStopOnce, "cmdStopOnce");
    get(txtCommand, "txtCommand");
    get(txtState, "txtState");

    for (int port = 1; port <= 16; ++port) {
        Combo1->addItem(QStringLiteral("COM%1").arg(port));
    }
    Combo2->addItems({QStringLiteral("9600"), QStringLiteral("19200"), QStringLiteral("38400")});
    for (QComboBox* combo : {Combo1, Combo2}) {
        combo->setCurrentIndex(-1);
    }
    Combo1->setEditText(QStringLiteral("COM4"));
    Combo2->setEditText(QStringLiteral("19200"));
}

void frmMain::buildValueGrid() {
    using namespace layout;
    for (int i = 0; i < kValueCount; ++i) {
        const GridColumn& column = kGridColumns[i / 12];
        const int top = kGridTop + kGridRowStep * (i % 12);
        const int channel = i / 2 + 1;
        const bool temperature = i % 2 == 0;

        auto* label =
            new QLabel(QString::number(channel) +
                           (temperature ? QStringLiteral("#温度值") : QStringLiteral("#湿度值")),
                       PictureShow);
        label->setObjectName(QStringLiteral("lblValue(%1)").arg(i));
        QLineEdit* box = newTextBox(QStringLiteral("0"), PictureShow);
        box->setGeometry(placed(column.boxLeft, top, kGridBoxWidth, kGridBoxHeight));
        box->setObjectName(QStringLiteral("txtValue(%1)").arg(i));
        // Units go by row: temperatures stand on the even rows.
        auto* unit = new QLabel((i % 12) % 2 == 0 ? QStringLiteral("℃") : QStringLiteral("%RH"),
                                PictureShow);
        unit->setObjectName(QStringLiteral("lblDanWei(%1)").arg(i));

        // "10#温度值" and "%RH" are wider than their places in most fonts: a label grows to
        // the right, up to what stands beside it, rather than clip its text.
        placeLabel(label, placed(column.labelLeft, top, kGridLabelWidth, kGridLabelHeight),
                   pixels(column.boxLeft));
        placeLabel(unit, placed(column.unitLeft, top, kGridUnitWidth, kGridLabelHeight),
                   i < 12 ? pixels(kGridColumns[1].labelLeft) : PictureShow->width());

        lblValue[i] = label;
        txtValue[i] = box;
        lblDanWei[i] = unit;
    }
}

void frmMain::say(const QString& prompt, const QString& caption, MessageIcon icon,
                  const QString& detail) {
    messages_->show(prompt, caption, icon, detail);
}

void frmMain::sayPortProblem(const QString& prompt, const QString& caption) {
    const QString detail = QString::fromStdString(serial::explain(MSComm1->problem(), exeDir_));
    qCWarning(lcSerial).noquote() << prompt << '\n' << detail;
    say(prompt, caption, MessageIcon::None, detail);
}

void frmMain::reportUnopenedPort() {
    PortReady = false;
    sayPortProblem(QStringLiteral("请检查串口端口,串口端口%1无法打开!").arg(CommNum),
                   QStringLiteral("VEXO系统出错提示"));
}

void frmMain::setValueColour(int first, int last, const QColor& colour) {
    for (int i = first; i <= last; ++i) {
        QPalette palette = txtValue[i]->palette();
        palette.setColor(QPalette::Text, colour);
        txtValue[i]->setPalette(palette);
    }
}

void frmMain::addToErrCount(int amount) {
    // The counter stops at its largest value rather than overflowing.
    ErrCount = ErrCount > std::numeric_limits<std::int32_t>::max() - amount
                   ? std::numeric_limits<std::int32_t>::max()
                   : ErrCount + amount;
    lblErrCounter->setText(QString::number(ErrCount));
}

// ---- public operations

void frmMain::OpenOnComm() {
    passOver(MSComm1->setRThreshold(1));
    passOver(MSComm1->setInputMode(1));
}

bool frmMain::Crc16(std::span<const std::uint8_t> cmdstring, std::int16_t j) {
    if (j >= 0 && static_cast<std::size_t>(j) >= cmdstring.size()) {
        return false;
    }
    const std::size_t covered = j < 0 ? 0 : static_cast<std::size_t>(j) + 1;
    const std::uint16_t crc = modbus::crc16(cmdstring.first(covered));
    HiByte = crc & 0xFF;
    LoByte = static_cast<std::uint8_t>(crc >> 8);
    return true;
}

QString frmMain::FormatHex(const std::uint8_t& bb) {
    return QString::fromStdString(modbus::hexByte(bb));
}

void frmMain::closeWithCrc(modbus::Frame& frame) {
    // Bytes 0..5 always exist in an eight-byte frame.
    [[maybe_unused]] const bool covered = Crc16(frame, 5);
    frame[6] = static_cast<std::uint8_t>(HiByte);
    frame[7] = LoByte;
}

void frmMain::rebuildCommandText(const modbus::Frame& frame) {
    CommandText.clear();
    for (const std::uint8_t byte : frame) {
        CommandText += FormatHex(byte) + QLatin1Char(' ');
    }
}

// ---- startup

void frmMain::Form_Load() {
    PictureShow->setVisible(true);

    const serial::CommSettings stored = serial::readCommSettings(exeDir_);
    CommNum = stored.port;
    CommRate = stored.rate;

    txtStationID->setText(QStringLiteral("1"));

    passOver(MSComm1->setCommPort(CommNum));
    passOver(MSComm1->setInputMode(1));
    passOver(MSComm1->setInputLen(0));
    passOver(MSComm1->setInBufferCount(0));
    passOver(MSComm1->setOutBufferCount(0));
    passOver(MSComm1->setSThreshold(0));
    passOver(MSComm1->setRThreshold(1));
    passOver(MSComm1->setInputMode(1));

    if (CommRate == 0) {
        CommRate = 9600;
    }
    passOver(MSComm1->setSettings(serial::settingsForRate(CommRate)));

    // The rate in force, also one that is no entry: the list shows what the line uses.
    choicelist::show(Combo2, QString::number(MSComm1->baud()));

    const QString wanted = QStringLiteral("COM%1").arg(CommNum);
    for (int position = 0; position <= 24 && position < Combo1->count(); ++position) {
        if (Combo1->itemText(position) == wanted) {
            Combo1->setCurrentIndex(position);
            Combo1_Click();
            // The port list's handler passes a failed open over; startup tells the operator.
            if (!MSComm1->PortOpen()) {
                reportUnopenedPort();
            }
            break;
        }
    }
}

// ---- port commands

bool frmMain::takeSelectedPort() {
    if (MSComm1->PortOpen()) {
        passOver(MSComm1->setPortOpen(false));
    }
    const int position = choicelist::shownEntry(Combo1);
    if (position < 0) {
        say(QStringLiteral("请选择端口"));
        return false;
    }
    passOver(MSComm1->setCommPort(position + 1));
    CommNum = static_cast<std::int16_t>(MSComm1->CommPort());
    return true;
}

void frmMain::Combo1_Click() {
    if (!takeSelectedPort()) {
        return;
    }
    passOver(MSComm1->setSettings(serial::settingsForRate(CommRate)));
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
    CommRate = serial::parseBaudRate(Combo2->currentText().trimmed().toStdString())
                   .value_or(Combo2->itemText(0).toInt());
    choicelist::show(Combo2, QString::number(CommRate));
    passOver(MSComm1->setSettings(serial::settingsForRate(CommRate)));
    if (MSComm1->PortOpen()) {
        say(QStringLiteral("所选的串行端口已被其他设备所使用!"), QStringLiteral("系统信息"),
            MessageIcon::Warning);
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
        say(QStringLiteral("串口设置保存失败!"), QStringLiteral("系统信息"), MessageIcon::Warning);
    } else if (opened) {
        say(QStringLiteral("串口设置保存成功"), QStringLiteral("系统提示"));
    }
}

// ---- requests

void frmMain::comDoOnce_Click() {
    readRequest(false);
}

void frmMain::readRequest(bool fromTick) {
    const modbus::ReadRequestCheck check = modbus::checkReadRequest(
        {text(txtStationID), text(txtFunID), text(txtDataLength), text(txtStartID)}, numberFormat_);
    if (check.error != modbus::ReadRequestError::None) {
        // Ticks would bring the message back as soon as it is closed, faster than the
        // operator can reach "停止".
        if (fromTick) {
            cmdStopOnce_Click();
        }
        say(readRequestMessage(check.error));
        return;
    }
    txtState->clear();
    setValueColour(0, kValueCount - 1, kRed);

    if (!MSComm1->PortOpen()) {
        sayPortProblem(QStringLiteral("打开串口出错，请确定串口是否已被占用"));
        imgNotConnected->raise();
        PortReady = false;
        return;
    }
    ImgYellow->raise();

    passOver(MSComm1->setInBufferCount(0));
    passOver(MSComm1->setInputLen(0));
    passOver(MSComm1->setInputMode(1));
    passOver(MSComm1->setRThreshold(0));

    modbus::Frame ReadFrame = modbus::readFrame(check.fields);
    closeWithCrc(ReadFrame);
    ExpectedReplyLength = static_cast<std::int16_t>(modbus::expectedReplyLength(ReadFrame[5]));
    passOver(MSComm1->setRThreshold(ExpectedReplyLength));
    RequestKind = 1;
    passOver(MSComm1->Output(ReadFrame));

    rebuildCommandText(ReadFrame);
    txtCommand->setText(CommandText);
}

void frmMain::cmdReadAdd_Click() {
    txtState->clear();
    setValueColour(0, 19, kRed);
    RequestKind = 5;

    passOver(MSComm1->setInBufferCount(0));
    passOver(MSComm1->setInputLen(0));
    passOver(MSComm1->setInputMode(1));
    passOver(MSComm1->setRThreshold(0));

    modbus::Frame frame = modbus::kAddressQuery;
    closeWithCrc(frame);
    rebuildCommandText(frame);
    passOver(MSComm1->setRThreshold(6));
    txtCommand->setText(CommandText);

    if (MSComm1->PortOpen()) {
        imgConnected->raise();
        passOver(MSComm1->Output(frame));
    } else {
        imgNotConnected->raise();
    }
}

// ---- replies

void frmMain::MSComm1_OnComm() {
    addToErrCount(1);
    if (MSComm1->CommEvent() != serial::MSComm::kEvReceive) {
        return;
    }
    std::vector<std::uint8_t> ReadReply;
    passOver(MSComm1->Input(ReadReply));
    passOver(MSComm1->setInBufferCount(0));

    txtState->setPlainText(QString::fromStdString(modbus::hexPrecededByBlanks(ReadReply)));

    if (RequestKind == 1) {
        const acquisition::DecodedReply decoded = acquisition::decodeReadReply(
            ReadReply, ExpectedReplyLength,
            acquisition::firstBoxIndex(text(txtStartID), numberFormat_), numberFormat_);
        for (const acquisition::BoxUpdate& update : decoded.boxes) {
            txtValue[update.index]->setText(QString::fromStdString(update.text));
            setValueColour(update.index, update.index, kBlack);
        }
        if (decoded.noReadings > 0) {
            addToErrCount(decoded.noReadings);
        }
    }
    imgConnected->raise();
}

// ---- polling

void frmMain::cmdOneM_Click() {
    lblCounter->setText(QStringLiteral("1"));
    ErrCount = 1;
    lblErrCounter->setText(QStringLiteral("1"));

    const std::optional<int> interval =
        acquisition::pollingInterval(txtTimerSet->text().toStdString(), numberFormat_);
    if (!interval) {
        say(QStringLiteral("你输入的定时时长格式有误，应该为数字，值范围为50-60000!"));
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
    if (!modbus::parseNumber(text(txtDataLength), numberFormat_)) {
        txtDataLength->setText(QStringLiteral("1"));
    }
    long long counter = lblCounter->text().toLongLong();
    if (counter > acquisition::kCounterWrap) {
        counter = 0;
        lblCounter->setText(QStringLiteral("0"));
    }
    if (!PortReady) {
        return;
    }
    lblCounter->setText(QString::number(counter + 1));

    readRequest(true);
}
