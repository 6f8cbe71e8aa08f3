// rx4480k-sim: the acquisition module on a pseudo-terminal, for trying the tool without one.

#include "modbus/hex.h"
#include "serial/portlinks.h"
#include "serial/settingsfolder.h"
#include "signals/selfpipe.h"
#include "sim/faults.h"
#include "sim/livelink.h"
#include "sim/module.h"
#include "sim/simoptions.h"
#include "sim/tcpserver.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <optional>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace sim;
using namespace std::chrono;

namespace {

std::string errorText(int error) {
    return std::strerror(error);
}

struct Pty {
    int master = -1;
    std::string slave;
};

// Raw mode is set through the master: on Linux it applies to the slave side and survives
// the tool closing and reopening it.
bool openPty(Pty& pty, std::string& error) {
    pty.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (pty.master < 0 || grantpt(pty.master) != 0 || unlockpt(pty.master) != 0) {
        error = "cannot open a pseudo-terminal: " + errorText(errno);
        return false;
    }
    const char* name = ptsname(pty.master);
    if (name == nullptr) {
        error = "ptsname: " + errorText(errno);
        return false;
    }
    pty.slave = name;
    termios tio{};
    if (tcgetattr(pty.master, &tio) != 0) {
        error = "tcgetattr: " + errorText(errno);
        return false;
    }
    cfmakeraw(&tio);
    if (tcsetattr(pty.master, TCSANOW, &tio) != 0) {
        error = "tcsetattr: " + errorText(errno);
        return false;
    }
    return true;
}

// Taking over a live link would cut off the simulator (or the adapter) it leads to, unseen.
// Empty when link may be taken over, else why not.
std::string refuseLiveLink(const fs::path& link) {
    if (const std::optional<fs::path> held = liveLinkTarget(link)) {
        return link.string() + " already points to " + held->string() +
               ", a terminal that is present (another rx4480k-sim listening on this port?); "
               "stop that simulator, or choose another --port";
    }
    return {};
}

// Only our own link goes: another simulator may have taken the name over meanwhile.
void removeLink(const fs::path& link, const std::string& target) {
    std::error_code ec;
    if (fs::read_symlink(link, ec) == fs::path(target) && !ec) {
        fs::remove(link, ec);
    }
}

fs::path executableDir() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path() : self.parent_path();
}

// Where comm.set and ports/ are without --dir: where the tool keeps them.
fs::path defaultDir() {
    return serial::settingsFolder(executableDir());
}

std::vector<ReplyFaults> faultsOfEach(const Options& options) {
    std::vector<ReplyFaults> faults;
    for (const std::uint8_t station : options.stations) {
        faults.push_back(faultsOf(options, station));
    }
    return faults;
}

// What one turn of the loop waits on: the signal pipe always, the master unless it has hung
// up, and until the next reply chunk is due or the pause after a hang-up is over.
struct PollSet {
    std::array<pollfd, 2> fds{};
    nfds_t count = 1;
    std::optional<nanoseconds> wait; // none: until something happens
};

class Simulator {
public:
    Simulator(const Options& options, int baud, const Pty& pty, SelfPipe& signals)
        : options_(options), baud_(baud), signals_(signals), master_(pty.master), slave_(pty.slave),
          handler_(modulesOf(options), silenceGap(baud)), faults_(faultsOfEach(options)),
          start_(steady_clock::now()) {}

    // Runs until a signal arrives; the signal's number, or -1 on an error.
    int run();

private:
    nanoseconds now() const { return steady_clock::now() - start_; }
    PollSet pollSet(nanoseconds t) const;
    // Handles what the poll found: the signal's number or -1 to stop, else nothing.
    std::optional<int> dispatch(const PollSet& set);
    bool receive();
    void queue(Chunk chunk);
    bool transmit();
    void peerClosed();

    const Options& options_;
    int baud_;
    SelfPipe& signals_;
    int master_;
    std::string slave_;
    StreamHandler handler_;
    std::vector<ReplyFaults> faults_; // by module
    std::vector<std::uint64_t> answered_ = std::vector<std::uint64_t>(faults_.size());
    steady_clock::time_point start_;
    std::deque<Chunk> out_;
    nanoseconds lineFree_{};
    bool hungUp_ = false;  // waiting out kRetry before polling the master again
    bool peerOpen_ = true; // as far as we know; before its first open no hang-up shows
    nanoseconds retryAt_{};
};

