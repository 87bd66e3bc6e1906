// Unpacking archives into a folder: ZIP, 7z and RAR through libarchive in-process (CRC checked,
// the classic ZIP methods), an external 7-Zip or unrar only for what libarchive cannot read.
// Nothing is ever written outside the destination: entries with absolute paths, ".." segments
// or links are skipped and logged, the total unpacked size is capped, and an entry that unpacks
// to more than its declared size stops the extraction (zip bombs).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_kind.h"

namespace strimora::archive {

inline constexpr uint64_t kDefaultUnpackCap = 2ULL << 30;  // 2 GiB

struct ExtractOptions {
  std::string mask = "*.*";  // "*.*" or empty: every entry
  uint64_t maxTotalBytes = kDefaultUnpackCap;
  std::chrono::seconds externalTimeout{600};
};

struct ExtractResult {
  int code = kExtractOk;  // the last error, or kExtractOk
  int files = 0;          // files written
  int skipped = 0;        // entries refused (unsafe names, links, failed entries)
  uint64_t bytes = 0;     // bytes written
  std::string error;      // what went wrong, for the log
  bool external = false;  // unpacked by an external program
  bool ok() const { return code == kExtractOk; }
};

// Extracts with libarchive. Entry names are UTF-8 when the entry says so (the ZIP UTF-8 flag),
// otherwise taken as CP866, the DOS code page of JTV archives.
ExtractResult ExtractInProcess(const std::string& archive, const std::string& dest,
                               const ExtractOptions& options = {});

// An installed archiver found on PATH: 7z, 7zz or 7za first, then unrar.
struct ExternalExtractor {
  enum class Kind { SevenZip, Unrar } kind = Kind::SevenZip;
  std::string program;  // full path
};
std::vector<ExternalExtractor> FindExternalExtractors();
bool ExternalExtractorAvailable();

// Runs an external archiver (no shell; archive and folder as separate arguments) into a private
// staging folder inside `dest`, then moves the regular files it made into `dest` under the
// same checks as in-process extraction. The program is stopped when it overruns the timeout.
ExtractResult ExtractWithExternal(const ExternalExtractor& tool, const std::string& archive,
                                  const std::string& dest, const ExtractOptions& options = {});

// Any archive: ZIP (also after a short prefix), 7z and RAR in-process; when libarchive cannot
// read a 7z or RAR archive, the first external archiver that succeeds.
ExtractResult ExtractArchive(const std::string& archive, const std::string& dest,
                             const ExtractOptions& options = {});

}  // namespace strimora::archive
