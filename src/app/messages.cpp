#include "messages.h"

#include "apptitle.h"

#include <QMessageBox>

void MessageBoxes::show(const QString& prompt, const QString& caption, MessageIcon icon) {
    QMessageBox box(icon == MessageIcon::Warning ? QMessageBox::Warning : QMessageBox::NoIcon,
                    caption.isEmpty() ? QString::fromUtf8(kAppTitle) : caption, prompt,
                    QMessageBox::Ok, parent_);
    box.exec();
}