// With no slave open the master polls as hung up at once; look again after this pause
// rather than spin.
constexpr nanoseconds kRetry = 20ms;

int Simulator::run() {
    for (;;) {
        PollSet set = pollSet(now());
        timespec timeout{};
        if (set.wait) {
            timeout.tv_sec = static_cast<time_t>(duration_cast<seconds>(*set.wait).count());
            timeout.tv_nsec = static_cast<long>((*set.wait % 1s).count());
        }
        if (ppoll(set.fds.data(), set.count, set.wait ? &timeout : nullptr, nullptr) < 0) {
            if (errno == EINTR) {
                continue;
            }
            std::cerr << "rx4480k-sim: poll: " << errorText(errno) << '\n';
            return -1;
        }
        if (const std::optional<int> stop = dispatch(set)) {
            return *stop;
        }
    }
}

PollSet Simulator::pollSet(nanoseconds t) const {
    PollSet set;
    set.fds = {{{signals_.fd(), POLLIN, 0}, {master_, 0, 0}}};
    if (hungUp_) {
        set.wait = std::max(retryAt_ - t, nanoseconds(0));
        return set;
    }
    set.fds[1].events = POLLIN;
    set.count = 2;
    if (!out_.empty()) {
        if (out_.front().due <= t) {
            set.fds[1].events |= POLLOUT;
        } else {
            set.wait = out_.front().due - t;
        }
    }
    return set;
}

std::optional<int> Simulator::dispatch(const PollSet& set) {
    if ((set.fds[0].revents & POLLIN) != 0) {
        return signals_.next();
    }
    if (hungUp_) {
        hungUp_ = now() < retryAt_;
        return std::nullopt;
    }
    const short events = set.fds[1].revents;
    if ((events & POLLHUP) == 0) {
        peerOpen_ = true;
    }
    const bool alive = ((events & (POLLIN | POLLHUP | POLLERR)) == 0 || receive()) && transmit();
    if (!alive) {
        peerClosed();
        retryAt_ = now() + kRetry;
    }
    return std::nullopt;
}

// False once the tool's side is closed.
bool Simulator::receive() {
    std::uint8_t buffer[512];
    for (;;) {
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n > 0) {
            const auto bytes = std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n));
            const nanoseconds t = now();
            if (options_.verbose) {
                std::cout << "<-" << modbus::hexPrecededByBlanks(bytes) << std::endl;
            }
            if (options_.echo) {
                queue({t, Bytes(bytes.begin(), bytes.end())});
            }
            const double readingsAt = options_.frozen ? 0.0 : duration<double>(t).count();
            for (Answer& answer : handler_.feed(bytes, t, readingsAt)) {
                // A reply cannot start while the previous one is still going out.
                const ReplyFaults& faults = faults_[answer.module];
                Bytes reply =
                    busyOrNot(std::move(answer.reply), faults, answered_[answer.module]++);
                for (Chunk& chunk : scheduleReply(std::move(reply), faults, baud_,
                                                  replyStart(faults, baud_, t, lineFree_))) {
                    lineFree_ = std::max(lineFree_, chunk.due);
                    queue(std::move(chunk));
                }
            }
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            return true;
        }
        return false; // EIO: no slave open
    }
}

// In order of their times: an echo is due at once, ahead of replies still to go out.
void Simulator::queue(Chunk chunk) {
    const auto later =
        std::upper_bound(out_.begin(), out_.end(), chunk.due,
                         [](nanoseconds due, const Chunk& c) { return due < c.due; });
    out_.insert(later, std::move(chunk));
}

bool Simulator::transmit() {
    const nanoseconds t = now();
    Bytes due;
    std::size_t chunks = 0;
    for (const Chunk& chunk : out_) {
        if (chunk.due > t) {
            break;
        }
        due.insert(due.end(), chunk.bytes.begin(), chunk.bytes.end());
        ++chunks;
    }
    if (due.empty()) {
        return true;
    }
    const ssize_t n = write(master_, due.data(), due.size());
    if (n < 0) {
        return errno == EAGAIN || errno == EINTR;
    }
    if (options_.verbose) {
        std::cout << "->"
                  << modbus::hexPrecededByBlanks(
                         std::span<const std::uint8_t>(due.data(), static_cast<std::size_t>(n)))
                  << std::endl;
    }
    // Drop what went out; a partly written chunk keeps its rest at the front.
    auto written = static_cast<std::size_t>(n);
    while (written > 0 && chunks > 0) {
        Bytes& front = out_.front().bytes;
        if (written >= front.size()) {
            written -= front.size();
            out_.pop_front();
            --chunks;
        } else {
            front.erase(front.begin(), front.begin() + static_cast<std::ptrdiff_t>(written));
            written = 0;
        }
    }
    return true;
}

