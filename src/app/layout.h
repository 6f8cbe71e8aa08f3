#pragma once

#include "app/frmmaincontrols.h"

#include <QtGlobal>

#include <array>
#include <cstddef>
#include <iterator>
#include <variant>

// Where every control of the window stands, in twips (15 to a pixel at 96 dpi), relative to
// its container: the client area, a group frame or a picture box.

namespace layout {

enum class Kind { Frame, Label, Combo, Button, TextBox, MemoBox, Picture, Image, Line };

enum Style : unsigned {
    Plain = 0,
    Centred = 1U << 0,
    RedText = 1U << 1,
    Wrapped = 1U << 2,
    Grey = 1U << 3, // the value panel's back colour
};

// A control's field in the form class; no field (std::monostate) is the client area.
using C = ui::frmMainControls;
using Field =
    std::variant<std::monostate, QGroupBox * C::*, QFrame * C::*, QLabel * C::*, QComboBox * C::*,
                 QPushButton * C::*, QLineEdit * C::*, ui::ReplyBox * C::*, QWidget * C::*>;

struct Control {
    Kind kind;
    Field field;
    const char* name; // the object name
    Field parent;
    int left, top, width, height; // a line: from (left, top) to (width, height)
    const char* text; // a caption marked for translation in the context "frmMain", or data
    const char* tip;
    unsigned style;
};

constexpr int kClientWidth = 10710;
constexpr int kClientHeight = 9075;

constexpr int pixels(int twips) {
    return (twips * 2 + 15) / 30;
}

// The register count the window starts with: every register of the module, as text.
inline constexpr auto kAllRegistersText = [] {
    std::array<char, 8> text{};
    int digits = 0;
    for (int n = rx4480k::kRegisters; n > 0; n /= 10) {
        ++digits;
    }
    for (int i = digits - 1, n = rx4480k::kRegisters; i >= 0; --i, n /= 10) {
        text[static_cast<std::size_t>(i)] = static_cast<char>('0' + n % 10);
    }
    return text;
}();

// In creation order, which is also the stacking order of overlapping siblings.
// clang-format off
inline constexpr Control kControls[] = {
    {Kind::Frame, &C::Frame5, "Frame5", {}, 0, 0, 6552, 660, QT_TRANSLATE_NOOP("frmMain", "串口设置"), "", Plain},
    {Kind::Frame, &C::Frame6, "Frame6", {}, 6720, 0, 3855, 615, QT_TRANSLATE_NOOP("frmMain", "运行状态指示"), "", Plain},
    {Kind::Frame, &C::Frame10, "Frame10", {}, 0, 720, 6612, 735, QT_TRANSLATE_NOOP("frmMain", "MODBUS设置"), "", Plain},
    {Kind::Frame, &C::Frame12, "Frame12", {}, 6720, 720, 3855, 2175, QT_TRANSLATE_NOOP("frmMain", "设备ID修改操作(子功能号0x0B )"), "", Plain},
    {Kind::Frame, &C::Frame2, "Frame2", {}, 0, 1560, 6612, 5895, QT_TRANSLATE_NOOP("frmMain", "观察窗"), "", Plain},
    {Kind::Frame, &C::Frame11, "Frame11", {}, 6720, 3000, 3855, 4455, QT_TRANSLATE_NOOP("frmMain", "数据查询操作"), "", Plain},
    {Kind::Frame, &C::Frame1, "Frame1", {}, 0, 7560, 10575, 1215, QT_TRANSLATE_NOOP("frmMain", "二次开发命令观察窗口"), "", Plain},

    {Kind::Label, &C::Label3, "Label3", &C::Frame5, 120, 240, 615, 255, QT_TRANSLATE_NOOP("frmMain", "串口号"), "", Plain},
    {Kind::Combo, &C::Combo1, "Combo1", &C::Frame5, 720, 240, 1095, 300, "COM4", "", Plain},
    {Kind::Label, &C::Label5_2, "Label5(2)", &C::Frame5, 2040, 240, 615, 255, QT_TRANSLATE_NOOP("frmMain", "波特率"), "", Plain},
    {Kind::Combo, &C::Combo2, "Combo2", &C::Frame5, 2640, 240, 1095, 300, "19200", "", Plain},
    {Kind::Button, &C::cmdCom, "cmdCom", &C::Frame5, 4560, 220, 1095, 375, QT_TRANSLATE_NOOP("frmMain", "保存设置"), "", Plain},

    {Kind::Picture, &C::Picture2, "Picture2", &C::Frame6, 120, 240, 900, 255, "", "", Plain},
    {Kind::Image, &C::imgConnected, "imgConnected", &C::Picture2, 360, 0, 240, 240, "", QT_TRANSLATE_NOOP("frmMain", "数据采集通讯状态指示"), Plain},
    {Kind::Image, &C::ImgYellow, "ImgYellow", &C::Picture2, 360, 0, 240, 240, "", QT_TRANSLATE_NOOP("frmMain", "数据采集通讯状态指示"), Plain},
    {Kind::Image, &C::imgNotConnected, "imgNotConnected", &C::Picture2, 360, 0, 225, 240, "", QT_TRANSLATE_NOOP("frmMain", "数据采集通讯状态指示"), Plain},
    {Kind::Label, &C::lblErrCounter, "lblErrCounter", &C::Frame6, 1200, 240, 855, 255, "0", QT_TRANSLATE_NOOP("frmMain", "误码率"), Centred},
    {Kind::Line, &C::Line1, "Line1", &C::Frame6, 2160, 240, 2040, 480, "", "", Plain},
    {Kind::Label, &C::lblCounter, "lblCounter", &C::Frame6, 2280, 240, 735, 255, "0", QT_TRANSLATE_NOOP("frmMain", "测试统计"), Centred},

    {Kind::Label, &C::Label8_0, "Label8(0)", &C::Frame10, 120, 360, 855, 255, QT_TRANSLATE_NOOP("frmMain", "设备地址"), "", Plain},
    {Kind::TextBox, &C::txtStationID, "txtStationID", &C::Frame10, 840, 360, 495, 270, "2", "", Centred},
    {Kind::Label, &C::Label8_3, "Label8(3)", &C::Frame10, 1560, 360, 855, 255, QT_TRANSLATE_NOOP("frmMain", "功 能 码"), "", Plain},
    {Kind::TextBox, &C::txtFunID, "txtFunID", &C::Frame10, 2280, 360, 495, 270, "3", "", Centred},
    {Kind::Label, &C::Label8_1, "Label8(1)", &C::Frame10, 2880, 360, 855, 255, QT_TRANSLATE_NOOP("frmMain", "超始地址"), "", Plain},
    {Kind::TextBox, &C::txtStartID, "txtStartID", &C::Frame10, 3600, 360, 495, 270, "0", "", Centred},
    {Kind::Label, &C::Label8_2, "Label8(2)", &C::Frame10, 4920, 360, 732, 252, QT_TRANSLATE_NOOP("frmMain", "数据长度"), "", Plain},
    {Kind::TextBox, &C::txtDataLength, "txtDataLength", &C::Frame10, 5640, 360, 495, 270, kAllRegistersText.data(), "", Centred},

    {Kind::Label, &C::Label2_7, "Label2(7)", &C::Frame12, 120, 840, 1575, 255, QT_TRANSLATE_NOOP("frmMain", "地址       "), "", Plain},
    {Kind::TextBox, &C::txtSetID_0, "txtSetID(0)", &C::Frame12, 720, 840, 435, 270, "1", "", Plain},
    {Kind::Button, &C::cmdReadAdd, "cmdReadAdd", &C::Frame12, 1920, 840, 1095, 375, QT_TRANSLATE_NOOP("frmMain", "读地址"), "", Plain},
    {Kind::Label, &C::Label2_13, "Label2(13)", &C::Frame12, 240, 1440, 2775, 615, QT_TRANSLATE_NOOP("frmMain", "地址值范围为：1-63,由设备内部拔码开关决定设置地址"), "", RedText | Wrapped},

    {Kind::Picture, &C::PictureShow, "PictureShow", &C::Frame2, 120, 240, 6252, 5535, "", "", Grey},

    {Kind::Label, &C::Label8_4, "Label8(4)", &C::Frame11, 120, 480, 1215, 255, QT_TRANSLATE_NOOP("frmMain", "定时时长(ms)"), "", Plain},
    {Kind::TextBox, &C::txtTimerSet, "txtTimerSet", &C::Frame11, 1380, 480, 615, 270, "1000", "", Plain},
    {Kind::Button, &C::comDoOnce, "comDoOnce", &C::Frame11, 1080, 1560, 1515, 615, QT_TRANSLATE_NOOP("frmMain", "单次"), "", Plain},
    {Kind::Button, &C::cmdOneM, "cmdOneM", &C::Frame11, 1080, 2520, 1515, 615, QT_TRANSLATE_NOOP("frmMain", "循环"), "", Plain},
    {Kind::Button, &C::cmdStopOnce, "cmdStopOnce", &C::Frame11, 1080, 3480, 1515, 615, QT_TRANSLATE_NOOP("frmMain", "停止"), "", Plain},

    {Kind::Label, &C::Label7, "Label7", &C::Frame1, 120, 240, 855, 255, QT_TRANSLATE_NOOP("frmMain", "发送命令:"), "", Plain},
    {Kind::TextBox, &C::txtCommand, "txtCommand", &C::Frame1, 960, 240, 9495, 315, "", "", Plain},
    {Kind::MemoBox, &C::txtState, "txtState", &C::Frame1, 120, 600, 10335, 495, "", "", Plain},
};
// clang-format on

// The value grid inside PictureShow: element i is reading i of the module (rx4480k::channelOf,
// rx4480k::quantityOf), in column i / kGridRows and row i % kGridRows.
struct GridColumn {
    int labelLeft, boxLeft, unitLeft;
};
inline constexpr GridColumn kGridColumns[] = {{240, 1200, 2040}, {2880, 3840, 4680}};
constexpr int kGridRows = 12;
// Units go by row, so a column must hold whole channels.
static_assert(kGridRows % rx4480k::kQuantities == 0, "a grid row's quantity depends on its column");
static_assert(std::size(kGridColumns) * kGridRows >= std::size_t{C::kValueCount},
              "the value grid has fewer places than the module has readings");
constexpr int kGridTop = 240;
constexpr int kGridRowStep = 435;
constexpr int kGridLabelWidth = 855, kGridBoxWidth = 735, kGridUnitWidth = 255;
constexpr int kGridLabelHeight = 255, kGridBoxHeight = 270;

// What the table promises the builder, checked when it is compiled.
constexpr bool fieldFits(Kind kind, const Field& field) {
    switch (kind) {
    case Kind::Frame:
        return std::holds_alternative<QGroupBox * C::*>(field);
    case Kind::Label:
    case Kind::Image:
        return std::holds_alternative<QLabel * C::*>(field);
    case Kind::Combo:
        return std::holds_alternative<QComboBox * C::*>(field);
    case Kind::Button:
        return std::holds_alternative<QPushButton * C::*>(field);
    case Kind::TextBox:
        return std::holds_alternative<QLineEdit * C::*>(field);
    case Kind::MemoBox:
        return std::holds_alternative<ui::ReplyBox * C::*>(field);
    case Kind::Picture:
        return std::holds_alternative<QFrame * C::*>(field);
    case Kind::Line:
        return std::holds_alternative<QWidget * C::*>(field);
    }
    return false;
}

constexpr bool everyRowFitsItsField() {
    for (const Control& row : kControls) {
        if (!fieldFits(row.kind, row.field)) {
            return false;
        }
    }
    return true;
}

constexpr bool noFieldTwice() {
    for (std::size_t i = 0; i < std::size(kControls); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (kControls[j].field == kControls[i].field) {
                return false;
            }
        }
    }
    return true;
}

// A container is a frame or a picture box made before what it holds.
constexpr bool containersComeFirst() {
    for (std::size_t i = 0; i < std::size(kControls); ++i) {
        bool found = std::holds_alternative<std::monostate>(kControls[i].parent);
        for (std::size_t j = 0; j < i; ++j) {
            const Control& container = kControls[j];
            found = found || (container.field == kControls[i].parent &&
                              (container.kind == Kind::Frame || container.kind == Kind::Picture));
        }
        if (!found) {
            return false;
        }
    }
    return true;
}

static_assert(everyRowFitsItsField(), "a row's kind does not match the type of its field");
static_assert(noFieldTwice(), "two rows name the same field");
static_assert(containersComeFirst(), "a row's container is not a frame or picture made before it");
// The form class holds nothing but control pointers: one for each row and the value grid.
static_assert(sizeof(C) == (std::size(kControls) + 3 * C::kValueCount) * sizeof(void*),
              "a field of ui::frmMainControls has no row in kControls");

} // namespace layout
