#include "app/messages.h"

#include "app/apptitle.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QScopeGuard>

void MessageBoxes::show(const QString& prompt, const QString& caption, MessageIcon icon,
                        const QString& detail) {
    QMessageBox box(icon == MessageIcon::Warning ? QMessageBox::Warning : QMessageBox::NoIcon,
                    caption.isEmpty() ? QCoreApplication::translate("frmMain", kAppTitle) : caption,
                    prompt, QMessageBox::Ok, parent_);
    // Under the prompt, not behind "Show Details…": the cause is what the operator needs.
    box.setInformativeText(detail);
    box.exec();
}

void GuardedMessages::show(const QString& prompt, const QString& caption, MessageIcon icon,
                           const QString& detail) {
    ++open_;
    const auto closed = qScopeGuard([this] { --open_; });
    shown_.show(prompt, caption, icon, detail);
}
