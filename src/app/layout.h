#pragma once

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

struct Control {
    Kind kind;
    const char* name;
    const char* parent;           // empty: the client area
    int left, top, width, height; // a line: from (left, top) to (width, height)
    const char* text;
    const char* tip;
    unsigned style;
};

constexpr int kClientWidth = 10710;
constexpr int kClientHeight = 9075;

constexpr int pixels(int twips) {
    return (twips * 2 + 15) / 30;
}

// In creation order, which is also the stacking order of overlapping siblings.
inline constexpr Control kControls[] = {
    {Kind::Frame, "Frame5", "", 0, 0, 6552, 660, "串口设置", "", Plain},
    {Kind::Frame, "Frame6", "", 6720, 0, 3855, 615, "运行状态指示", "", Plain},
    {Kind::Frame, "Frame10", "", 0, 720, 6612, 735, "MODBUS设置", "", Plain},
    {Kind::Frame, "Frame12", "", 6720, 720, 3855, 2175, "设备ID修改操作(子功能号0x0B )", "", Plain},
    {Kind::Frame, "Frame2", "", 0, 1560, 6612, 5895, "观察窗", "", Plain},
    {Kind::Frame, "Frame11", "", 6720, 3000, 3855, 4455, "数据查询操作", "", Plain},
    {Kind::Frame, "Frame1", "", 0, 7560, 10575, 1215, "二次开发命令观察窗口", "", Plain},

    {Kind::Label, "Label3", "Frame5", 120, 240, 615, 255, "串口号", "", Plain},
    {Kind::Combo, "Combo1", "Frame5", 720, 240, 1095, 300, "COM4", "", Plain},
    {Kind::Label, "Label5(2)", "Frame5", 2040, 240, 615, 255, "波特率", "", Plain},
    {Kind::Combo, "Combo2", "Frame5", 2640, 240, 1095, 300, "19200", "", Plain},
    {Kind::Button, "cmdCom", "Frame5", 4560, 220, 1095, 375, "保存设置", "", Plain},

    {Kind::Picture, "Picture2", "Frame6", 120, 240, 900, 255, "", "", Plain},
    {Kind::Image, "imgConnected", "Picture2", 360, 0, 240, 240, "", "数据采集通讯状态指示", Plain},
    {Kind::Image, "ImgYellow", "Picture2", 360, 0, 240, 240, "", "数据采集通讯状态指示", Plain},
    {Kind::Image, "imgNotConnected", "Picture2", 360, 0, 225, 240, "", "数据采集通讯状态指示",
     Plain},
    {Kind::Label, "lblErrCounter", "Frame6", 1200, 240, 855, 255, "0", "误码率", Centred},
    {Kind::Line, "Line1", "Frame6", 2160, 240, 2040, 480, "", "", Plain},
    {Kind::Label, "lblCounter", "Frame6", 2280, 240, 735, 255, "0", "测试统计", Centred},

    {Kind::Label, "Label8(0)", "Frame10", 120, 360, 855, 255, "设备地址", "", Plain},
    {Kind::TextBox, "txtStationID", "Frame10", 840, 360, 495, 270, "2", "", Centred},
    {Kind::Label, "Label8(3)", "Frame10", 1560, 360, 855, 255, "功 能 码", "", Plain},
    {Kind::TextBox, "txtFunID", "Frame10", 2280, 360, 495, 270, "3", "", Centred},
    {Kind::Label, "Label8(1)", "Frame10", 2880, 360, 855, 255, "超始地址", "", Plain},
    {Kind::TextBox, "txtStartID", "Frame10", 3600, 360, 495, 270, "0", "", Centred},
    {Kind::Label, "Label8(2)", "Frame10", 4920, 360, 732, 252, "数据长度", "", Plain},
    {Kind::TextBox, "txtDataLength", "Frame10", 5640, 360, 495, 270, "24", "", Centred},

    {Kind::Label, "Label2(7)", "Frame12", 120, 840, 1575, 255, "地址       ", "", Plain},
    {Kind::TextBox, "txtSetID(0)", "Frame12", 720, 840, 435, 270, "1", "", Plain},
    {Kind::Button, "cmdReadAdd", "Frame12", 1920, 840, 1095, 375, "读地址", "", Plain},
    {Kind::Label, "Label2(13)", "Frame12", 240, 1440, 2775, 615,
     "地址值范围为：1-63,由设备内部拔码开关决定设置地址", "", RedText | Wrapped},

    {Kind::Picture, "PictureShow", "Frame2", 120, 240, 6252, 5535, "", "", Grey},

    {Kind::Label, "Label8(4)", "Frame11", 120, 480, 1215, 255, "定时时长(ms)", "", Plain},
    {Kind::TextBox, "txtTimerSet", "Frame11", 1380, 480, 615, 270, "1000", "", Plain},
    {Kind::Button, "comDoOnce", "Frame11", 1080, 1560, 1515, 615, "单次", "", Plain},
    {Kind::Button, "cmdOneM", "Frame11", 1080, 2520, 1515, 615, "循环", "", Plain},
    {Kind::Button, "cmdStopOnce", "Frame11", 1080, 3480, 1515, 615, "停止", "", Plain},

    {Kind::Label, "Label7", "Frame1", 120, 240, 855, 255, "发送命令:", "", Plain},
    {Kind::TextBox, "txtCommand", "Frame1", 960, 240, 9495, 315, "", "", Plain},
    {Kind::MemoBox, "txtState", "Frame1", 120, 600, 10335, 495, "", "", Plain},
};

// The value grid inside PictureShow: element i is channel i / 2 + 1, temperature for an even
// i, humidity for an odd one, in column i / 12 and row i % 12.
struct GridColumn {
    int labelLeft, boxLeft, unitLeft;
};
inline constexpr GridColumn kGridColumns[] = {{240, 1200, 2040}, {2880, 3840, 4680}};
constexpr int kGridTop = 240;
constexpr int kGridRowStep = 435;
constexpr int kGridLabelWidth = 855, kGridBoxWidth = 735, kGridUnitWidth = 255;
constexpr int kGridLabelHeight = 255, kGridBoxHeight = 270;

} // namespace layout
