#include "leanwindow.h"

#include "app/decode.h"
#include "app/layout.h"
#include "app/pictures.h"
#include "modbus/hex.h"
#include "modbus/rtuframe.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>

#include <vector>

namespace {

constexpr modbus::RegisterRead kRead{1, modbus::kReadHoldingRegisters, 0, LeanWindow::kValueCount};
constexpr auto kReplyLength = static_cast<int>(modbus::expectedReplyLength(kRead.count));
// Longer than this, a reply is awaited visibly.
constexpr int kFrameMs = 16;

QRect placed(int left, int top, int width, int height) {
    using layout::pixels;
    return {pixels(left), pixels(top), pixels(width), pixels(height)};
}

class Picture final : public QWidget {
public:
    Picture(const QImage* const& image, QWidget* parent) : QWidget(parent), image_(image) {}

protected:
    void paintEvent(QPaintEvent*) override {
        if (image_ != nullptr) {
            QPainter(this).drawImage(rect(), *image_);
        }
    }

private:
    const QImage* const& image_;
};

// The slanted line between the counters, corner to corner.
class Stroke final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).drawLine(rect().bottomLeft(), rect().topRight());
    }
};

void setTextColour(QLineEdit* box, const QColor& colour) {
    QPalette palette = box->palette();
    palette.setColor(QPalette::Text, colour);
    box->setPalette(palette);
}

} // namespace

LeanWindow::LeanWindow(const QString& device)
    : green_(greenLamp()), yellow_(yellowLamp()), red_(redLamp()) {
    resize(layout::pixels(layout::kClientWidth), layout::pixels(layout::kClientHeight));
    QFont font = this->font();
    font.setPixelSize(12);
    setFont(font);
    buildControls();

    pollTimer_.setTimerType(Qt::PreciseTimer);
    connect(&pollTimer_, &QTimer::timeout, this, &LeanWindow::tick);
    waitingTimer_.setSingleShot(true);
    waitingTimer_.setInterval(kFrameMs);
    connect(&waitingTimer_, &QTimer::timeout, this, &LeanWindow::showWaiting);
    connect(&port_, &QSerialPort::readyRead, this, &LeanWindow::receive);

    port_.setPortName(device);
    port_.setBaudRate(19200);
    if (port_.open(QIODevice::ReadWrite)) {
        setLamp(&green_);
    } else {
        setLamp(&red_);
    }
}

void LeanWindow::buildControls() {
    using layout::Kind;
    QHash<QString, QWidget*> byName;
    std::vector<std::pair<layout::Field, QWidget*>> byField;
    const auto made = [&byField, this](const layout::Field& field) -> QWidget* {
        for (const auto& [known, widget] : byField) {
            if (known == field) {
                return widget;
            }
        }
        return this;
    };
    for (const layout::Control& row : layout::kControls) {
        const QString name = QString::fromUtf8(row.name);
        const QString caption = QString::fromUtf8(row.text);
        QWidget* container = made(row.parent);
        QWidget* widget = nullptr;
        switch (row.kind) {
        case Kind::Frame:
            widget = new QGroupBox(caption, container);
            break;
        case Kind::Label: {
            auto* label = new QLabel(caption, container);
            label->setWordWrap((row.style & layout::Wrapped) != 0);
            if (row.style & layout::Centred) {
                label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
            }
            if (row.style & layout::RedText) {
                QPalette palette = label->palette();
                palette.setColor(QPalette::WindowText, Qt::red);
                label->setPalette(palette);
            }
            widget = label;
            break;
        }
        case Kind::Combo: {
            auto* combo = new QComboBox(container);
            combo->setEditable(true);
            combo->setEditText(caption);
            widget = combo;
            break;
        }
        case Kind::Button:
            widget = new QPushButton(caption, container);
            break;
        case Kind::TextBox: {
            auto* box = new QLineEdit(caption, container);
            if (row.style & layout::Centred) {
                box->setAlignment(Qt::AlignCenter);
            }
            widget = box;
            break;
        }
        case Kind::MemoBox:
            widget = new QPlainTextEdit(container);
            break;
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
        case Kind::Image:
            // One picture shows whichever lamp is lit.
            if (lamp_ == nullptr) {
                lamp_ = new Picture(lampImage_, container);
            }
            widget = lamp_;
            break;
        case Kind::Line:
            widget = new Stroke(container);
            widget->setGeometry(QRect(QPoint(layout::pixels(row.left), layout::pixels(row.top)),
                                      QPoint(layout::pixels(row.width), layout::pixels(row.height)))
                                    .normalized());
            break;
        }
        if (row.kind != Kind::Line) {
            widget->setGeometry(placed(row.left, row.top, row.width, row.height));
        }
        byName.insert(name, widget);
        byField.emplace_back(row.field, widget);
    }
    counter_ = qobject_cast<QLabel*>(byName.value(QStringLiteral("lblCounter")));
    errCounter_ = qobject_cast<QLabel*>(byName.value(QStringLiteral("lblErrCounter")));
    command_ = qobject_cast<QLineEdit*>(byName.value(QStringLiteral("txtCommand")));
    reply_ = qobject_cast<QPlainTextEdit*>(byName.value(QStringLiteral("txtState")));

    using namespace layout;
    QWidget* grid = byName.value(QStringLiteral("PictureShow"));
    for (int i = 0; i < kValueCount; ++i) {
        const GridColumn& column = kGridColumns[i / 12];
        const int top = kGridTop + kGridRowStep * (i % 12);
        auto* label =
            new QLabel(QString::number(i / 2 + 1) +
                           (i % 2 == 0 ? QStringLiteral("#温度值") : QStringLiteral("#湿度值")),
                       grid);
        label->setGeometry(
            placed(column.labelLeft, top, column.boxLeft - column.labelLeft, kGridLabelHeight));
        values_[i] = new QLineEdit(QStringLiteral("0"), grid);
        values_[i]->setGeometry(placed(column.boxLeft, top, kGridBoxWidth, kGridBoxHeight));
        auto* unit = new QLabel(i % 2 == 0 ? QStringLiteral("℃") : QStringLiteral("%RH"), grid);
        unit->setGeometry(placed(column.unitLeft, top, 2 * kGridUnitWidth, kGridLabelHeight));
    }
}

