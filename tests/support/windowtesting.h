#pragma once

#include "app/frmmain.h"
#include "app/lamp.h"
#include "app/replybox.h"
#include "app/valuebox.h"

#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <QTest>
#include <QWidget>

// Helpers of the window tests and the end-to-end tests.

// The value boxes' text colours: red while a request waits, black once a reply filled them.
inline const QColor kRed(255, 0, 0);
inline const QColor kBlack(0, 0, 0);

// The lamp image in front as the window has set it; the stacking follows within a frame.
inline const QWidget* visibleLamp(const frmMainView& view) {
    return view.lamp->front();
}

// The lamp image in front as stacked now, which is what is painted.
inline QWidget* stackedLamp(const frmMainView& view) {
    return view.Picture2->childAt(view.imgConnected->geometry().center());
}

// The colour as the window has set it; what is painted follows within a frame.
inline QColor valueColour(const frmMainView& view, int i) {
    return view.txtValue[i]->textColour();
}

// Bytes from hex text, blanks allowed: bytes("01 03 02").
inline QByteArray bytes(const char* hex) {
    return QByteArray::fromHex(QByteArray(hex).replace(' ', ""));
}

inline QString commSetPath(const QString& dir) {
    return QDir(dir).filePath(QStringLiteral("comm.set"));
}

// Writes comm.set in dir as it stands on disk, e.g. "4,19200\r\n".
inline bool writeCommSet(const QString& dir, const QByteArray& content) {
    QFile file(commSetPath(dir));
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// True when the condition turns true within ms: for what must not happen, which is not waited
// for longer than that.
template <typename Condition> bool happensWithin(int ms, Condition condition) {
    return QTest::qWaitFor(condition, ms);
}
