#include "logger/filesinks.h"

#include "logger/rows.h"
#include "text/optiontable.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace logger {

namespace {

// A folder where others may create or rename files: sticky (/tmp), or writable by the group
// or everyone. A link planted there must not lead our writes elsewhere.
bool othersMayWrite(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    struct stat status {};
    return ::stat(folder.c_str(), &status) != 0 ||
           (status.st_mode & (S_ISVTX | S_IWGRP | S_IWOTH)) != 0;
}

// A link among the path's folders, in a folder that others may write to, leads the file
// elsewhere as one at its own name would: the first such folder, or nothing.
std::string sharedLinkOnTheWay(const std::string& path) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        struct stat status {};
        if (::lstat(folder.c_str(), &status) == 0 && S_ISLNK(status.st_mode) &&
            othersMayWrite(folder)) {
            return folder;
        }
    }
    return {};
}

// Whether the file's last byte ends a line; true when it cannot be told (a file we may only
// write).
bool endsInNewline(int fd, off_t size) {
    char last = '\n';
    return size == 0 || ::pread(fd, &last, 1, size - 1) != 1 || last == '\n';
}

// The file's first line, as far as a header may reach; empty when it cannot be read.
std::string firstLineOf(int fd) {
    char text[4096];
    const ssize_t got = ::pread(fd, text, sizeof text, 0);
    const std::string_view read(text, got > 0 ? static_cast<std::size_t>(got) : 0);
    return std::string(read.substr(0, read.find('\n')));
}

// The cell that versions before it did not write: theirs is the header without it.
constexpr std::string_view kLastCell = ",exception";

} // namespace

LineFile::Handle LineFile::standardOutput() {
    struct stat status {};
    if (::fstat(STDOUT_FILENO, &status) != 0 || S_ISREG(status.st_mode)) {
        return {STDOUT_FILENO, false, false, -1};
    }
    if (S_ISSOCK(status.st_mode)) {
        return {STDOUT_FILENO, false, true, -1}; // the journal's socket: send() need not wait
    }
    // A pipe or a terminal opened anew is a descriptor of our own: its non-blocking mode is
    // never seen by the shell or the programs that share ours.
    const int own = ::open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (own >= 0) {
        return {own, true, false, -1};
    }
    const int flags = ::fcntl(STDOUT_FILENO, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK) == 0 &&
        ::fcntl(STDOUT_FILENO, F_SETFL, flags | O_NONBLOCK) == 0) {
        return {STDOUT_FILENO, false, false, flags};
    }
    return {STDOUT_FILENO, false, false, -1};
}

std::unique_ptr<LineFile> LineFile::open(const std::string& path, std::string_view header,
                                         std::string& error) {
    if (path == "-") {
        return std::unique_ptr<LineFile>(new LineFile("standard output", standardOutput()));
    }
    if (const std::string link = sharedLinkOnTheWay(path); !link.empty()) {
        error = cli::echoed(path) + ": " + cli::echoed(link) +
                " is a symbolic link in a folder that others may write to; refused";
        return nullptr;
    }
    const bool shared = othersMayWrite(path);
    // Never blocking at the open: a FIFO without a reader would hold us past SIGTERM.
    const int flags =
        O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (shared ? O_NOFOLLOW : 0);
    // Read too, to see how the file ends; a file we may only write is written all the same.
    int fd = ::open(path.c_str(), O_RDWR | flags, 0640);
    if (fd < 0 && errno == EACCES) {
        fd = ::open(path.c_str(), O_WRONLY | flags, 0640);
    }
    if (fd < 0) {
        // ENXIO: a FIFO that nobody reads.
        error = cli::echoed(path) + ": " +
                (errno == ELOOP && shared
                     ? "a symbolic link in a folder that others may write to; refused"
                 : errno == ENXIO ? "not a regular file"
                                  : std::strerror(errno));
        return nullptr;
    }
    auto file = std::unique_ptr<LineFile>(new LineFile(cli::echoed(path), {fd, true, false, -1}));
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        error = file->failure(errno);
        return nullptr;
    }
    // Files, and devices such as /dev/null; a FIFO or a socket is refused by name.
    if (!S_ISREG(status.st_mode) && !S_ISCHR(status.st_mode)) {
        error = cli::echoed(path) + ": not a regular file";
        return nullptr;
    }
    if (S_ISREG(status.st_mode)) {
        ::fcntl(fd, F_SETFL, O_APPEND); // blocking again: a full disk is an error, not a wait
    }
    if (status.st_size == 0 && !header.empty() && !file->append(header, error)) {
        return nullptr;
    }
    if (status.st_size > 0 && S_ISREG(status.st_mode)) {
        file->firstLine_ = firstLineOf(fd);
    }
    if (status.st_size > 0 && S_ISREG(status.st_mode) && !endsInNewline(fd, status.st_size) &&
        !file->append("\n", error)) {
        return nullptr; // a line left unfinished (a crash, a power cut) ends before our first
    }
    return file;
}

