#pragma once

#include "text/wording.h"

#include <QString>
#include <QStringList>

#include <memory>

class QTranslator;

// The window's language. Its texts are written in Chinese, the module maker's; English comes
// from a translation built into the program.
namespace translation {

enum class Language { Chinese, English };

// For a messages locale (LC_ALL, LC_MESSAGES or LANG, as QLocale::system().name() gives it)
// and the user's languages in order of preference (QLocale::uiLanguages(), which also reads
// LANGUAGE). The C and POSIX locales mean the program's own texts, as with gettext, whatever
// LANGUAGE says. Otherwise the first language the window speaks wins; where the user names
// neither, English, which far more users read than Chinese.
Language choose(const QString& messagesLocale, const QStringList& uiLanguages);

// The language for the user's locale.
Language forSystemLocale();

QString name(Language language);

// Makes the application speak language until the result is destroyed: English installs its
// translator, Chinese needs none (nullptr). A translation that does not load leaves Chinese,
// with a warning.
std::unique_ptr<QTranslator> install(Language language);

// Qt's own texts in the window's language (a message box's buttons): Chinese loads
// qtbase_zh_CN.qm from the folder qtTranslationsFolder() names; English needs none. nullptr
// when none is installed, as when the file is missing (the texts then stay English).
std::unique_ptr<QTranslator> installQt(Language language);

// Where Qt's own translations are: beside the program on Windows (it carries its own Qt), Qt's
// translations folder elsewhere.
QString qtTranslationsFolder();

// The window's texts written in the plain C++ libraries (the port problems, the port list's
// tip), through the application's translator as the window's own are.
wording::Translate forLibraries();

} // namespace translation
