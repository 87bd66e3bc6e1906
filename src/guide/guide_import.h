// Importing a guide source file into the guide folder: XMLTV documents and TV.ALL texts are
// converted, JTV archives (ZIP, 7z, RAR) unpacked, gzip unpacked first. Used at start-up for a
// guide source that is a local file, and by the guide update for what it downloads.
#pragma once

#include <string>

namespace strimora::guide {

enum class GuideSourceKind { Unknown, Xmltv, TvAll, Archive, Gzip };

struct GuideImportResult {
  bool ok = false;
  GuideSourceKind kind = GuideSourceKind::Unknown;
  int files = 0;  // guide files written or unpacked
  std::string error;
};

// Whether `text` (the first bytes of a file) is an XMLTV document.
bool LooksLikeXmltv(const std::string& head);

// Imports one file into `folder`, appending name-index lines to `indexPath`. Older guide files
// stay (the caller empties the folder first when it replaces the guide).
GuideImportResult ImportGuideFile(const std::string& source, const std::string& folder,
                                  const std::string& indexPath);

// The local file a guide source names ("/path" or "file:///path"), or empty for a web address
// or anything else.
std::string LocalGuideSourcePath(const std::string& source);

// Start-up import: when the source file differs from the one imported last (path, size and
// modification time, remembered in the folder), the file is imported into a staging folder and,
// only when that succeeds, replaces the folder's guide; a failed import keeps the old guide.
// Returns true when the folder now holds the source's guide (imported now or before).
bool ImportGuideSourceIfChanged(const std::string& sourcePath, const std::string& folder,
                                const std::string& indexPath, GuideImportResult* result = nullptr);

}  // namespace strimora::guide
