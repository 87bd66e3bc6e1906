// The channel logo library: named 24 × 24 logos (number k from 1; 0 means none), built at
// start-up from the shipped set and from image files in the logo folders, and the rules that
// choose a channel's logo by its logo field and its name. This part holds the names, the order
// and the choice; the user interface decodes the image files it is handed and draws them.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace strimora::channels {

// Image file extensions read from a logo folder, in this order.
inline constexpr const char* kLogoExtensions[] = {"bmp", "png", "jpeg", "jpg", "gif"};
// The generic logo's name, used when nothing else matches and the list reserves a logo column.
inline constexpr const char* kGenericLogo = "-TV";

class LogoLibrary {
 public:
  // Logo number of `name` (exact match, ignoring letter case), 0 when none.
  int IndexOf(std::string_view name) const;
  // Replaces the logo of that name or appends a new one; returns its number.
  int Add(const std::string& name);
  int Count() const { return static_cast<int>(names_.size()); }
  const std::string& Name(int index) const { return names_.at(static_cast<size_t>(index - 1)); }

  // One image file of a logo folder: the logo number it fills and the file's path.
  struct FolderFile {
    int index;
    std::string path;
  };
  // Adds the image files of `folder` (only ".bmp" files for the guide folder), in sorted order
  // of their names; returns what each file fills, in that order.
  std::vector<FolderFile> AddFolder(const std::string& folder, bool guideFolder);

  // The logo number for a channel row: `logoField` is settings field 19 (empty, "Auto"/"auto" or
  // a name; a web address is the loader's business and gives 0 here), `name` the channel's name.
  // `reserveColumn`: the list layout keeps a logo column, so the generic logo fills it.
  int Choose(std::string_view logoField, std::string_view name, bool reserveColumn) const;

 private:
  std::vector<std::string> names_;
  std::unordered_map<std::string, int> index_;  // lower-cased name → number
};

}  // namespace strimora::channels
