// The channel logo library with its pictures: the names and choice rules of
// channels::LogoLibrary, and one 24 × 24 picture per logo number. Built once while the main
// form is created (before the list is first drawn) from the built-in set and the logo folders;
// the guide update adds its folder's bitmaps later. The channel rows and the channel page's
// logo chooser read it on the user-interface thread only.
#pragma once

#include <QImage>
#include <QStringList>
#include <string>
#include <string_view>
#include <vector>

#include "channels/channel_table.h"
#include "channels/logo_library.h"

namespace strimora::ui {

struct LogoFolder {
  std::string path;
  bool guideFolder = false;  // only ".bmp" files are read there
};

// The folders read at start-up, in order: "Icons" and "Logos" of the program, then the guide
// folder.
std::vector<LogoFolder> DefaultLogoFolders();

class LogoStrip {
 public:
  static constexpr int kSide = 24;

  // The built-in set, then `folders` in order; logs the counts.
  void Load(const std::vector<LogoFolder>& folders);
  // Adds one folder's images (a name already known replaces that logo); returns how many
  // image files were read.
  int AddFolder(const LogoFolder& folder);

  const channels::LogoLibrary& library() const { return library_; }
  // The picture of logo number `k` (from 1); null for 0 or an unknown number.
  QImage Image(int k) const;
  // The chooser's entries after "Auto": every logo name in number order.
  QStringList Names() const;
  // The library picture of a channel row: the logo field's name or the channel's name with the
  // choice rules, else the generic logo (every row keeps its logo box); for a web logo the
  // generic logo stands in until its download arrives. Null for entry 0 and an address "?".
  QImage ForChannel(const channels::TChannelRec& channel) const;
  // The same for a logo field and a channel name.
  QImage ForChoice(const std::string& logoField, std::string_view name) const;

 private:
  void Put(int k, const QImage& image);

  channels::LogoLibrary library_;
  std::vector<QImage> images_;  // images_[k - 1] is logo number k
};

// An image file's bytes as a picture of at most `height` pixels high and 1.5 × `height` wide,
// in full colour; a null image when the bytes are no picture.
QImage DecodeLogo(const std::string& bytes, int height);

}  // namespace strimora::ui
