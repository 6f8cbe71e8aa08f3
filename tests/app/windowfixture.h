#pragma once

#include "fakeserialbackend.h"
#include "frmmain.h"
#include "intervaltimer.h"
#include "mscomm.h"
#include "qtpath.h"
#include "recordingmessages.h"
#include "windowtesting.h"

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
