#pragma once

#include <QObject>

namespace serial {
class MSComm;
}

// The port list's tooltip, written when it is about to show: which port is open and on which
// device, or that none is and how to choose one. Whatever closed the port (an unplugged
// adapter, a failed open), the tip tells the state of that moment.
class PortTip : public QObject {
public:
    PortTip(const serial::MSComm* comm, QObject* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const serial::MSComm* comm_;
};