// The tool closed the port: what was on the line is lost, as on a real one.
void Simulator::peerClosed() {
    hungUp_ = true;
    if (!peerOpen_) {
        return;
    }
    peerOpen_ = false;
    out_.clear();
    lineFree_ = {};
    handler_.cutter().clear();
    // Replies already on the slave's side would survive until the next open; only a
    // descriptor of the slave can flush them.
    const int slave = open(slave_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave >= 0) {
        tcflush(slave, TCIFLUSH);
        close(slave);
    }
    tcflush(master_, TCIOFLUSH);
    // Only now: whoever waits for this line may reopen, and must not meet the flushes.
    if (options_.verbose) {
        std::cout << "-- port closed on the other side" << std::endl;
    }
}

// "station 1", or "stations 1,2,5".
std::string stationsText(const std::vector<std::uint8_t>& stations) {
    std::string text = stations.size() == 1 ? "station " : "stations ";
    for (std::size_t k = 0; k < stations.size(); ++k) {
        text += (k > 0 ? "," : "") + std::to_string(stations[k]);
    }
    return text;
}

// Behind a gateway: no pty and no link, a TCP listener instead.
int serveTcp(const Options& options, int baud, SelfPipe& signals) {
    std::string error;
    std::optional<Listener> listener;
    if (!signals.ok() || !(listener = listenOn(*options.listen, error))) {
        std::cerr << "rx4480k-sim: " << (error.empty() ? errorText(errno) : error) << '\n';
        return 1;
    }
    std::cout << "rx4480k-sim: " << stationsText(options.stations) << " listening on "
              << transport::formatEndpoint(listener->endpoint) << std::endl;
    TcpSimulator simulator(options, baud, std::move(*listener), signals);
    const int signal = simulator.run();
    if (signal < 0) {
        return 1;
    }
    std::cout << "rx4480k-sim: stopped by signal " << signal << std::endl;
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    const ParsedOptions parsed = parseOptions(args);
    if (!parsed.options) {
        std::cerr << "rx4480k-sim: " << parsed.error << "\nTry rx4480k-sim --help\n";
        return 2;
    }
    const Options& options = *parsed.options;
    if (options.help) {
        std::cout << usage();
        return 0;
    }

    std::error_code ec;
    // A folder named must be there: a mistyped one would be made, and the tool never look in it.
    if (!options.dir.empty() && !fs::is_directory(options.dir, ec)) {
        std::cerr << "rx4480k-sim: --dir " << options.dir.string() << ": no such folder\n";
        return 2;
    }
    const fs::path dir = fs::absolute(options.dir.empty() ? defaultDir() : options.dir, ec);
    const CommSet commSet = readCommSet(dir);
    const int port = options.port.value_or(commSet.port.value_or(kDefaultPort));
    const int baud = options.baud.value_or(commSet.rate);
    const fs::path link = serial::portLink(dir, port);
    // A closed socket or pty fails the write instead of ending us.
    SelfPipe signals({SIGINT, SIGTERM, SIGHUP}, {SIGPIPE});
    if (options.listen) {
        return serveTcp(options, baud, signals);
    }

    std::string error;
    Pty pty;
    const bool ready = signals.ok() && (error = refuseLiveLink(link)).empty() &&
                       openPty(pty, error) &&
                       (error = serial::replaceLink(link, pty.slave)).empty();
    if (!ready) {
        std::cerr << "rx4480k-sim: " << (error.empty() ? errorText(errno) : error) << '\n';
        return 1;
    }
    std::cout << "rx4480k-sim: " << stationsText(options.stations) << " listening on " << pty.slave
              << " (linked from " << link.string() << ")" << std::endl;

    Simulator simulator(options, baud, pty, signals);
    const int signal = simulator.run();
    removeLink(link, pty.slave);
    close(pty.master);
    if (signal < 0) {
        return 1;
    }
    std::cout << "rx4480k-sim: stopped by signal " << signal << std::endl;
    return 0;
}
