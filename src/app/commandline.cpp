#include "app/commandline.h"

#include "app/translation.h"
#include "serial/portlinks.h"
#include "serial/qtpath.h"
#include "serial/serialdevices.h"
#include "serial/settingsfolder.h"
#include "transport/endpoint.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#endif

namespace {

#ifdef _WIN32
constexpr const char* kUsage =
    "Usage: rx4480k-tool [--help] [--version] [--list-ports] [--link COMn URL]\n"
    "                    [--echo auto|on|off]";
#else
constexpr const char* kUsage =
    "Usage: rx4480k-tool [--help] [--version] [--list-ports] [--link COMn DEVICE|URL]\n"
    "                    [--echo auto|on|off] [--rs485 MODE]";
#endif

void print(std::FILE* stream, const QString& text) {
#ifdef _WIN32
    // A console takes the text as it is; the code page would lose what it lacks.
    std::fflush(stream);
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode)) {
        const std::wstring wide = text.toStdWString();
        DWORD written = 0;
        WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
#endif
    std::fputs(text.toLocal8Bit().constData(), stream);
}

int usageError(const QString& message) {
    print(stderr, "rx4480k-tool: " + message + "\n" + kUsage + "\n");
    return 2;
}

#ifdef _WIN32
QString helpText(const QCommandLineParser& parser, const std::filesystem::path& folder) {
    const QString dir = QString::fromStdWString(folder.wstring());
    QString text = parser.helpText();
    text.replace(QRegularExpression("^Usage: [^\n]*"), kUsage);
    return text + "\nSettings folder: " + dir +
           "\n  comm.set and ports\\ live beside the program when it runs from a folder of its"
           "\n  own (the portable zip), else, installed, in the per-user folder"
           "\n  %LOCALAPPDATA%\\rx4480k."
           "\n\nPorts:"
           "\n  Port n is COMn, as the Device Manager names it, COM1 to COM256. The port list"
           "\n  offers COM1 to COM16: type another, e.g. COM23, and press Enter. --list-ports"
           "\n  lists the COM ports with their names."
           "\n  A module behind an Ethernet gateway: link a port number to the gateway's URL,"
           "\n  tcp://HOST[:PORT] (Modbus TCP, port " +
           QString::number(transport::kModbusTcpPort) +
           " by default) or rtu+tcp://HOST:PORT"
           "\n  (RTU frames carried unchanged by a transparent gateway), kept as " +
           dir +
           "\\ports\\comn:"
           "\n    rx4480k-tool --link COM20 rtu+tcp://192.168.1.50:4001\n"
           "\nLanguage: " +
           translation::name(translation::forSystemLocale()) +
           "\n  The window speaks Chinese, its own language, or English, as the Windows display"
           "\n  language asks: Chinese for a Chinese one, English for any other.\n";
}
#else
QString helpText(const QCommandLineParser& parser, const std::filesystem::path& folder) {
    const QString dir = QString::fromStdString(folder.string());
    QString text = parser.helpText();
    text.replace(QRegularExpression("^Usage: [^\n]*"), kUsage);
    return text + "\nSettings folder: " + dir +
           "\n  comm.set and ports/ live beside the program when its folder is writable and"
           "\n  is no system folder such as /usr/bin, else in the per-user folder"
           "\n  ~/.config/rx4480k ($XDG_CONFIG_HOME/rx4480k)."
           "\n\nPorts:"
           "\n  Port n (COMn in the port list, or typed: COM1 to COM256) is the device that\n    " +
           dir + "/ports/comn\n  links to, else /dev/ttyS<n-1>. Link a USB adapter once:" +
           "\n    rx4480k-tool --list-ports" +
           "\n    rx4480k-tool --link COM3 /dev/serial/by-id/usb-..." +
           "\n  A module behind an Ethernet gateway: link the port to the gateway's URL," +
           "\n  tcp://HOST[:PORT] (Modbus TCP, port " + QString::number(transport::kModbusTcpPort) +
           " by default) or rtu+tcp://HOST:PORT" +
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

#endif

// --link COMn DEVICE|URL: 0 when made, else the exit status, the reason told.
int makeLink(const QString& name, const QString& target, const std::filesystem::path& folder) {
    const std::optional<int> port = serial::parsePortName(name.toStdString());
    if (!port) {
        return usageError("'" + name + "' is no port: expected COM1..COM256");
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

// --echo into `echo`; the exit status of a usage error, if it is one.
std::optional<int> takeEcho(const QCommandLineParser& parser, const QCommandLineOption& option,
                            modbus::Echo* echo) {
    if (!parser.isSet(option)) {
        return std::nullopt;
    }
    const auto named = modbus::echoNamed(parser.value(option).toStdString());
    if (!named) {
        return usageError("--echo '" + parser.value(option) + "': expected auto, on or off");
    }
    if (echo) {
        *echo = *named;
    }
    return std::nullopt;
}

QCommandLineOption echoChoice() {
    return {"echo",
            "Whether the adapter hands back what is sent: auto (the default: bytes that come "
            "first and equal the request just sent are its echo), on (always: the first 8 bytes "
            "are passed over) or off (never).",
            "auto|on|off"};
}

// --list-ports and --link, in the words of the system's ports.
QCommandLineOption listPortsOption() {
#ifdef _WIN32
    return {"list-ports", "List the COM ports with their names, and the gateways linked to ports."};
#else
    return {"list-ports", "List the serial devices and the port (COMn) that reaches each."};
#endif
}

QCommandLineOption linkOption() {
#ifdef _WIN32
    return {"link",
            "Make port COMn (COM1..COM256) the gateway at URL: tcp://HOST[:PORT] or "
            "rtu+tcp://HOST:PORT.",
            "COMn URL"};
#else
    return {"link",
            "Make port COMn (COM1..COM256) the serial DEVICE, e.g. /dev/serial/by-id/usb-..., or "
            "the gateway at URL: tcp://HOST[:PORT] or rtu+tcp://HOST:PORT.",
            "COMn DEVICE|URL"};
#endif
}

#ifndef _WIN32
QCommandLineOption rs485Choice() {
    return {"rs485",
            "Open serial ports in the kernel's RS-485 mode, for adapters whose driver turns the "
            "line with RTS: MODE is high or low (RTS while sending), then the delays before and "
            "after sending, e.g. high,0ms,1ms; off (the default) leaves the port as it is.",
            "MODE"};
}

// --rs485 MODE for the window: nothing when it is to start, else the exit status.
std::optional<int> rs485Option(const QString& mode, WindowOptions* window) {
    const serial::ParsedRs485 parsed = serial::parseRs485(mode.toStdString());
    if (!parsed.rs485) {
        return usageError("--rs485 " + mode + ": " + QString::fromStdString(parsed.error));
    }
    if (window != nullptr) {
        window->rs485 = *parsed.rs485;
    }
    return std::nullopt;
}
#endif

} // namespace

std::optional<int> runCommandLine(const QStringList& arguments, const std::filesystem::path& exeDir,
                                  WindowOptions* window) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Tests and reads the RX4480K twelve-channel temperature and humidity module over "
        "Modbus RTU.\nWith no options it opens the window.");
    const QCommandLineOption help({"h", "help"}, "Show this help and the settings folder.");
    const QCommandLineOption version({"v", "version"}, "Show the version.");
    const QCommandLineOption listPorts = listPortsOption();
    const QCommandLineOption link = linkOption();
    const QCommandLineOption echoOption = echoChoice();
    parser.addOptions({help, version, listPorts, link, echoOption});
#ifndef _WIN32
    const QCommandLineOption rs485 = rs485Choice();
    parser.addOption(rs485);
#endif

    if (!parser.parse(arguments)) {
        return usageError(parser.errorText());
    }
    if (const auto refused =
            takeEcho(parser, echoOption, window != nullptr ? &window->echo : nullptr)) {
        return refused;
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
#ifndef _WIN32
        if (parser.isSet(rs485)) {
            return rs485Option(parser.value(rs485), window);
        }
#endif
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
        print(stdout, QString::fromStdString(
                          serial::describePorts(serial::systemSerialDevices(), settingsFolder)));
    }
    return 0;
}

void useStartingConsole() {
#ifdef _WIN32
    // Redirected output has handles already; only what has none goes to the console.
    const bool out = GetStdHandle(STD_OUTPUT_HANDLE) != nullptr;
    const bool err = GetStdHandle(STD_ERROR_HANDLE) != nullptr;
    if ((out && err) || !AttachConsole(ATTACH_PARENT_PROCESS)) {
        return;
    }
    if (!out) {
        static_cast<void>(std::freopen("CONOUT$", "w", stdout));
    }
    if (!err) {
        static_cast<void>(std::freopen("CONOUT$", "w", stderr));
    }
#endif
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
