#include "app/translate.h"

#include "app/ini.h"
#include "app/profile.h"
#include "base/md5.h"
#include "base/text.h"
#include "platform/files.h"

namespace strimora::app {

std::string Translate(const std::string& text) {
  if (text.empty()) return {};
  const std::string file = AppFile(AppFileKind::LanguageFile);
  if (!platform::FileExists(file)) return text;
  const std::string translated = IniReadString(file, "Strings", base::Md5Hex(text), text);
  // A written "\n" in the language file is a line break.
  return base::ReplaceAll(translated, "\\n", "\n");
}

}  // namespace strimora::app
