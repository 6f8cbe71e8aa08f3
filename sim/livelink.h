#pragma once

#include <filesystem>
#include <optional>

namespace sim {

// Where link points when that is someone's terminal: a character device that is present and,
// for a pty, no younger than the link. A pty's slave exists only while its master is open,
// but its number is handed out again at once, and a pty made after the link is not the one
// the link was made for. None for no link, a dangling one or a link to anything else.
std::optional<std::filesystem::path> liveLinkTarget(const std::filesystem::path& link);

} // namespace sim
