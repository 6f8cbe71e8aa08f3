// Lock files, written by any program (or anyone, in the sticky lock folder): any bytes read as
// a simple reference reads the four forms (a PID alone on the first line, then Qt's lines; a
// PID with the program and user after it on the line; four bytes of a binary PID), and what
// we write ourselves read back as written.
#include "serial/lockfile.h"
#include "input.h"

#include <climits>
#include <cstring>
#include <optional>
#include <vector>

namespace {

constexpr std::string_view kBlanks = " \t\r";

// Empty lines keep their place, since reference() picks fields by line index: "7\n\nhost" gives
// "7", "", "host".
std::vector<std::string> linesOf(std::string_view text) {
    std::vector<std::string> lines;
    std::string line;
    for (const char c : text) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    // Only an unfinished last line is added here, so a final '\n' makes no extra empty line.
    if (!line.empty()) {
        lines.push_back(line);
    }
    for (std::string& l : lines) {
        const auto first = l.find_first_not_of(kBlanks);
        // A line of blanks alone has no first character to cut from and becomes "".
        l = first == std::string::npos ? ""
                                       : l.substr(first, l.find_last_not_of(kBlanks) - first + 1);
    }
    return lines;
}

std::vector<std::string> wordsOf(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    // The added blank ends the last word, which would otherwise never be pushed.
    for (const char c : line + ' ') {
        if (kBlanks.find(c) != std::string_view::npos) {
            if (!word.empty()) {
                words.push_back(word);
            }
            word.clear();
        } else {
            word += c;
        }
    }
    return words;
}

// Plain digits worth 1..INT_MAX, or none; a sign or any other character refuses the whole word.
std::optional<long long> pidOf(const std::string& word) {
    if (word.empty() || word.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    // Leading zeros go before the length is judged, so "00000000042" is 42; for "000" the min
    // turns npos into the size, leaving no digits and so no PID.
    const std::string digits = word.substr(std::min(word.find_first_not_of('0'), word.size()));
    // At most ten digits reach stoll, which a long long holds, so it cannot throw; 2147483647
    // passes, 2147483648 does not.
    if (digits.empty() || digits.size() > 10 || std::stoll(digits) > INT_MAX) {
        return std::nullopt;
    }
    return std::stoll(digits);
}

std::optional<serial::LockContent> reference(std::string_view text) {
    const std::vector<std::string> lines = linesOf(text);
    const std::vector<std::string> first =
        lines.empty() ? std::vector<std::string>{} : wordsOf(lines[0]);
    serial::LockContent content;
    // Text is tried before binary: the four bytes "1234" are PID 1234, not a binary number.
    if (const auto pid = first.empty() ? std::nullopt : pidOf(first[0])) {
        content.pid = *pid;
        // A second word on the first line selects the one-line form, and later lines are then
        // ignored.
        if (first.size() > 1) {
            content.app = first[1];
            content.user = first.size() > 2 ? first[2] : "";
        } else {
            content.app = lines.size() > 1 ? lines[1] : "";
            content.host = lines.size() > 2 ? lines[2] : "";
            // The fourth line, lines[3], is passed over.
            content.bootId = lines.size() > 4 ? lines[4] : "";
        }
        return content;
    }
    std::int32_t binary = 0;
    if (text.size() == 4) {
        // Copied in the machine's own byte order; zero and negative values are no PID.
        std::memcpy(&binary, text.data(), 4);
        if (binary > 0) {
            content.pid = binary;
            return content;
        }
    }
    return std::nullopt;
}

std::string show(const std::optional<serial::LockContent>& c) {
    return c ? std::to_string(c->pid) + "/" + printable(c->app) + "/" + printable(c->host) + "/" +
                   printable(c->bootId) + "/" + printable(c->user)
             : "none";
}

bool same(const std::optional<serial::LockContent>& a,
          const std::optional<serial::LockContent>& b) {
    // Once both are known to be present or absent alike, !a also guards the dereferences.
    return a.has_value() == b.has_value() &&
           (!a || (a->pid == b->pid && a->app == b->app && a->host == b->host &&
                   a->bootId == b->bootId && a->user == b->user));
}

// A word of the input that may stand in one of our lines: no blanks, no line ends.
std::string wordFrom(Input& input) {
    std::string word(Input::text(input.take(input.byte() % 16)));
    for (char& c : word) {
        if (c == '\n' || kBlanks.find(c) != std::string_view::npos) {
            // Replaced because a '\n' would shift the lines after it and blanks at an edge would
            // be trimmed on reading.
            c = '_';
        }
    }
    return word;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = serial::parseLockFile(text);
    const auto expected = reference(text);
    if (!same(parsed, expected)) {
        mismatch(printable(text) + " read as " + show(parsed) + ", expected " + show(expected));
    }

    // Starts again at the first byte, so one input drives both checks.
    Input input(data, size);
    serial::LockContent own;
    // Three bytes give at most 16777215, and the 1 added keeps the PID above zero even when the
    // input has run out.
    own.pid = 1 + (input.byte() | input.byte() << 8 | input.byte() << 16) % INT_MAX;
    own.app = wordFrom(input);
    own.host = wordFrom(input);
    own.bootId = wordFrom(input);
    const auto back = serial::parseLockFile(serial::lockText(own));
    if (!same(back, own)) {
        mismatch(printable(serial::lockText(own)) + " read back as " + show(back));
    }
    return 0;
}