LineFile::~LineFile() {
    if (restoreFlags_ >= 0) {
        ::fcntl(fd_, F_SETFL, restoreFlags_);
    }
    if (own_) {
        ::close(fd_);
    }
}

std::string LineFile::failure(int error) const {
    return path_ + ": " + std::strerror(error);
}

LineFile::Wrote LineFile::write(std::string_view line, std::size_t& done, std::string& error) {
    while (done < line.size()) {
        const char* data = line.data() + done;
        const std::size_t size = line.size() - done;
        const ssize_t n = socket_ ? ::send(fd_, data, size, MSG_DONTWAIT | MSG_NOSIGNAL)
                                  : ::write(fd_, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return Wrote::Blocked;
        }
        if (n <= 0) {
            const int reason = n < 0 ? errno : ENOSPC;
            // Appended, the part written ends the file: cut it off again. Asked only now, so
            // that a row that goes through costs one call; a pipe has no end to ask for.
            const off_t end = done > 0 ? ::lseek(fd_, 0, SEEK_END) : -1;
            if (end >= static_cast<off_t>(done)) {
                [[maybe_unused]] const int cut = ::ftruncate(fd_, end - static_cast<off_t>(done));
            }
            error = failure(reason);
            return Wrote::Failed;
        }
        done += static_cast<std::size_t>(n);
    }
    return Wrote::All;
}

bool LineFile::append(std::string_view line, std::string& error) {
    std::size_t done = 0;
    const Wrote wrote = write(line, done, error);
    if (wrote == Wrote::Blocked) {
        error = failure(EAGAIN);
    }
    return wrote == Wrote::All;
}

FileSink::FileSink(std::unique_ptr<LineFile> file, std::string path, std::string header,
                   Format format, std::size_t bound)
    : path_(std::move(path)), name_(file->name()), header_(std::move(header)), format_(format),
      bound_(std::max<std::size_t>(bound, 1)), file_(std::move(file)) {
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) == 0) {
        writer_ = std::thread([this] { run(); });
    }
}

FileSink::~FileSink() {
    stop();
    for (int fd : wake_) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

std::unique_ptr<FileSink> FileSink::open(const std::string& path, std::string header, Format format,
                                         std::size_t bound, std::string& error,
                                         std::vector<std::string> lines) {
    auto file = LineFile::open(path, header, error);
    if (!file) {
        return nullptr;
    }
    auto sink = std::unique_ptr<FileSink>(
        new FileSink(std::move(file), path, std::move(header), format, bound));
    sink->lineNames_ = std::move(lines);
    if (!sink->fitColumns(*sink->file_, error)) {
        return nullptr;
    }
    if (!sink->writer_.joinable()) {
        error = cli::echoed(path) + ": " + std::strerror(errno);
        return nullptr;
    }
    return sink;
}

std::unique_ptr<FileSink> FileSink::csv(const std::string& path, std::string& error,
                                        std::size_t bound, std::vector<std::string> lines) {
    const bool named = !lines.empty();
    return open(path, csvHeader(named), appendCsvRow, bound, error, std::move(lines));
}

std::unique_ptr<FileSink> FileSink::jsonl(const std::string& path, std::string& error,
                                          std::size_t bound, std::vector<std::string> lines) {
    return open(path, {}, appendJsonLine, bound, error, std::move(lines));
}

// The writing thread: the oldest row, as far as the file takes it, until told to stop.
void FileSink::run() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr); // signals are the event loop's
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || (!lines_.empty() && failure_.empty()); });
        if (stopping_) {
            return;
        }
        if (next_ && done_ == 0) {
            file_ = std::move(next_);
        }
        LineFile& file = *file_;
        const std::string& line = lines_.front(); // stays where it is while others are added
        std::size_t done = done_;
        std::string failure;
        lock.unlock();
        const LineFile::Wrote wrote = file.write(line, done, failure);
        if (wrote == LineFile::Wrote::Blocked) {
            awaitRoom(file.fd());
        }
        lock.lock();
        done_ = done;
        if (wrote == LineFile::Wrote::All) {
            lines_.pop_front();
            done_ = 0;
            changed_.notify_all();
        } else if (wrote == LineFile::Wrote::Failed) {
            failure_ = failure;
            changed_.notify_all();
        }
    }
}

