#include "app/porttip.h"

#include "app/translation.h"
#include "serial/comports.h"
#include "serial/mscomm.h"
#include "serial/portproblem.h"
#include "serial/serialdevices.h"

#include <QEvent>
#include <QWidget>

PortTip::PortTip(const serial::MSComm* comm, QObject* parent) : QObject(parent), comm_(comm) {}

bool PortTip::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        if (auto* widget = qobject_cast<QWidget*>(watched)) {
            widget->setToolTip(QString::fromStdString(serial::portStatus(
                comm_->PortOpen(), comm_->CommPort(),
                serial::namedDevice(comm_->device(), serial::systemSerialDevices()), comm_->baud(),
                translation::forLibraries())));
        }
    }
    return false; // the widget shows it
}
