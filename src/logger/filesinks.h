#pragma once

#include "sink.h"

#include <memory>
#include <string>
#include <string_view>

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

class CsvSink : public Sink {
public:
    explicit CsvSink(std::unique_ptr<LineFile> file) : file_(std::move(file)) {}
    static std::unique_ptr<CsvSink> open(const std::string& path, std::string& error);
    bool take(const Record& record) override;
    bool finish() override { return error_.empty(); }
    const std::string& error() const override { return error_; }

private:
    std::unique_ptr<LineFile> file_;
    std::string error_;
};

class JsonlSink : public Sink {
public:
    explicit JsonlSink(std::unique_ptr<LineFile> file) : file_(std::move(file)) {}
    static std::unique_ptr<JsonlSink> open(const std::string& path, std::string& error);
    bool take(const Record& record) override;
    bool finish() override { return error_.empty(); }
    const std::string& error() const override { return error_; }

private:
    std::unique_ptr<LineFile> file_;
    std::string error_;
};

} // namespace logger
