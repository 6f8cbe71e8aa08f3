#pragma once

#include <QtGlobal>

// Before the application object: Qt 6.4's default GDI font engine leaves the text of every line
// edit undrawn under Wine (the value boxes stay blank); DirectWrite, Qt's default from 6.8 on,
// draws it there as on Windows. An engine chosen through QT_QPA_PLATFORM stays.
inline void chooseWindowsFontEngine() {
#ifdef Q_OS_WIN
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "windows:fontengine=directwrite");
    }
#endif
}
