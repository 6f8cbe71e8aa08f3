#include "serial/commset.h"

#include "text/number.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <system_error>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace serial {

namespace fs = std::filesystem;

namespace {

using numtext::isBlank;
using numtext::isDigit;
bool isLineEnd(char c) {
    return c == '\r' || c == '\n';
}

// Reads text one number at a time; pos_ never passes the end.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    void skipBlanks() {
        while (pos_ < text_.size() && isBlank(text_[pos_])) {
            ++pos_;
        }
    }

    // Blanks and empty lines before a number.
    void skipBlanksAndLineEnds() {
        while (pos_ < text_.size() && (isBlank(text_[pos_]) || isLineEnd(text_[pos_]))) {
            ++pos_;
        }
    }

    // An optional sign and digits, the value in range of T.
    template <typename T> std::optional<T> number() {
        std::size_t start = pos_; // from_chars takes '-' but not '+'
        std::size_t firstDigit = pos_;
        if (!atEnd() && text_[pos_] == '+') {
            start = firstDigit = pos_ + 1;
        } else if (!atEnd() && text_[pos_] == '-') {
            firstDigit = pos_ + 1;
        }
        if (firstDigit >= text_.size() || !isDigit(text_[firstDigit])) {
            return std::nullopt;
        }
        T value{};
        const auto [end, ec] =
            std::from_chars(text_.data() + start, text_.data() + text_.size(), value);
        if (ec != std::errc{}) {
            return std::nullopt;
        }
        pos_ = static_cast<std::size_t>(end - text_.data());
        return value;
    }

    // One comma or one line end (CR LF, LF or CR).
    bool separator() {
        if (atEnd()) {
            return false;
        }
        const char c = text_[pos_];
        if (c == ',' || c == '\n') {
            ++pos_;
            return true;
        }
        if (c == '\r') {
            ++pos_;
            if (!atEnd() && text_[pos_] == '\n') {
                ++pos_;
            }
            return true;
        }
        return false;
    }

private:
    bool atEnd() const { return pos_ >= text_.size(); }

    std::string_view text_;
    std::size_t pos_ = 0;
};

// The one temporary name: a save killed half way leaves at most this file, which the next
// save reuses.
fs::path tempPathFor(const fs::path& target) {
    fs::path temp = target;
    temp += kTempSuffix;
    return temp;
}

// Older versions wrote through comm.set.tmp-XXXXXXXX (eight of a-z0-9); each one killed
// during a save left one behind.
bool isOldTempName(const std::string& name) {
    const std::string prefix = std::string(kCommSetName) + ".tmp-";
    if (name.size() != prefix.size() + 8 || !name.starts_with(prefix)) {
        return false;
    }
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                       [](char c) { return isDigit(c) || (c >= 'a' && c <= 'z'); });
}

void removeOldTempFiles(const fs::path& dir) {
    std::error_code ec;
    std::vector<fs::path> stale;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (isOldTempName(it->path().filename().string()) && it->is_regular_file(ec)) {
            stale.push_back(it->path());
        }
    }
    for (const fs::path& path : stale) {
        fs::remove(path, ec);
    }
}

#ifdef _WIN32

bool writeTemp(const fs::path& temp, const fs::path& target, const std::string& bytes) {
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (out.fail()) {
            std::error_code ec;
            fs::remove(temp, ec);
            return false;
        }
    }
    std::error_code ec;
    fs::rename(temp, target, ec);
    if (ec) {
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

#else

bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Keeps another copy of the tool from using the temporary file while we do. Best effort: where
// the folder cannot be locked, the save goes on without.
class FolderLock {
public:
    explicit FolderLock(const fs::path& dir)
        : fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd_ >= 0) {
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~FolderLock() {
        if (fd_ >= 0) {
            ::close(fd_); // and the lock with it
        }
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_;
};

int openTemp(const fs::path& temp) {
    constexpr int kFlags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC;
    // No link followed: whatever is planted at this name is never written through.
    int fd = ::open(temp.c_str(), kFlags, 0644);
    if (fd < 0 && errno == ELOOP && ::unlink(temp.c_str()) == 0) {
        fd = ::open(temp.c_str(), kFlags, 0644);
    }
    return fd;
}

bool writeTemp(const fs::path& temp, const fs::path& target, const std::string& bytes) {
    const FolderLock lock(target.parent_path());
    const int fd = openTemp(temp);
    if (fd < 0) {
        return false;
    }
    // The rename must not land before the bytes do.
    bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
    }
    return ok;
}

#endif

} // namespace

std::string formatCommSettings(const CommSettings& settings) {
    return std::to_string(settings.port) + "," + std::to_string(settings.rate) + "\r\n";
}

std::optional<CommSettings> parseCommSettings(std::string_view text) {
    Reader reader(text);
    reader.skipBlanksAndLineEnds();
    const auto port = reader.number<std::int16_t>();
    if (!port) {
        return std::nullopt;
    }
    reader.skipBlanks();
    if (!reader.separator()) {
        return std::nullopt;
    }
    reader.skipBlanksAndLineEnds();
    // Whatever follows the rate is ignored: "4,19200;" is port 4 at 19200.
    const auto rate = reader.number<std::int32_t>();
    if (!rate) {
        return std::nullopt;
    }
    return CommSettings{*port, *rate};
}

namespace {

// The whole of comm.set, or nothing (and why, when it is there) for a file that is not to be
// taken: only a regular file of a sane size, for a FIFO would block the open and /dev/zero
// never end.
std::optional<std::string> commSetText(const fs::path& path, std::string* refused) {
    std::string text;
#ifndef _WIN32
    // One descriptor for the check and the read: nothing swapped in between.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat status {};
    const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    text.resize(kMaxCommSetSize + 1);
    ssize_t got = regular ? ::read(fd, text.data(), text.size()) : -1;
    while (got < 0 && regular && errno == EINTR) {
        got = ::read(fd, text.data(), text.size());
    }
    ::close(fd);
    text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    if (!regular || got < 0) {
        if (refused != nullptr) {
            *refused = regular ? "cannot be read" : "is no regular file";
        }
        return std::nullopt;
    }
#else
    // A path, not a narrow string, so that Windows opens a folder of any name.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    // read() turns a failure, such as a folder named comm.set, into badbit.
    char buffer[512];
    while (text.size() <= kMaxCommSetSize && (in.read(buffer, sizeof buffer), in.gcount() > 0)) {
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) {
        return std::nullopt;
    }
#endif
    if (text.size() > kMaxCommSetSize) {
        if (refused != nullptr) {
            *refused = "is larger than " + std::to_string(kMaxCommSetSize) + " bytes";
        }
        return std::nullopt;
    }
    return text;
}

} // namespace

CommSettings readCommSettings(const fs::path& dir, std::string* refused) {
    const std::optional<std::string> text = commSetText(dir / kCommSetName, refused);
    if (!text) {
        return kDefaultCommSettings;
    }
    return parseCommSettings(*text).value_or(kDefaultCommSettings);
}

bool writeCommSettings(const fs::path& dir, const CommSettings& settings) {
    const fs::path target = dir / kCommSetName;
    removeOldTempFiles(dir);
    return writeTemp(tempPathFor(target), target, formatCommSettings(settings));
}

} // namespace serial
