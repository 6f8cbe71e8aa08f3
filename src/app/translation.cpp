#include "app/translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace translation {

namespace {

// "en-US", "zh_CN", "C" give "en", "zh", "c".
QString languageOf(const QString& tag) {
    return tag.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0).toLower();
}

} // namespace

Language choose(const QString& messagesLocale, const QStringList& uiLanguages) {
    const QString messages = languageOf(messagesLocale);
    if (messages.isEmpty() || messages == QLatin1String("c") ||
        messages == QLatin1String("posix")) {
        return Language::Chinese;
    }
    for (const QString& tag : uiLanguages) {
        const QString language = languageOf(tag);
        if (language == QLatin1String("zh")) {
            return Language::Chinese;
        }
        if (language == QLatin1String("en")) {
            return Language::English;
        }
    }
    return Language::English;
}

Language forSystemLocale() {
    const QLocale locale = QLocale::system();
    return choose(locale.name(), locale.uiLanguages());
}

QString name(Language language) {
    return language == Language::English ? QStringLiteral("English") : QStringLiteral("Chinese");
}

std::unique_ptr<QTranslator> install(Language language) {
    if (language == Language::Chinese) {
        return nullptr;
    }
    auto translator = std::make_unique<QTranslator>();
    // Built into the program by CMake (qt_add_translations).
    if (!translator->load(QStringLiteral(":/i18n/rx4480k-tool_en.qm")) ||
        !QCoreApplication::installTranslator(translator.get())) {
        qWarning("rx4480k-tool: the English translation did not load; the window stays Chinese");
        return nullptr;
    }
    return translator;
}

QString qtTranslationsFolder() {
#ifdef Q_OS_WIN
    return QCoreApplication::applicationDirPath() + QStringLiteral("/translations");
#else
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
#endif
}

std::unique_ptr<QTranslator> installQt(Language language) {
    if (language == Language::English) {
        return nullptr;
    }
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), qtTranslationsFolder()) ||
        !QCoreApplication::installTranslator(translator.get())) {
        qWarning("rx4480k-tool: Qt's Chinese texts (qtbase_zh_CN.qm) are not in %s; its message "
                 "boxes' buttons stay English",
                 qUtf8Printable(qtTranslationsFolder()));
        return nullptr;
    }
    return translator;
}

wording::Translate forLibraries() {
    return [](const char* source) {
        return QCoreApplication::translate("frmMain", source).toStdString();
    };
}

} // namespace translation
