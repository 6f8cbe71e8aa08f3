#include "commandline.h"

#include "endpoint.h"
#include "portlinks.h"
#include "qtpath.h"
#include "settingsfolder.h"
#include "translation.h"

#include <QCommandLineParser>
#include <QRegularExpression>
#ifndef _WIN32
#include <QSerialPortInfo>
#endif

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* kUsage =
    "Usage: rx4480k-tool [--help] [--version] [--list-ports] [--link COMn DEVICE|URL]";

void print(std::FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
}

int usageError(const QString& message) {
    print(stderr, "rx4480k-tool: " + message + "\n" + kUsage + "\n");
    return 2;
}

QString helpText(const QCommandLineParser& parser, const std::filesystem::path& folder) {
    const QString dir = QString::fromStdString(folder.string());
    QString text = parser.helpText();
    text.replace(QRegularExpression("^Usage: [^\n]*"), kUsage);
    return text + "\nSettings folder: " + dir +
           "\n  comm.set and ports/ live beside the program when its folder is writable and"
           "\n  is no system folder such as /usr/bin, else in the per-user folder"
           "\n  ~/.config/rx4480k ($XDG_CONFIG_HOME/rx4480k)."
           "\n\nPorts:"
           "\n  Port n (COMn in the port list) is the device that\n    " +
           dir + "/ports/comn\n  links to, else /dev/ttyS<n-1>. Link a USB adapter once:" +
           "\n    rx4480k-tool --list-ports" +
           "\n    rx4480k-tool --link COM3 /dev/serial/by-id/usb-..." +
           "\n  A module behind an Ethernet gateway: link the port to the gateway's URL," +
           "\n  tcp://HOST[:PORT] (Modbus TCP, port 502 by default) or rtu+tcp://HOST:PORT" +
           "\n  (RTU frames carried unchanged by a transparent gateway):" +
           "\n    rx4480k-tool --link COM5 rtu+tcp://192.168.1.50:4001" +
           "\n  Serial devices belong to the group dialout: add yourself to it to open them.\n" +
           "\nLanguage: " + translation::name(translation::forSystemLocale()) +
           "\n  The window speaks Chinese, its own language, or English, as the locale asks:"
           "\n  LC_ALL, else LC_MESSAGES, else LANG, and LANGUAGE for a list of choices."
           "\n  Chinese for zh* and for C or POSIX, English for any other language, e.g.:"
           "\n    LANG=en_US.UTF-8 rx4480k-tool"
           "\n    LANG=zh_CN.UTF-8 rx4480k-tool\n";
}

} // namespace

std::vector<serial::SerialDeviceInfo> systemDevices() {
    std::vector<serial::SerialDeviceInfo> devices;
#ifndef _WIN32
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        devices.push_back({info.systemLocation().toStdString(), info.description().toStdString(),
                           info.manufacturer().toStdString(), info.serialNumber().toStdString()});
    }
#endif
    // Windows names its ports itself (COMn, as the Device Manager shows them).
    return devices;
}

namespace {

// --link COMn DEVICE|URL: 0 when made, else the exit status, the reason told.
int makeLink(const QString& name, const QString& target, const std::filesystem::path& folder) {
    const std::optional<int> port = serial::parsePortName(name.toStdString());
    if (!port) {
        return usageError("'" + name + "' is no port: expected COM1..COM255");
    }
    const std::string text = target.toStdString();
    const bool gateway = transport::isGatewayUrl(text);
    if (text.empty()) {
        return usageError(QStringLiteral("--link needs a device or a gateway's URL"));
    }
    if (const std::string error = transport::otherSchemeError(text); !error.empty()) {
        return usageError(QString::fromStdString("--link " + text + ": " + error));
    }
    if (gateway) {
        if (const auto parsed = transport::parseEndpoint(text); !parsed.endpoint) {
            return usageError(QString::fromStdString("--link " + text + ": " + parsed.error));
        }
    }
    const std::string error = gateway ? serial::linkGateway(folder, *port, text)
                                      : serial::linkPort(folder, *port, serial::toPath(target));
    if (!error.empty()) {
        print(stderr, QString::fromStdString("rx4480k-tool: " + error + "\n"));
        return 1;
    }
    print(stdout, QString::fromStdString(serial::portLabel(*port) + " -> " + text + " (" +
                                         serial::portLink(folder, *port).string() + ")\n"));
    return 0;
}

} // namespace

