#pragma once

#include "logger/defaults.h"
#include "logger/sink.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace logger {

// Lines appended to a file, each by one write(2), so that a row is flushed once written.
// A write that fails part way is undone (the file is cut back to where the line began), so
// the file only ever holds whole lines. "-" is standard output. Anything but a regular file
// is written without blocking: a pipe, a terminal or a socket whose reader stops reading
// takes what it has room for.
class LineFile {
public:
    enum class Wrote { All, Blocked, Failed };

    // The header goes in when the file is new or empty. None on error, with the reason.
    static std::unique_ptr<LineFile> open(const std::string& path, std::string_view header,
                                          std::string& error);
    ~LineFile();
    LineFile(const LineFile&) = delete;
    LineFile& operator=(const LineFile&) = delete;

    // The line from `done` on, as far as the file takes it now; `done` grows by what went.
    Wrote write(std::string_view line, std::size_t& done, std::string& error);
    bool append(std::string_view line, std::string& error);
    int fd() const { return fd_; }
    const std::string& name() const { return path_; }
    // The first line of a file that was not empty when opened, without its line end; empty
    // for a new file or one that cannot be read.
    const std::string& firstLine() const { return firstLine_; }

private:
    struct Handle {
        int fd = -1;
        bool own = false;
        bool socket = false;
        int restoreFlags = -1; // the flags of a shared descriptor made non-blocking
    };
    LineFile(std::string path, Handle handle)
        : path_(std::move(path)), fd_(handle.fd), own_(handle.own), socket_(handle.socket),
          restoreFlags_(handle.restoreFlags) {}
    static Handle standardOutput();
    std::string failure(int error) const;

    std::string path_;
    int fd_;
    bool own_;
    bool socket_;
    int restoreFlags_;
    std::string firstLine_;
};

// Records as lines of a file: CSV with its header, or JSON Lines. A thread of its own writes
// them, so that a slow disk or a reader that stops reading never holds up the sweeps: at most
// `bound` rows wait, and a row that finds no room is dropped, counted and said once. `lines`
// names the logger's lines by index, for the line column or key; none: one line, the rows as
// they always were.
class FileSink : public Sink {
public:
    using Format = void (*)(std::string& out, const acquisition::Record&, std::string_view line);

    static std::unique_ptr<FileSink> csv(const std::string& path, std::string& error,
                                         std::size_t bound = kDefaultQueue,
                                         std::vector<std::string> lines = {});
    static std::unique_ptr<FileSink> jsonl(const std::string& path, std::string& error,
                                           std::size_t bound = kDefaultQueue,
                                           std::vector<std::string> lines = {});
    ~FileSink() override;
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    std::string name() const override { return name_; }
    bool take(const acquisition::Record& record) override;
    // Waits for the rows still waiting up to the deadline, then stops writing.
    bool finish(Deadline deadline) override;
    bool reopen() override;
    const std::string& error() const override { return error_; }
    std::uint64_t lost() const override;
    // True once every row taken is written; false at the deadline or when writing failed.
    bool flush(Deadline deadline);

private:
    FileSink(std::unique_ptr<LineFile> file, std::string path, std::string header, Format format,
             std::size_t bound);
    static std::unique_ptr<FileSink> open(const std::string& path, std::string header,
                                          Format format, std::size_t bound, std::string& error,
                                          std::vector<std::string> lines);
    bool fitColumns(const LineFile& file, std::string& error);
    void run();
    void awaitRoom(int fd);
    void stop();
    bool failed();

    std::string path_;
    std::string name_; // as messages show it
    std::string header_;
    Format format_;
    std::size_t bound_;
    std::vector<std::string> lineNames_;
    bool dropLastCell_ = false; // a file begun before the last column was added
    std::string line_;          // the row being formatted, its room kept for the next
    std::string error_;
    bool dropReported_ = false;
    int wake_[2] = {-1, -1}; // a byte in it ends a wait for room

    // Shared with the writing thread.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::unique_ptr<LineFile> file_;
    std::unique_ptr<LineFile> next_; // reopened: taken over at the next whole line
    std::deque<std::string> lines_;
    std::size_t done_ = 0; // of the first line
    std::uint64_t dropped_ = 0;
    std::uint64_t left_ = 0; // waiting when writing stopped
    std::string failure_;
    bool stopping_ = false;
    std::thread writer_;
};

} // namespace logger