void LeanWindow::request() {
    const modbus::Frame frame = modbus::requestFrame(kRead);
    received_.clear();
    port_.clear(QSerialPort::Input);
    port_.write(reinterpret_cast<const char*>(frame.data()), frame.size());
    port_.flush();
    waitingTimer_.start();

    const QString command = QString::fromStdString(modbus::hexFollowedByBlanks(frame));
    if (command_->text() != command) {
        command_->setText(command);
    }
}

void LeanWindow::tick() {
    counter_->setText(QString::number(++polls_));
    request();
}

void LeanWindow::startPolling(int intervalMs) {
    polls_ = 1;
    errors_ = 1;
    counter_->setText(QStringLiteral("1"));
    errCounter_->setText(QStringLiteral("1"));
    pollTimer_.start(intervalMs);
}

void LeanWindow::stopPolling() {
    pollTimer_.stop();
}

QString LeanWindow::replyText() const {
    return replyShown_;
}

void LeanWindow::receive() {
    received_ += port_.readAll();
    if (received_.size() < kReplyLength) {
        return;
    }
    waitingTimer_.stop();
    const auto* raw = reinterpret_cast<const std::uint8_t*>(received_.constData());
    const std::span<const std::uint8_t> bytes(raw, static_cast<std::size_t>(received_.size()));

    const QString hex = QString::fromStdString(modbus::hexPrecededByBlanks(bytes));
    if (hex != replyShown_) {
        replyShown_ = hex;
        reply_->setPlainText(hex);
    }
    const app::DecodedReply decoded = app::decodeReadReply(bytes, kReplyLength, 0, {".", "-"});
    for (const app::BoxUpdate& update : decoded.boxes) {
        const QString text = QString::fromStdString(update.text);
        if (values_[update.index]->text() != text) {
            values_[update.index]->setText(text);
        }
    }
    setValuesRed(false);
    setLamp(&green_);
    errors_ += 1 + decoded.noReadings;
    errCounter_->setText(QString::number(errors_));
    received_.clear();
    if (onDecoded) {
        onDecoded();
    }
}

void LeanWindow::showWaiting() {
    setValuesRed(true);
    setLamp(&yellow_);
}

void LeanWindow::setValuesRed(bool red) {
    if (red == valuesRed_) {
        return;
    }
    valuesRed_ = red;
    for (QLineEdit* box : values_) {
        setTextColour(box, red ? Qt::red : Qt::black);
    }
}

void LeanWindow::setLamp(const QImage* image) {
    if (image != lampImage_) {
        lampImage_ = image;
        lamp_->update();
    }
}
