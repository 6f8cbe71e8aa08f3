#include "app/portmarks.h"

#include "serial/portname.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFont>

namespace {

QString tipOf(int port, const serial::PortReach* reach) {
    const QString com = QString::fromStdString(serial::portLabel(port));
    if (reach == nullptr) {
        return QCoreApplication::translate("frmMain", "%1：没有设备").arg(com);
    }
    const QString name = QString::fromStdString(reach->name);
    if (reach->gateway) {
        return QCoreApplication::translate("frmMain", "%1：网关 %2").arg(com, name);
    }
    QString tip = QCoreApplication::translate("frmMain", "%1：%2").arg(com, name);
    if (reach->device != reach->name) {
        tip += QStringLiteral(" (%1)").arg(QString::fromStdString(reach->device));
    }
    if (!reach->description.empty()) {
        tip += QStringLiteral("\n") + QString::fromStdString(reach->description);
    }
    return tip;
}

} // namespace

PortMarks::PortMarks(QComboBox* combo, Inventory inventory)
    : QObject(combo), combo_(combo), view_(combo->view()), inventory_(std::move(inventory)) {
    view_->installEventFilter(this);
}

void PortMarks::refresh() {
    const int count = combo_->count();
    const std::vector<serial::PortReach> reach = inventory_(1, count);
    auto next = reach.begin();
    QFont bold = combo_->view()->font();
    bold.setBold(true);
    for (int position = 0; position < count; ++position) {
        const int port = position + 1;
        while (next != reach.end() && next->port < port) {
            ++next;
        }
        const serial::PortReach* found =
            next != reach.end() && next->port == port ? &*next : nullptr;
        combo_->setItemData(position, found != nullptr ? QVariant(bold) : QVariant(), Qt::FontRole);
        combo_->setItemData(position, tipOf(port, found), Qt::ToolTipRole);
    }
}

bool PortMarks::eventFilter(QObject* watched, QEvent* event) {
    // The list's view sends events while the list is being destroyed: nothing of the list is
    // asked before the event is known to be the view's showing.
    if (event->type() == QEvent::Show && watched == view_) {
        refresh();
    }
    return false;
}
