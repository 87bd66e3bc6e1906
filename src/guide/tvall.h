// TV.ALL guides: one text file with the programmes of every channel, each channel's days
// introduced by a header "Weekday, dd Month. Channel" (or with ". " for ", "). The file is
// split once into per-channel guide text files plus name-index lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace strimora::guide {

// Whether a file's first bytes are a TV.ALL guide (its first line begins with "TV.ALL").
bool IsTvAll(std::string_view head);

struct TvAllChannel {
  std::string name;
  std::string buffer;  // the channel's lines as they stood in the file, CRLF after each
};

// Splits the text into channels in order of first appearance; lines before the first header
// are dropped, continuation lines (six leading spaces) join the line before them.
std::vector<TvAllChannel> SplitTvAll(std::string_view text);

struct TvAllResult {
  bool loaded = false;
  int files = 0;
  std::vector<std::string> fileNames;
  std::string logLine;
};

// Converts the file `source` into `folder` and appends the name-index lines to `indexPath`.
TvAllResult ConvertTvAll(const std::string& source, const std::string& folder,
                         const std::string& indexPath);

}  // namespace strimora::guide
