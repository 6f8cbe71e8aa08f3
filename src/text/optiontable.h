#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Long options as a table, one row per option: the simulator's and the logger's command lines
// (and the logger's config file) are read, and their help texts made, from one.
namespace cli {

// Applies a value to the options; an empty text when it was taken, else what it must be:
// "must be a number 1..125". A flag's setter gets "" when it stands alone.
template <typename Options> using Setter = std::string (*)(Options&, std::string_view value);

template <typename Options> struct Option {
    std::string_view name;     // without the leading "--"
    std::string_view argument; // as the help shows it, "N"; empty for a flag
    Setter<Options> apply;
    std::string help;              // may run over several lines; built from the defaults it names
    std::string_view heading = {}; // starts a section of the help text
};

// The help lines of a table: each option with its argument, its help in a column.
struct HelpRow {
    std::string_view name, argument, help, heading;
};
std::string helpText(std::span<const HelpRow> rows);

template <typename Options> std::string helpText(std::span<const Option<Options>> table) {
    std::vector<HelpRow> rows;
    for (const Option<Options>& o : table) {
        rows.push_back({o.name, o.argument, o.help, o.heading});
    }
    return helpText(rows);
}

template <typename Options>
const Option<Options>* find(std::span<const Option<Options>> table, std::string_view name) {
    for (const Option<Options>& o : table) {
        if (o.name == name) {
            return &o;
        }
    }
    return nullptr;
}

// A value as an error message may echo it: control characters (and the marks that turn text
// around) escaped, a byte that is no UTF-8 as \xHH, and at most kEchoed characters, with the
// whole length told after them. A terminal or the journal never gets more than a line.
constexpr std::size_t kEchoed = 80;
std::string echoed(std::string_view text);

// "--name value", "--name=value" and, for a flag, "--name" alone; "-h" is "--help". `shown` is
// the text of an argument as an error may show it (a password masked), given the option's name
// (empty for an argument that names none). Empty when every argument was taken, else why
// not.
template <typename Options>
std::string parseArguments(std::span<const Option<Options>> table,
                           std::span<const std::string_view> args, Options& options,
                           std::string (*shown)(std::string_view name, std::string_view value)) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i] == "-h" ? "--help" : args[i];
        if (!arg.starts_with("--")) {
            return "unexpected argument " + echoed(shown("", arg));
        }
        const std::size_t equals = arg.find('=');
        const std::string_view name = arg.substr(2, equals - 2);
        std::optional<std::string_view> value;
        if (equals != std::string_view::npos) {
            value = arg.substr(equals + 1);
        }
        const Option<Options>* option = find(table, name);
        if (option == nullptr) {
            return "unknown option '--" + echoed(name) + "'";
        }
        if (!option->argument.empty() && !value) {
            if (i + 1 >= args.size()) {
                return "--" + std::string(name) + " needs a value";
            }
            value = args[++i];
        }
        const std::string error = option->apply(options, value.value_or(""));
        if (!error.empty()) {
            return "--" + std::string(name) + (value ? " " + echoed(shown(name, *value)) : "") +
                   ": " + error;
        }
    }
    return {};
}

// "500ms", "1s", "1.5s", "2min", "1h": whole milliseconds, at most kLongestDuration. A number
// needs its unit.
std::optional<std::chrono::milliseconds> parseDuration(std::string_view text);

// A duration as the help shows it, in the largest unit that holds it whole: "1h", "90min",
// "5s", "100ms"; "0" for none. parseDuration reads it back.
std::string durationText(std::chrono::milliseconds duration);

// The text without the blanks around it, a CR from a Windows editor among them.
std::string_view trimmed(std::string_view text);

// The longest wait a Qt timer holds: 2^31 - 1 ms, about 24.8 days.
constexpr std::chrono::milliseconds kLongestDuration{2147483647};

} // namespace cli