std::optional<int> runCommandLine(const QStringList& arguments,
                                  const std::filesystem::path& exeDir) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Tests and reads the RX4480K twelve-channel temperature and humidity module over "
        "Modbus RTU.\nWith no options it opens the window.");
    const QCommandLineOption help({"h", "help"}, "Show this help and the settings folder.");
    const QCommandLineOption version({"v", "version"}, "Show the version.");
    const QCommandLineOption listPorts(
        "list-ports", "List the serial devices and the port (COMn) that reaches each.");
    const QCommandLineOption link(
        "link",
        "Make port COMn (COM1..COM255) the serial DEVICE, e.g. /dev/serial/by-id/usb-..., or "
        "the gateway at URL: tcp://HOST[:PORT] or rtu+tcp://HOST:PORT.",
        "COMn DEVICE|URL");
    parser.addOptions({help, version, listPorts, link});

    if (!parser.parse(arguments)) {
        return usageError(parser.errorText());
    }
    const QStringList rest = parser.positionalArguments();
    if (parser.isSet(help)) {
        print(stdout, helpText(parser, serial::settingsFolder(exeDir)));
        return 0;
    }
    if (parser.isSet(version)) {
        print(stdout, QStringLiteral("rx4480k-tool " RX_VERSION "\n"));
        return 0;
    }
    if (parser.isSet(link) ? rest.size() != 1 : !rest.isEmpty()) {
        return usageError(parser.isSet(link) ? "--link needs a port and one device"
                                             : "unexpected argument '" + rest.first() + "'");
    }
    if (!parser.isSet(link) && !parser.isSet(listPorts)) {
        return std::nullopt;
    }
    const std::filesystem::path settingsFolder = serial::settingsFolder(exeDir);
    if (parser.isSet(link)) {
        if (const int code = makeLink(parser.value(link), rest.first(), settingsFolder);
            code != 0) {
            return code;
        }
    }
    if (parser.isSet(listPorts)) {
        print(stdout,
              QString::fromStdString(serial::describePorts(systemDevices(), settingsFolder)));
    }
    return 0;
}

std::optional<QString> noDisplayProblem() {
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN) && !defined(Q_OS_ANDROID)
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        if (!qEnvironmentVariableIsEmpty(name)) {
            return std::nullopt;
        }
    }
    return QStringLiteral("rx4480k-tool: the window needs a graphical session, and there is none "
                          "(DISPLAY and WAYLAND_DISPLAY are not set): run it in a desktop "
                          "session, over ssh -X, or with QT_QPA_PLATFORM=offscreen for a test");
#else
    return std::nullopt;
#endif
}

namespace {

struct HeldMessage {
    QtMsgType type;
    const char* category; // a logging category's name, which lives as long as the program
    QString text;
};

QtMessageHandler previousHandler = nullptr;
std::vector<HeldMessage> heldMessages;

void whileConnecting(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    const std::string_view category(context.category ? context.category : "");
    if (type == QtFatalMsg) {
        QString reason;
        for (const HeldMessage& held : heldMessages) {
            reason += (reason.isEmpty() ? QString() : QStringLiteral("; ")) + held.text;
        }
        const char* const named =
            qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ? "DISPLAY" : "WAYLAND_DISPLAY";
        const QString display = QString::fromLatin1(named) + u'=' + qEnvironmentVariable(named);
        std::fprintf(stderr,
                     "rx4480k-tool: the window cannot reach the graphical session that %s names"
                     "%s: run it in a desktop session, over ssh -X with an X server on your "
                     "side, or with QT_QPA_PLATFORM=offscreen for a test\n",
                     qUtf8Printable(display),
                     reason.isEmpty() ? "" : qUtf8Printable(QStringLiteral(" (%1)").arg(reason)));
        std::fflush(stderr);
        std::_Exit(1);
    }
    if (category.starts_with("qt.qpa")) {
        heldMessages.push_back({type, context.category, text});
        return;
    }
    previousHandler(type, context, text);
}

} // namespace

DisplayConnection::DisplayConnection() {
    previousHandler = qInstallMessageHandler(whileConnecting);
}

DisplayConnection::~DisplayConnection() {
    qInstallMessageHandler(previousHandler);
    for (const HeldMessage& held : heldMessages) {
        previousHandler(held.type, QMessageLogContext(nullptr, 0, nullptr, held.category),
                        held.text);
    }
    heldMessages.clear();
}
