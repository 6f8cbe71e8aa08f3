#pragma once

#include "app/frmmain.h"
#include "app/intervaltimer.h"
#include "serial/mscomm.h"
#include "serial/qtpath.h"
#include "support/fakeserialbackend.h"
#include "support/recordingmessages.h"
#include "support/windowtesting.h"

#include <QApplication>
#include <QByteArray>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPalette>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <utility>

// How typed keys reach the window. Under X they go to the widget that holds the focus; an
// editable list holds it itself and hands each key on to its edit line.
enum class KeyRoute {
    Focus,    // to QApplication::focusWidget()
    Window,   // to the window, as the window system delivers them
    EditLine, // straight to a list's edit line
};
Q_DECLARE_METATYPE(KeyRoute)

// Each route with its name, for a test's rows.
inline constexpr std::pair<const char*, KeyRoute> kKeyRoutes[] = {
    {"at the focus", KeyRoute::Focus},
    {"through the window", KeyRoute::Window},
    {"to the edit line", KeyRoute::EditLine},
};

// The operator clicks into control (into a list's edit line) with the window shown and active.
inline void clickInto(QWidget* control) {
    auto* combo = qobject_cast<QComboBox*>(control);
    QWidget* target = combo != nullptr ? combo->lineEdit() : control;
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->rect().center());
    QTRY_VERIFY(control->hasFocus());
}

inline void pressKey(QWidget* control, KeyRoute route, Qt::Key key,
                     Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    switch (route) {
    case KeyRoute::Focus:
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
        break;
    case KeyRoute::Window:
        QTest::keyClick(control->window()->windowHandle(), key, modifiers);
        break;
    case KeyRoute::EditLine:
        QTest::keyClick(qobject_cast<QComboBox*>(control)->lineEdit(), key, modifiers);
        break;
    }
}

// Clicks into control, selects its whole text and types keys over it, then presses finish
// (Qt::Key_unknown: none).
inline void typeOver(QWidget* control, KeyRoute route, const QString& keys,
                     Qt::Key finish = Qt::Key_unknown) {
    clickInto(control);
    pressKey(control, route, Qt::Key_A, Qt::ControlModifier);
    pressKey(control, route, Qt::Key_Backspace);
    switch (route) {
    case KeyRoute::Focus:
        QTest::keyClicks(QApplication::focusWidget(), keys);
        break;
    case KeyRoute::Window:
        for (const QChar key : keys) {
            QTest::keyClick(control->window()->windowHandle(), key.toLatin1());
        }
        break;
    case KeyRoute::EditLine:
        QTest::keyClicks(qobject_cast<QComboBox*>(control)->lineEdit(), keys);
        break;
    }
    if (finish != Qt::Key_unknown) {
        pressKey(control, route, finish);
    }
}

// The real window in a temporary folder, with the fake serial backend and recorded messages.
// Port n is the device /dev/ttyS<n-1> there, as no ports/ link exists.
class Window {
public:
    // commSet: the bytes of comm.set, or nullptr for no file.
    explicit Window(const char* commSet = "4,19200\r\n") {
        if (commSet != nullptr) {
            writeCommSet(commSet);
        }
        auto owned = std::make_unique<serial::FakeSerialBackend>();
        fake = owned.get();
        form = std::make_unique<frmMain>(std::move(owned), serial::toPath(dir.path()), &messages);
    }

    // Builds the window and runs its startup.
    static std::unique_ptr<Window> started(const char* commSet = "4,19200\r\n",
                                           const std::function<void(Window&)>& before = {}) {
        auto window = std::make_unique<Window>(commSet);
        if (before) {
            before(*window);
        }
        window->form->Form_Load();
        return window;
    }

    void writeCommSet(const QByteArray& bytes) const { QVERIFY(::writeCommSet(dir.path(), bytes)); }
    QByteArray commSet() const {
        QFile file(commSetPath(dir.path()));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    const QWidget* lamp() const { return visibleLamp(form->view()); }
    QColor valueColour(int i) const { return ::valueColour(form->view(), i); }

    // Chooses entry p of the port list as the operator does.
    void choosePort(int position) const {
        form->view().Combo1->setCurrentIndex(position);
        emit form->view().Combo1->activated(position);
    }

    // Leaves PortReady set and the port closed: the operator chooses COM4 while its device is
    // absent.
    void chooseAbsentPort() const {
        fake->setAbsent(QStringLiteral("/dev/ttyS3"));
        choosePort(3);
        QVERIFY(form->view().PortReady && !form->view().MSComm1->PortOpen());
    }

    QTemporaryDir dir;
    RecordingMessages messages;
    serial::FakeSerialBackend* fake = nullptr;
    std::unique_ptr<frmMain> form;
};
