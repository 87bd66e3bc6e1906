// Archives that guide downloads (and the engine download) arrive in: telling the kind from the
// first bytes, and the result codes of extraction.
#pragma once

#include <string>
#include <string_view>

namespace strimora::archive {

enum class ArchiveKind : int { None = 0, Zip = 1, Rar = 2, SevenZip = 3 };

// From the first four bytes: "PK" 03 04, "Rar!", "7z" BC AF; anything else (or no file) None.
ArchiveKind ArchiveKindOf(std::string_view head);
ArchiveKind ArchiveKindOfFile(const std::string& path);
// A ZIP that may be preceded by a short prefix: "PK" 03 04 within the first bytes.
bool LooksLikeZip(std::string_view head);
// Gzip: 1F 8B 08.
bool IsGzip(std::string_view head);
bool IsGzipFile(const std::string& path);
// The first `count` bytes of a file (fewer when it is shorter; empty when it cannot be read).
std::string FileHead(const std::string& path, size_t count);

// Result codes of extraction (negative = error).
enum ExtractCode : int {
  kExtractOk = 0,
  kCrcMismatch = -1,
  kCannotCreateOutput = -2,
  kReadError = -3,
  kMethodNotSupported = -6,
  kEncrypted = -7,
  kArchiveDamaged = -9,
  kCannotOpen = -11,
  kNotAnArchive = -12,
  kSizeCapReached = -20,     // the whole archive unpacks to more than the cap
  kEntryOverDeclared = -21,  // an entry unpacks to more than its declared size
  kExternalFailed = -30,     // the external extractor did not finish in time or could not start
  kMissingArgument = -500,
};

}  // namespace strimora::archive
