#include "app/frmmaincontrols.h"

#include "app/backdrop.h"
#include "app/colours.h"
#include "app/layout.h"
#include "app/pictures.h"
#include "app/replybox.h"
#include "app/valuebox.h"
#include "serial/portname.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRawFont>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <optional>
#include <type_traits>

namespace ui {

namespace {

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

// A caption or tooltip of the table, in the window's language.
QString translated(const char* text) {
    return QCoreApplication::translate("frmMain", text);
}

QRect placed(int left, int top, int width, int height) {
    using layout::pixels;
    return {pixels(left), pixels(top), pixels(width), pixels(height)};
}

// The widths the grid's labels want, by text: twelve rows of "℃" and "%RH" are measured once.
using WantedWidths = QHash<QString, int>;

// The width of a plain, unwrapped label's text as QLabel::sizeHint() gives it for a label
// without margin, indent or frame, in one text layout where sizeHint() makes three.
int wantedWidth(const QLabel* label) {
    return label->fontMetrics()
        .boundingRect(QRect(0, 0, 2000, 2000), Qt::AlignLeft | Qt::AlignTop, label->text())
        .width();
}

// At its place, widened up to limitRight when its text needs it.
void placeLabel(QLabel* label, QRect place, int limitRight, WantedWidths& widths) {
    auto known = widths.find(label->text());
    if (known == widths.end()) {
        known = widths.insert(label->text(), wantedWidth(label));
    }
    const int wanted = *known;
    if (wanted > place.width()) {
        place.setWidth(std::min(wanted, limitRight - place.left()));
    }
    label->setGeometry(place);
}

// Text boxes take text of any length, as the operator may paste a whole log into one.
QLineEdit* newTextBox(const QString& text, QWidget* parent) {
    // The limit before the text, which a new limit would set again.
    auto* box = new QLineEdit(parent);
    box->setMaxLength(std::numeric_limits<int>::max());
    box->setText(text);
    return box;
}

// The control a field holds; nullptr for the client area.
QWidget* controlAt(const frmMainControls& ui, const layout::Field& field) {
    return std::visit(
        [&ui](auto member) -> QWidget* {
            if constexpr (std::is_same_v<decltype(member), std::monostate>) {
                return nullptr;
            } else {
                return ui.*member;
            }
        },
        field);
}

// The table's checks make the widget made for a row's kind the type of its field.
void bind(frmMainControls& ui, const layout::Field& field, QWidget* widget) {
    std::visit(
        [&ui, widget](auto member) {
            if constexpr (!std::is_same_v<decltype(member), std::monostate>) {
                ui.*member = static_cast<std::remove_reference_t<decltype(ui.*member)>>(widget);
            }
        },
        field);
}

// The picture of one of the three lamp images.
QImage lampPicture(const layout::Field& field) {
    if (field == layout::Field(&frmMainControls::imgNotConnected)) {
        return redLamp();
    }
    return field == layout::Field(&frmMainControls::ImgYellow) ? yellowLamp() : greenLamp();
}

QLabel* newLabel(const layout::Control& row, const QString& caption, QWidget* container) {
    auto* label = new QLabel(caption, container);
    label->setWordWrap((row.style & layout::Wrapped) != 0);
    label->setAlignment(((row.style & layout::Centred) ? Qt::AlignHCenter : Qt::AlignLeft) |
                        Qt::AlignTop);
    if (row.style & layout::RedText) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, kRed);
        label->setPalette(palette);
    }
    return label;
}

QComboBox* newList(QWidget* container) {
    auto* combo = new QComboBox(container);
    combo->setEditable(true);
    // Position p must always stand for its entry.
    combo->setInsertPolicy(QComboBox::NoInsert);
    // Leaving the edit line chooses nothing: only a pick from the list or the arrow keys
    // do. Qt would otherwise raise activated when the focus moves on with a text that
    // names an entry, and so open a port behind the operator's back.
    QObject::disconnect(combo->lineEdit(), SIGNAL(editingFinished()), combo, nullptr);
    return combo;
}

QFrame* newPicture(const layout::Control& row, QWidget* container) {
    auto* frame = new QFrame(container);
    if (row.style & layout::Grey) {
        frame->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        QPalette palette = frame->palette();
        palette.setColor(QPalette::Window, kPanelGrey);
        frame->setPalette(palette);
        frame->setAutoFillBackground(true);
    }
    return frame;
}

QWidget* newControl(const layout::Control& row, QWidget* container, FrameSync* sync) {
    using layout::Kind;
    // Frames, labels and buttons carry captions; what a box holds at first is data.
    const bool captioned =
        row.kind == Kind::Frame || row.kind == Kind::Label || row.kind == Kind::Button;
    const QString caption = captioned ? translated(row.text) : QString::fromUtf8(row.text);
    switch (row.kind) {
    case Kind::Frame:
        return new QGroupBox(caption, container);
    case Kind::Label:
        return newLabel(row, caption, container);
    case Kind::Combo:
        return newList(container);
    case Kind::Button:
        return new QPushButton(caption, container);
    case Kind::TextBox: {
        QLineEdit* box = newTextBox(caption, container);
        if (row.style & layout::Centred) {
            box->setAlignment(Qt::AlignCenter);
        }
        return box;
    }
    case Kind::MemoBox: {
        auto* memo = new ReplyBox(caption, sync, container);
        memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        return memo;
    }
    case Kind::Picture:
        return newPicture(row, container);
    case Kind::Image: {
        auto* image = new QLabel(container);
        image->setPixmap(QPixmap::fromImage(lampPicture(row.field)));
        image->setScaledContents(true);
        return image;
    }
    case Kind::Line:
        return new LineShape(QPoint(layout::pixels(row.left), layout::pixels(row.top)),
                             QPoint(layout::pixels(row.width), layout::pixels(row.height)),
                             container);
    }
    return nullptr; // not reached: every kind is handled
}

