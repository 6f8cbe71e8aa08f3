#pragma once

#include "sink.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace logger {

// Lines appended to a file, each by one write(2), so that a row is flushed once written.
// A write that fails part way is undone (the file is cut back to where the line began), so
// the file only ever holds whole lines. "-" is standard output.
class LineFile {
public:
    // The header goes in when the file is new or empty. None on error, with the reason.
    static std::unique_ptr<LineFile> open(const std::string& path, std::string_view header,
                                          std::string& error);
    ~LineFile();
    LineFile(const LineFile&) = delete;
    LineFile& operator=(const LineFile&) = delete;

    bool append(std::string_view line, std::string& error);

private:
    LineFile(std::string path, int fd, bool own) : path_(std::move(path)), fd_(fd), own_(own) {}
    std::string failure(int error) const;

    std::string path_;
    int fd_;
    bool own_;
};

// Records as lines of a file: CSV with its header, or JSON Lines. `lines` names the logger's
// lines by index, for the line column or key; none: one line, the rows as they always were.
class FileSink : public Sink {
public:
    using Format = void (*)(std::string& out, const acquisition::Record&, std::string_view line);

    static std::unique_ptr<FileSink> csv(const std::string& path, std::string& error,
                                         std::vector<std::string> lines = {});
    static std::unique_ptr<FileSink> jsonl(const std::string& path, std::string& error,
                                           std::vector<std::string> lines = {});

    bool take(const acquisition::Record& record) override;
    bool finish() override { return error_.empty(); }
    bool reopen() override;
    const std::string& error() const override { return error_; }

private:
    FileSink(std::unique_ptr<LineFile> file, std::string path, std::string header, Format format)
        : file_(std::move(file)), path_(std::move(path)), header_(std::move(header)),
          format_(format) {}
    static std::unique_ptr<FileSink> open(const std::string& path, std::string header,
                                          Format format, std::string& error,
                                          std::vector<std::string> lines);

    std::unique_ptr<LineFile> file_;
    std::string path_;
    std::string header_;
    Format format_;
    std::vector<std::string> lines_;
    std::string line_; // the row being written, its room kept for the next
    std::string error_;
};

} // namespace logger
