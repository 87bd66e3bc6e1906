// Translation of user-interface texts through the language file beside the executable: the
// section "Strings" maps the MD5 of an untranslated text to its translation.
#pragma once

#include <string>

namespace strimora::app {

std::string Translate(const std::string& text);

}  // namespace strimora::app