// Until the file has room or stop() wakes us.
void FileSink::awaitRoom(int fd) {
    pollfd waits[2] = {{fd, POLLOUT, 0}, {wake_[0], POLLIN, 0}};
    while (::poll(waits, 2, -1) < 0 && errno == EINTR) {
    }
    char bytes[16];
    while (::read(wake_[0], bytes, sizeof bytes) > 0) {
    }
}

void FileSink::stop() {
    if (!writer_.joinable()) {
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    const char byte = 1;
    [[maybe_unused]] const ssize_t woken = ::write(wake_[1], &byte, 1);
    writer_.join();
    const std::lock_guard lock(mutex_);
    left_ = lines_.size();
}

bool FileSink::failed() {
    const std::lock_guard lock(mutex_);
    if (error_.empty() && !failure_.empty()) {
        error_ = failure_;
    }
    return !error_.empty();
}

bool FileSink::take(const acquisition::Record& record) {
    // A sink that failed once stays failed: what follows would not be whole.
    if (failed()) {
        return false;
    }
    line_.clear();
    const auto at = static_cast<std::size_t>(record.line);
    format_(line_, record,
            at < lineNames_.size() ? std::string_view(lineNames_[at]) : std::string_view());
    if (dropLastCell_) {
        const std::size_t cell = line_.rfind(',', line_.size() - 2);
        line_.erase(cell, line_.size() - 1 - cell); // the line end stays
    }
    std::unique_lock lock(mutex_);
    if (lines_.size() >= bound_) {
        ++dropped_;
        lock.unlock();
        if (!std::exchange(dropReported_, true)) {
            std::cerr << "rx4480k-log: " << name_ << " does not keep up: " << bound_
                      << " rows wait already; the rows that find no room are dropped\n";
        }
        return true;
    }
    lines_.push_back(line_); // a copy: line_ keeps its room
    lock.unlock();
    changed_.notify_all();
    return true;
}

bool FileSink::flush(Deadline deadline) {
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, deadline, [this] { return lines_.empty() || !failure_.empty(); });
    return lines_.empty() && failure_.empty();
}

bool FileSink::finish(Deadline deadline) {
    flush(deadline);
    stop();
    if (left_ > 0 && !failed()) {
        std::cerr << "rx4480k-log: " << name_ << ": " << left_
                  << " rows not written by the end: its reader did not take them in time\n";
    }
    if (dropped_ > 0) {
        std::cerr << "rx4480k-log: " << name_ << ": " << dropped_
                  << " rows dropped while it did not keep up\n";
    }
    return !failed();
}

// A CSV file begun earlier goes on in its own columns: ours, or those of a version before the
// last column, whose rows then leave that cell out. Rows of other columns would not fit.
bool FileSink::fitColumns(const LineFile& file, std::string& error) {
    const std::string& found = file.firstLine();
    const std::string_view ours = std::string_view(header_).substr(0, header_.find('\n'));
    dropLastCell_ = false;
    if (found.empty() || ours.empty() || found == ours) {
        return true;
    }
    if (ours.ends_with(kLastCell) && found == ours.substr(0, ours.size() - kLastCell.size())) {
        dropLastCell_ = true;
        std::cerr << "rx4480k-log: " << name_ << " was begun without the " << kLastCell.substr(1)
                  << " column: its rows go on without it\n";
        return true;
    }
    error = name_ + ": its columns (" + cli::echoed(found) +
            ") are not those of these rows; give another file, or move this one away";
    return false;
}

bool FileSink::reopen() {
    if (failed() || path_ == "-") {
        return error_.empty();
    }
    auto file = LineFile::open(path_, header_, error_);
    if (!file || !fitColumns(*file, error_)) {
        return false;
    }
    const std::lock_guard lock(mutex_);
    next_ = std::move(file);
    return true;
}

std::uint64_t FileSink::lost() const {
    const std::lock_guard lock(mutex_);
    return dropped_ + left_;
}

} // namespace logger
