#pragma once

#include <string>
#include <string_view>

namespace jsontext {

// `text` as a JSON string in quotes: ", \ and the controls below 0x20 escaped (\u00XX), every
// other byte as it is. Bytes that are no UTF-8 are passed on too: the texts written are the
// logger's own, checked where they come in.
std::string jsonString(std::string_view text);

} // namespace jsontext
