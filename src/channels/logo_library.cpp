/*
 * Keeps logo names in number order with a lower-cased lookup map, fills it from folders and picks
 * a channel's logo. Choose() tries the logo field first, then the channel's name, then the name
 * without its bracketed part, then the name without one known suffix, and last the generic logo.
 */
#include "channels/logo_library.h"

#include <algorithm>

#include "base/text.h"
#include "net/http.h"
#include "platform/files.h"

namespace strimora::channels {
namespace {

// Suffixes cut from a name when the whole name has no logo, in this order.
constexpr std::string_view kSuffixes[] = {" TV", "-TV", "TV", " HD", " ТВ", "-ТВ", "ТВ"};

}  // namespace

int LogoLibrary::IndexOf(std::string_view name) const {
  const auto it = index_.find(base::LowerText(name));
  return it == index_.end() ? 0 : it->second;
}

int LogoLibrary::Add(const std::string& name) {
  // A name already present, in any letter case, keeps its number. Numbers start at 1 because
  // Count() is read after the push.
  if (const int k = IndexOf(name); k > 0) return k;
  names_.push_back(name);
  const int k = Count();
  index_.emplace(base::LowerText(name), k);
  return k;
}

std::vector<LogoLibrary::FolderFile> LogoLibrary::AddFolder(const std::string& folder,
                                                            bool guideFolder) {
  std::vector<std::pair<std::string, std::string>> files;  // file name, logo name
  for (const char* extension : kLogoExtensions) {
    const std::string suffix = std::string(".") + extension;
    // The folder is listed once per extension, and a file's logo name is the file name without the
    // matched extension: "ORT.png" gives "ORT".
    for (const std::string& file : platform::ListFolder(folder)) {
      if (file.size() <= suffix.size() || !base::EndsWithNoCase(file, suffix)) continue;
      if (platform::FolderExists(platform::JoinPath(folder, file))) continue;
      files.emplace_back(file, file.substr(0, file.size() - suffix.size()));
    }
    if (guideFolder) break;  // the guide folder brings only bitmaps
  }
  // Sorts by file name. "ORT.bmp" and "ORT.png" both map to the same number, and each is returned.
  std::sort(files.begin(), files.end());
  std::vector<FolderFile> added;
  added.reserve(files.size());
  for (const auto& [file, name] : files) {
    added.push_back({Add(name), platform::JoinPath(folder, file)});
  }
  return added;
}

int LogoLibrary::Choose(std::string_view logoField, std::string_view name,
                        bool reserveColumn) const {
  if (net::IsWebAddress(std::string(logoField))) return 0;
  bool automatic = logoField.empty() || logoField == "Auto" || logoField == "auto";
  std::string logo(automatic ? name : logoField);
  int k = IndexOf(logo);
  if (!automatic && k < 1) {
    // An explicit name the library does not know: the choice by the channel's name.
    k = IndexOf(name);
    automatic = true;
  }
  std::string cut(name);
  // For example, "Sport (+2)" is cut to "Sport".
  if (automatic && k < 1 && base::WildcardMatch(cut, "*(*)")) {
    cut = base::Trim(cut.substr(0, cut.find('(')));
    k = IndexOf(cut);
  }
  const std::string upper = base::UpperText(cut);
  // Suffixes are tried in order until one leaves a known name: for "Sport TV", " TV" tries "Sport"
  // before "TV" tries "Sport ". Matching uses the upper-cased name, but the cut is made on the
  // original.
  for (std::string_view suffix : kSuffixes) {
    if (k >= 1) break;
    if (upper.size() > suffix.size() && upper.ends_with(suffix)) {
      k = IndexOf(cut.substr(0, cut.size() - suffix.size()));
    }
  }
  if (k < 1 && reserveColumn) k = IndexOf(kGenericLogo);
  return k;
}

}  // namespace strimora::channels
