// The settings folder agrees with Qt's idea of the per-user config folder.
#include "serial/settingsfolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// cleanPath drops trailing and doubled slashes, so the comparisons are between folders and not
// between spellings.
QString cleaned(const std::filesystem::path& path) {
    return QDir::cleanPath(QString::fromStdString(path.string()));
}

QString qtConfigFolder() {
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
}

} // namespace

class TstSettingsFolder : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Qt builds AppConfigLocation from the config folder, the organization name and the
        // application name. An empty organization adds no level, which leaves <config>/rx4480k.
        QCoreApplication::setApplicationName("rx4480k");
        QCoreApplication::setOrganizationName({});
        QVERIFY(home_.isValid());
        QVERIFY(config_.isValid());
    }

    void agreesWithQStandardPaths_data() {
        QTest::addColumn<QByteArray>("xdg");
        QTest::addColumn<bool>("xdgSet");
        QTest::newRow("XDG_CONFIG_HOME") << config_.path().toUtf8() << true;
        QTest::newRow("XDG_CONFIG_HOME with a slash") << (config_.path() + "/").toUtf8() << true;
        QTest::newRow("XDG_CONFIG_HOME empty") << QByteArray() << true;
        QTest::newRow("XDG_CONFIG_HOME unset") << QByteArray() << false;
    }

    void agreesWithQStandardPaths() {
        QFETCH(QByteArray, xdg);
        QFETCH(bool, xdgSet);
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldXdg = qgetenv("XDG_CONFIG_HOME");
        // qgetenv gives an empty array for an unset variable and for an empty one, so this flag is
        // needed to restore the right state.
        const bool hadXdg = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        qputenv("HOME", home_.path().toUtf8());
        xdgSet ? qputenv("XDG_CONFIG_HOME", xdg) : qunsetenv("XDG_CONFIG_HOME");

        const QString qt = qtConfigFolder();
        const QString ours = cleaned(serial::userConfigFolder());
        // The installed tool's folder is not writable for a plain user; a missing one is
        // writable for nobody.
        const QString chosen = cleaned(serial::settingsFolder(
            std::filesystem::path(home_.path().toStdString()) / "no-such-bin"));
        // Looked up after settingsFolder() has run, since its fallback is what creates the folder.
        const bool created = QFileInfo(qt).isDir();

        // The environment is restored before the comparisons, because a failing QCOMPARE returns
        // from the function at once and would skip it.
        qputenv("HOME", oldHome);
        hadXdg ? qputenv("XDG_CONFIG_HOME", oldXdg) : qunsetenv("XDG_CONFIG_HOME");

        QCOMPARE(ours, qt);
        QCOMPARE(chosen, qt);
        QVERIFY2(created, qPrintable(qt));
    }

private:
    // Both folders last for all rows. The first two rows resolve below config_ and the last two
    // below home_/.config, so the second of each pair finds the folder already made.
    QTemporaryDir home_;
    QTemporaryDir config_;
};

QTEST_GUILESS_MAIN(TstSettingsFolder)
#include "tst_settingsfolder.moc"