void buildControls(frmMainControls& ui, QWidget* frmMain, FrameSync* sync) {
    for (const layout::Control& row : layout::kControls) {
        QWidget* container = controlAt(ui, row.parent);
        if (container == nullptr) {
            container = frmMain;
        }
        QWidget* widget = newControl(row, container, sync);
        widget->setObjectName(QString::fromUtf8(row.name));
        if (row.kind != layout::Kind::Line) {
            widget->setGeometry(placed(row.left, row.top, row.width, row.height));
        }
        if (*row.tip) {
            widget->setToolTip(translated(row.tip));
        }
        bind(ui, row.field, widget);
    }

    // "COM1" to "COM16"; startup's search of the list goes by its count.
    constexpr int kPortEntries = 16;
    for (int port = 1; port <= kPortEntries; ++port) {
        ui.Combo1->addItem(QString::fromStdString(serial::portLabel(port)));
    }
    ui.Combo2->addItems({QStringLiteral("9600"), QStringLiteral("19200"), QStringLiteral("38400")});
    for (QComboBox* combo : {ui.Combo1, ui.Combo2}) {
        combo->setCurrentIndex(-1);
    }
    ui.Combo1->setEditText(QStringLiteral("COM4"));
    ui.Combo2->setEditText(QStringLiteral("19200"));
}

// Whether font has a glyph of its own for c that draws something.
bool draws(const QFont& font, QChar c) {
    const QRawFont raw = QRawFont::fromFont(font);
    const QList<quint32> glyphs = raw.glyphIndexesForString(QString(c));
    return raw.supportsCharacter(c) && glyphs.size() == 1 &&
           !raw.pathForGlyph(glyphs.first()).isEmpty();
}

// WenQuanYi Micro Hei, the CJK font that Chinese locales choose on Debian, maps "℃" to an
// empty glyph, and Qt falls back only for characters a font lacks: the unit showed nothing.
// Such a font gives way to the first of the system's that draws c; nullopt: font will do.
std::optional<QFont> fontDrawing(const QFont& font, QChar c) {
    if (!QRawFont::fromFont(font).supportsCharacter(c) || draws(font, c)) {
        return std::nullopt;
    }
    QStringList families{QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans"),
                         QStringLiteral("Liberation Sans")};
    families += QFontDatabase::families();
    for (const QString& family : families) {
        QFont candidate = font;
        candidate.setFamilies({family});
        if (QFontInfo(candidate).family() == family && draws(candidate, c)) {
            return candidate;
        }
    }
    return std::nullopt;
}

void buildValueGrid(frmMainControls& ui, FrameSync* sync) {
    using namespace layout;
    WantedWidths widths;
    const std::optional<QFont> degreesFont = fontDrawing(ui.PictureShow->font(), QChar(0x2103));
    for (int i = 0; i < frmMainControls::kValueCount; ++i) {
        const std::size_t at = static_cast<std::size_t>(i / kGridRows);
        const GridColumn& column = kGridColumns[at];
        const int top = kGridTop + kGridRowStep * (i % kGridRows);
        const int channel = rx4480k::channelOf(i);
        const bool temperature = rx4480k::isTemperature(i);

        auto* label = new QLabel((temperature ? QCoreApplication::translate("frmMain", "%1#温度值")
                                              : QCoreApplication::translate("frmMain", "%1#湿度值"))
                                     .arg(channel),
                                 ui.PictureShow);
        label->setObjectName(QStringLiteral("lblValue(%1)").arg(i));
        auto* box = new ValueBox(QStringLiteral("0"), sync, ui.PictureShow);
        box->setGeometry(placed(column.boxLeft, top, kGridBoxWidth, kGridBoxHeight));
        box->setObjectName(QStringLiteral("txtValue(%1)").arg(i));
        // Units go by row; a column holds whole channels, so the row's is the reading's.
        const std::string_view unitText = rx4480k::quantity(rx4480k::quantityOf(i)).unit;
        auto* unit =
            new QLabel(QString::fromUtf8(unitText.data(), static_cast<qsizetype>(unitText.size())),
                       ui.PictureShow);
        unit->setObjectName(QStringLiteral("lblDanWei(%1)").arg(i));
        if (temperature && degreesFont) {
            unit->setFont(*degreesFont);
        }

        // "10#温度值" and "%RH" are wider than their places in most fonts: a label grows to
        // the right, up to what stands beside it, rather than clip its text.
        placeLabel(label, placed(column.labelLeft, top, kGridLabelWidth, kGridLabelHeight),
                   pixels(column.boxLeft), widths);
        placeLabel(unit, placed(column.unitLeft, top, kGridUnitWidth, kGridLabelHeight),
                   at + 1 < std::size(kGridColumns) ? pixels(kGridColumns[at + 1].labelLeft)
                                                    : ui.PictureShow->width(),
                   widths);

        ui.lblValue[i] = label;
        ui.txtValue[i] = box;
        ui.lblDanWei[i] = unit;
    }
}

} // namespace

void setupUi(frmMainControls& ui, QWidget* frmMain, FrameSync* sync) {
    buildControls(ui, frmMain, sync);
    buildValueGrid(ui, sync);
    // They change on every poll.
    for (QWidget* widget :
         std::initializer_list<QWidget*>{ui.lblCounter, ui.lblErrCounter, ui.Picture2}) {
        Backdrop::install(widget);
    }
}

} // namespace ui
