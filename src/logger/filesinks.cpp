#include "filesinks.h"

#include "rows.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

} // namespace

std::unique_ptr<LineFile> LineFile::open(const std::string& path, std::string_view header,
                                         std::string& error) {
    if (path == "-") {
        return std::unique_ptr<LineFile>(new LineFile("standard output", STDOUT_FILENO, false));
    }
    if (const std::string link = sharedLinkOnTheWay(path); !link.empty()) {
        error = path + ": " + link +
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
        error = path + ": " +
                (errno == ELOOP && shared
                     ? "a symbolic link in a folder that others may write to; refused"
                 : errno == ENXIO ? "not a regular file"
                                  : std::strerror(errno));
        return nullptr;
    }
    auto file = std::unique_ptr<LineFile>(new LineFile(path, fd, true));
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        error = file->failure(errno);
        return nullptr;
    }
    // Files, and devices such as /dev/null; a FIFO or a socket could stall every sweep.
    if (!S_ISREG(status.st_mode) && !S_ISCHR(status.st_mode)) {
        error = path + ": not a regular file";
        return nullptr;
    }
    if (S_ISREG(status.st_mode)) {
        ::fcntl(fd, F_SETFL, O_APPEND); // blocking again: a full disk is an error, not a wait
    }
    if (status.st_size == 0 && !header.empty() && !file->append(header, error)) {
        return nullptr;
    }
    if (status.st_size > 0 && S_ISREG(status.st_mode) && !endsInNewline(fd, status.st_size) &&
        !file->append("\n", error)) {
        return nullptr; // a line left unfinished (a crash, a power cut) ends before our first
    }
    return file;
}

LineFile::~LineFile() {
    if (own_) {
        ::close(fd_);
    }
}

std::string LineFile::failure(int error) const {
    return path_ + ": " + std::strerror(error);
}

bool LineFile::append(std::string_view line, std::string& error) {
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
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
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::unique_ptr<FileSink> FileSink::open(const std::string& path, std::string header, Format format,
                                         std::string& error, std::vector<std::string> lines) {
    auto file = LineFile::open(path, header, error);
    if (!file) {
        return nullptr;
    }
    auto sink =
        std::unique_ptr<FileSink>(new FileSink(std::move(file), path, std::move(header), format));
    sink->lines_ = std::move(lines);
    return sink;
}

bool FileSink::reopen() {
    if (!error_.empty() || path_ == "-") {
        return error_.empty();
    }
    auto file = LineFile::open(path_, header_, error_);
    if (!file) {
        return false;
    }
    file_ = std::move(file);
    return true;
}

std::unique_ptr<FileSink> FileSink::csv(const std::string& path, std::string& error,
                                        std::vector<std::string> lines) {
    const bool named = !lines.empty();
    return open(path, csvHeader(named), appendCsvRow, error, std::move(lines));
}

std::unique_ptr<FileSink> FileSink::jsonl(const std::string& path, std::string& error,
                                          std::vector<std::string> lines) {
    return open(path, {}, appendJsonLine, error, std::move(lines));
}

bool FileSink::take(const acquisition::Record& record) {
    // A sink that failed once stays failed: what follows would not be whole.
    if (!error_.empty()) {
        return false;
    }
    line_.clear();
    const auto at = static_cast<std::size_t>(record.line);
    format_(line_, record, at < lines_.size() ? std::string_view(lines_[at]) : std::string_view());
    return file_->append(line_, error_);
}

} // namespace logger
