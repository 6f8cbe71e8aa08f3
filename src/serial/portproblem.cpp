#include "serial/portproblem.h"

#include "transport/endpoint.h"

#include <system_error>

namespace serial {

using transport::CommError;
using transport::describe;

namespace fs = std::filesystem;

using wording::fill;

namespace {

// What a text is made from: the translator and what the sentences name.
struct Words {
    const wording::Translate& translate;
    std::string com;         // "COM4"
    std::string device;      // the device path, or the port's name where there is none
    fs::path link;           // the ports/ link of the port
    std::string linkCommand; // the tool's own way to make the link

    std::string operator()(const char* source) const { return wording::in(translate, source); }
    // The README's section on serial ports, to close a sentence with.
    std::string readme() const {
        return (*this)(RX_TRANSLATE_NOOP("frmMain", "（见 README 的 \"Serial ports\" 一节）"));
    }
};

std::string quoted(const fs::path& path) {
    return "\"" + path.string() + "\"";
}

// How an operator chooses a port, for whoever finds none open.
std::string noneOpen(const wording::Translate& translate) {
    const Words w{translate, {}, {}, {}, {}};
    return fill(w(RX_TRANSLATE_NOOP(
                    "frmMain",
                    "没有打开的端口。请选择一个：在端口列表中点选它的条目（此前列表显示的名称不算"
                    "选择），或按“保存设置”打开所显示的端口，并保存供下次启动使用。"
                    "rx4480k-tool --list-ports 列出每个端口对应的设备%1。")),
                {w.readme()});
}

// "the program minicom (PID 1234)": the program the file names, else the one its PID runs;
// the PID alone when neither is known.
std::string holderName(const Words& w, const LockFile& lock) {
    const std::string pid = std::to_string(lock.content->pid);
    const std::string program = programOf(lock);
    return program.empty()
               ? fill(w(RX_TRANSLATE_NOOP("frmMain", "进程 PID %1")), {pid})
               : fill(w(RX_TRANSLATE_NOOP("frmMain", "程序 %1（PID %2）")), {program, pid});
}

// The command that removes a lock file: its owner or root may, in the sticky lock folder.
std::string removal(const Words& w, const LockFile& lock) {
    std::string text = "\n    sudo rm " + lock.path + "\n";
    if (!lock.owner.empty() && lock.owner != "root") {
        text += fill(w(RX_TRANSLATE_NOOP("frmMain", "（或以 %1 身份执行 rm %2）")),
                     {lock.owner, lock.path});
    }
    return text;
}

std::string lockAdvice(const Words& w, const LockFile& lock) {
    const std::string file = lock.owner.empty()
                                 ? fill(w(RX_TRANSLATE_NOOP("frmMain", "锁文件 %1")), {lock.path})
                                 : fill(w(RX_TRANSLATE_NOOP("frmMain", "锁文件 %1（所有者 %2）")),
                                        {lock.path, lock.owner});
    const std::string again =
        fill(w(RX_TRANSLATE_NOOP("frmMain", "重新选择 %1%2。")), {w.com, w.readme()});
    switch (lock.holder) {
    case LockHolder::Live:
        return fill(
            w(RX_TRANSLATE_NOOP("frmMain", "%1 表明 %2 占用着该设备，且它正在运行。请关闭那个程序，"
                                           "然后%3")),
            {file, holderName(w, lock), again});
    case LockHolder::Stale:
        return fill(w(RX_TRANSLATE_NOOP(
                        "frmMain",
                        "%1 已过期：创建它的%2已不存在，也没有程序占用该设备。Qt 在有权删除时会自行"
                        "删除过期的锁文件；这个文件只有它的所有者或 root 才能删除。请删除它：%3然后"
                        "%4")),
                    {file, holderName(w, lock), removal(w, lock), again});
    case LockHolder::OtherHost:
        return fill(
            w(RX_TRANSLATE_NOOP(
                "frmMain",
                "%1 由主机 %3 上的%2创建，而不是本机；本机无法判断那个程序是否仍占用该设备。"
                "若没有，请删除该文件：%4然后%5")),
            {file, holderName(w, lock), lock.content->host, removal(w, lock), again});
    case LockHolder::Unknown:
        break;
    }
    return fill(
        w(RX_TRANSLATE_NOOP("frmMain", "%1 锁住了该设备，却没有指明进程（它的第一行不是 PID，或无法"
                                       "读取）。若没有程序使用该设备，请删除该文件：%2然后%3")),
        {file, removal(w, lock), again});
}

// Which device, and the ports/ link that names it.
std::string deviceLine(const Words& w, bool posix, bool linked) {
    if (linked) {
        return fill(w(RX_TRANSLATE_NOOP("frmMain", "设备：%1（%2，链接 %3）")),
                    {w.device, w.com, quoted(w.link)});
    }
    if (posix) {
        return fill(w(RX_TRANSLATE_NOOP("frmMain", "设备：%1（%2：没有链接 %3）")),
                    {w.device, w.com, quoted(w.link)});
    }
    return fill(w(RX_TRANSLATE_NOOP("frmMain", "设备：%1")), {w.device});
}

// What to do about a failure that is no lock file's.
std::string advice(const Words& w, CommError error, bool posix) {
    switch (error) {
    case CommError::PermissionDenied:
        return posix ? fill(w(RX_TRANSLATE_NOOP("frmMain",
                                                "你无权打开该设备。串口设备属于 dialout 组，用以下"
                                                "命令把自己加入一次：\n    sudo usermod -aG "
                                                "dialout \"$USER\"\n然后重新登录%1。")),
                            {w.readme()})
                     : fill(w(RX_TRANSLATE_NOOP("frmMain",
                                                "Windows 拒绝打开该端口，可能有其他程序占用着它。"
                                                "请关闭那个程序，然后重新选择 %1。")),
                            {w.com});
    case CommError::PortInUse:
        if (!posix) {
            // Windows opens a port for one program at a time; it has no lock files.
            return fill(w(RX_TRANSLATE_NOOP("frmMain", "另一个程序正在使用该端口。请关闭那个程序，"
                                                       "然后重新选择 %1。")),
                        {w.com});
        }
        return fill(w(RX_TRANSLATE_NOOP("frmMain",
                                        "另一个程序占用着该设备（打开的端口或它的锁文件）。请关闭"
                                        "那个程序，然后重新选择 %1%2。")),
                    {w.com, w.readme()});
    case CommError::NoSuchDevice:
        return posix ? fill(w(RX_TRANSLATE_NOOP("frmMain",
                                                "设备不存在。若用 USB 适配器，请把 %1 链接到它"
                                                "（%2）%3。")),
                            {quoted(w.link), w.linkCommand, w.readme()})
                     : w(RX_TRANSLATE_NOOP(
                           "frmMain", "没有这个端口。请检查适配器及其在设备管理器中的 COM 号。"));
    case CommError::InvalidSettings:
        return w(RX_TRANSLATE_NOOP(
            "frmMain", "设备不接受该波特率或线路设置。请选择其他波特率，然后按“保存设置”。"));
    case CommError::NoLockFolder:
        return fill(w(RX_TRANSLATE_NOOP("frmMain",
                                        "端口保持关闭，因为其他程序看不到它的锁文件。请让本程序能"
                                        "写入 /run/lock：在 systemd 下，给服务加上 "
                                        "ReadWritePaths=/run/lock；其他情况请询问管理员%1。")),
                    {w.readme()});
    default:
        return w(RX_TRANSLATE_NOOP("frmMain",
                                   "无法使用该设备。请重新选择端口；若仍然失败，请检查适配器及其"
                                   "电缆。"));
    }
}

// A gateway's port: nothing serial to check, the network and the gateway instead.
std::string gatewayAdvice(const Words& w) {
    return fill(
        w(RX_TRANSLATE_NOOP("frmMain", "网关拒绝了连接、未能及时接受连接、断开了连接，或不使用 "
                                       "Modbus TCP。请确认网关已开机，且能通过该地址和端口访问，"
                                       "然后在端口列表中重新选择 %1。要让 %1 指向别处："
                                       "rx4480k-tool --link %1 rtu+tcp://HOST:PORT"
                                       "（或 tcp://HOST[:PORT]）。")),
        {w.com});
}

} // namespace

std::string explain(const PortProblem& problem, const fs::path& exeDir, Platform platform,
                    const wording::Translate& translate) {
    if (problem.error == CommError::None && !problem.lost) {
        return noneOpen(translate);
    }
    const bool posix = platform == Platform::Unix;
    const std::string com = portLabel(problem.port);
    const Words w{translate, com, problem.device.empty() ? com : problem.device,
                  portLink(exeDir, problem.port), "rx4480k-tool --link " + com + " /dev/ttyUSB0"};

    std::error_code ec;
    const bool linked = posix && fs::is_symlink(fs::symlink_status(w.link, ec));
    const fs::file_status status = fs::status(w.device, ec);
    const bool exists = posix && !ec && fs::exists(status);

    std::string text = deviceLine(w, posix, linked) + "\n";
    text += fill(w(RX_TRANSLATE_NOOP("frmMain", "原因：%1")),
                 {problem.reason.empty() ? describe(problem.error) : problem.reason});
    text += "\n";
    if (transport::isGatewayUrl(w.device)) {
        return text + gatewayAdvice(w);
    }
    if (problem.lost) {
        text += fill(
            w(RX_TRANSLATE_NOOP("frmMain", "端口打开时设备断开了（适配器被拔出？）。请重新插上，"
                                           "并在端口列表中选择 %1。")),
            {com});
    } else if (linked && !exists) {
        text += fill(
            w(RX_TRANSLATE_NOOP("frmMain", "链接指向的设备不存在。请插上适配器，或把链接指向该设备"
                                           "（%1），然后重新选择 %2%3。")),
            {w.linkCommand, com, w.readme()});
    } else if (exists && (problem.error == CommError::NotATty || !fs::is_character_file(status))) {
        text += fill(
            w(RX_TRANSLATE_NOOP("frmMain", "%1 不是串口设备。请把链接指向一个串口设备（%2）%3。")),
            {w.device, w.linkCommand, w.readme()});
    } else if (problem.error == CommError::PortInUse && problem.lock) {
        text += lockAdvice(w, *problem.lock);
    } else {
        text += advice(w, problem.error, posix);
    }
    return text;
}

std::string portStatus(bool open, int port, const std::string& device, int baud,
                       const wording::Translate& translate) {
    if (!open) {
        return noneOpen(translate);
    }
    return fill(
        wording::in(translate,
                    RX_TRANSLATE_NOOP("frmMain", "%1 已打开：%2，%3 波特。选择其他条目可更换端口；"
                                                 "“保存设置”保存端口和波特率，供下次启动使用。")),
        {portLabel(port), device, std::to_string(baud)});
}

} // namespace serial
