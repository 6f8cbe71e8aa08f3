#pragma once

#include "modbus/rx4480k.h"

#include <array>

class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace ui {

class ReplyBox;
class ValueBox;

// Every control of the window, typed, in the manner of a form class made by uic. setupUi
// builds them from the table in layout.h, which names each row's field here: a row without a
// field does not compile, and a field without a row is caught by a static_assert there.
// Element i of a control array Name(i) is the field Name_i.
struct frmMainControls {
    static constexpr int kValueCount = rx4480k::kReadings;

    QGroupBox* Frame5 = nullptr;
    QGroupBox* Frame6 = nullptr;
    QGroupBox* Frame10 = nullptr;
    QGroupBox* Frame12 = nullptr;
    QGroupBox* Frame2 = nullptr;
    QGroupBox* Frame11 = nullptr;
    QGroupBox* Frame1 = nullptr;

    QLabel* Label3 = nullptr;
    QComboBox* Combo1 = nullptr;
    QLabel* Label5_2 = nullptr;
    QComboBox* Combo2 = nullptr;
    QPushButton* cmdCom = nullptr;

    QFrame* Picture2 = nullptr;
    QLabel* imgConnected = nullptr;
    QLabel* ImgYellow = nullptr;
    QLabel* imgNotConnected = nullptr;
    QLabel* lblErrCounter = nullptr;
    QWidget* Line1 = nullptr;
    QLabel* lblCounter = nullptr;

    QLabel* Label8_0 = nullptr;
    QLineEdit* txtStationID = nullptr;
    QLabel* Label8_3 = nullptr;
    QLineEdit* txtFunID = nullptr;
    QLabel* Label8_1 = nullptr;
    QLineEdit* txtStartID = nullptr;
    QLabel* Label8_2 = nullptr;
    QLineEdit* txtDataLength = nullptr;

    QLabel* Label2_7 = nullptr;
    QLineEdit* txtSetID_0 = nullptr;
    QPushButton* cmdReadAdd = nullptr;
    QLabel* Label2_13 = nullptr;

    QFrame* PictureShow = nullptr;

    QLabel* Label8_4 = nullptr;
    QLineEdit* txtTimerSet = nullptr;
    QPushButton* comDoOnce = nullptr;
    QPushButton* cmdOneM = nullptr;
    QPushButton* cmdStopOnce = nullptr;

    QLabel* Label7 = nullptr;
    QLineEdit* txtCommand = nullptr;
    ReplyBox* txtState = nullptr;

    // The value grid inside PictureShow.
    std::array<ValueBox*, kValueCount> txtValue{};
    std::array<QLabel*, kValueCount> lblValue{};
    std::array<QLabel*, kValueCount> lblDanWei{};
};

class FrameSync;

// Makes every control a child of frmMain, at its place, with its start text, into ui. The
// value boxes and the reply box bring their look up to their state through sync.
void setupUi(frmMainControls& ui, QWidget* frmMain, FrameSync* sync);

} // namespace ui
