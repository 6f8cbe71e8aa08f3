#pragma once

#include <functional>
#include <initializer_list>
#include <string>

// Marks a text the window shows, written in plain C++ without Qt, for Qt's translation tools:
// lupdate reads it as QT_TRANSLATE_NOOP (-tr-function-alias), so that the window's .ts holds
// it beside the window's own texts. The text is Chinese, the window's source language.
#define RX_TRANSLATE_NOOP(context, text) text

namespace wording {

// A text marked in the context "frmMain", in the reader's language. The window passes its
// translator; an empty one keeps the source text.
using Translate = std::function<std::string(const char* source)>;

// source in the reader's language.
std::string in(const Translate& translate, const char* source);

// pattern with %1, %2, ... %9 replaced by the arguments in order, in one pass: a "%2" inside an
// argument stays as it is. A placeholder without an argument is kept.
std::string fill(const std::string& pattern, std::initializer_list<std::string> args);

} // namespace wording
