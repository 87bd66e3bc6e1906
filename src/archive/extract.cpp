/*
 * Unpacks archives into a folder with libarchive, and hands 7z or RAR archives that libarchive
 * cannot read to the external archivers. ExtractArchive sniffs the head, calls ExtractInProcess,
 * and falls back only on an unreadable result. ExtractInProcess walks the headers, filters each
 * entry through SafeRelativePath, the type check, the mask and MakeFoldersUnder, and streams the
 * data through WriteEntry into a PendingFile. A single ExtractResult collects the running byte
 * total, the counts and the last error, and WriteEntry reads that total for the size cap.
 */
#include "archive/extract.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <vector>

#include "app/log.h"
#include "archive/safe_output.h"
#include "base/text.h"
#include "platform/files.h"

namespace strimora::archive {
namespace {

// libarchive converts entry names into the thread's locale: extraction runs with a UTF-8
// character type on this thread only (the process locale is left alone).
class Utf8ThreadLocale {
 public:
  Utf8ThreadLocale() {
    // If the locale cannot be made, nothing is switched and the destructor does nothing, so
    // extraction runs in the thread's current locale.
    locale_ = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (locale_) previous_ = ::uselocale(locale_);
  }
  ~Utf8ThreadLocale() {
    if (locale_) {
      ::uselocale(previous_);
      ::freelocale(locale_);
    }
  }
  Utf8ThreadLocale(const Utf8ThreadLocale&) = delete;
  Utf8ThreadLocale& operator=(const Utf8ThreadLocale&) = delete;

 private:
  locale_t locale_ = static_cast<locale_t>(0);
  locale_t previous_ = static_cast<locale_t>(0);
};

struct ReaderDeleter {
  void operator()(struct archive* a) const { archive_read_free(a); }
};

bool MaskMatches(const std::string& mask, const std::string& name) {
  // Empty or "*.*" accepts everything; any other mask is matched against the sanitized relative
  // path, folders included.
  if (mask.empty() || mask == "*.*") return true;
  return base::WildcardMatch(name, mask);
}

// The code of a libarchive failure while reading an entry's data.
int DataErrorCode(struct archive* a) {
  // Classifies only by words in libarchive's lowercased message text, checked in this order with
  // the first match winning. Anything unrecognised, or no message at all, is a plain read error.
  const char* text = archive_error_string(a);
  const std::string s = text ? base::LowerAscii(text) : "";
  if (s.find("crc") != std::string::npos) return kCrcMismatch;
  if (s.find("unsupported") != std::string::npos || s.find("not supported") != std::string::npos) {
    return kMethodNotSupported;
  }
  if (s.find("encrypt") != std::string::npos || s.find("passphrase") != std::string::npos) {
    return kEncrypted;
  }
  return kReadError;
}

bool ContinuesAfter(int code) {
  // Lists the per-entry failures after which the next entry is still tried. A read error, the size
  // cap or an oversized entry ends the extraction.
  return code == kCrcMismatch || code == kCannotCreateOutput || code == kMethodNotSupported ||
         code == kEncrypted;
}

void Skip(ExtractResult& r, const std::string& what) {
  ++r.skipped;
  app::WriteLog(what);
}

// Writes one regular entry; returns kExtractOk or an error code.
int WriteEntry(struct archive* a, struct archive_entry* e, const std::string& target,
               const ExtractOptions& options, ExtractResult& r) {
  PendingFile out(target);
  if (!out.ok()) return kCannotCreateOutput;
  // Without a declared size, only the total cap bounds the entry.
  const bool sized = archive_entry_size_is_set(e) != 0;
  const uint64_t declared = sized ? static_cast<uint64_t>(archive_entry_size(e)) : 0;
  uint64_t written = 0;
  std::vector<char> buf(1 << 16);
  while (true) {
    const la_ssize_t n = archive_read_data(a, buf.data(), buf.size());
    if (n == 0) break;
    if (n < 0) return DataErrorCode(a);
    written += static_cast<uint64_t>(n);
    // Both limits are checked before the chunk is written, so nothing past either limit reaches
    // the disk. An early return leaves the PendingFile uncommitted, and its temporary file is
    // removed.
    if (sized && written > declared) return kEntryOverDeclared;
    if (r.bytes + written > options.maxTotalBytes) return kSizeCapReached;
    if (!out.Write(buf.data(), static_cast<size_t>(n))) return kCannotCreateOutput;
  }
  // A modification time of 0 means unset and leaves the time the file got when it was written.
  if (!out.Commit(archive_entry_mtime_is_set(e) ? archive_entry_mtime(e) : 0)) {
    return kCannotCreateOutput;
  }
  // The total grows only after a successful commit, so a failed entry's bytes never count toward
  // later cap checks.
  r.bytes += written;
  return kExtractOk;
}

}  // namespace

ExtractResult ExtractInProcess(const std::string& path, const std::string& dest,
                               const ExtractOptions& options) {
  ExtractResult r;
  if (path.empty() || dest.empty()) {
    r.code = kMissingArgument;
    return r;
  }
  if (!platform::CreateFolders(dest)) {
    r.code = kCannotCreateOutput;
    r.error = "cannot create the destination folder";
    return r;
  }
  // Declared before the reader, so the thread's locale is restored only after the reader is freed
  // at return.
  const Utf8ThreadLocale utf8;
  std::unique_ptr<struct archive, ReaderDeleter> a(archive_read_new());
  archive_read_support_format_zip(a.get());
  archive_read_support_format_7zip(a.get());
  archive_read_support_format_rar(a.get());
  archive_read_support_format_rar5(a.get());
  // Names without the UTF-8 flag are CP866 (DOS) names, as JTV archives write them.
  archive_read_set_format_option(a.get(), "zip", "hdrcharset", "CP866");
  if (archive_read_open_filename(a.get(), path.c_str(), 1 << 16) != ARCHIVE_OK) {
    r.code = kCannotOpen;
    r.error = archive_error_string(a.get()) ? archive_error_string(a.get()) : "cannot open";
    return r;
  }
  while (true) {
    struct archive_entry* e = nullptr;
    const int h = archive_read_next_header(a.get(), &e);
    if (h == ARCHIVE_EOF) break;
    // Handles ARCHIVE_FAILED or ARCHIVE_FATAL from the header read. An "unsupported" message is
    // recorded as such, anything else as damage. Only a non-fatal failure after at least one
    // written file moves on to the next header.
    if (h < ARCHIVE_WARN) {
      const char* text = archive_error_string(a.get());
      r.error = text ? text : "damaged archive";
      const std::string lower = base::LowerAscii(r.error);
      r.code =
          lower.find("unsupported") != std::string::npos ? kMethodNotSupported : kArchiveDamaged;
      if (h == ARCHIVE_FATAL || r.files == 0) break;
      continue;
    }
    const char* utf8Name = archive_entry_pathname_utf8(e);
    const char* rawName = archive_entry_pathname(e);
    // The UTF-8 name is preferred and the raw name is the fallback. An entry with neither gets an
    // empty name, which SafeRelativePath refuses.
    const std::string name = utf8Name ? utf8Name : (rawName ? rawName : "");
    const std::optional<std::string> rel = SafeRelativePath(name);
    const mode_t type = archive_entry_filetype(e);
    if (!rel) {
      Skip(r, "archive entry skipped (unsafe name): " + name);
      continue;
    }
    // Hard links count as links and are refused, as is every type other than a regular file or a
    // folder.
    if (archive_entry_hardlink(e) || (type != AE_IFREG && type != AE_IFDIR)) {
      Skip(r, "archive entry skipped (not a file): " + name);
      continue;
    }
    // Entries outside the mask are passed over silently and are not counted as skipped.
    if (!MaskMatches(options.mask, *rel)) continue;
    const size_t slash = rel->rfind('/');
    // A folder entry makes its whole path; a file makes only the part before its last slash, so
    // "a/b/c.txt" makes "a/b".
    const std::string folderPart =
        type == AE_IFDIR ? *rel : (slash == std::string::npos ? "" : rel->substr(0, slash));
    if (!folderPart.empty() && !MakeFoldersUnder(dest, folderPart)) {
      Skip(r, "archive entry skipped (folder cannot be made): " + name);
      // A folder that cannot be made counts as an error only for a file entry.
      if (type != AE_IFDIR) r.code = kCannotCreateOutput;
      continue;
    }
    if (type == AE_IFDIR) continue;
    if (archive_entry_is_encrypted(e)) {
      r.code = kEncrypted;
      Skip(r, "archive entry skipped (encrypted): " + name);
      continue;
    }
    const int code = WriteEntry(a.get(), e, dest + "/" + *rel, options, r);
    if (code == kExtractOk) {
      ++r.files;
      continue;
    }
    // r.code keeps only the latest failure; earlier failures survive only in the log.
    r.code = code;
    const char* text = archive_error_string(a.get());
    r.error = name + ": " +
              (code == kSizeCapReached      ? "unpacked size over the cap"
               : code == kEntryOverDeclared ? "entry larger than declared"
               : text                       ? text
                                            : "write failed");
    Skip(r, "archive entry failed: " + r.error);
    if (!ContinuesAfter(code)) break;
  }
  return r;
}

ExtractResult ExtractArchive(const std::string& path, const std::string& dest,
                             const ExtractOptions& options) {
  // 64 bytes is the head size that LooksLikeZip's search is sized for. An unreadable file gives an
  // empty head and so ends in the not-an-archive branch.
  const std::string head = FileHead(path, 64);
  const ArchiveKind kind = ArchiveKindOf(head);
  if (kind == ArchiveKind::None && !LooksLikeZip(head)) {
    ExtractResult r;
    r.code = path.empty() || dest.empty() ? kMissingArgument : kNotAnArchive;
    return r;
  }
  ExtractResult r = ExtractInProcess(path, dest, options);
  // Only failures meaning libarchive could not read the archive qualify, and only when no file was
  // written, so a partial in-process result is never replaced by an external run.
  const bool unreadable = r.files == 0 && (r.code == kCannotOpen || r.code == kArchiveDamaged ||
                                           r.code == kMethodNotSupported || r.code == kReadError);
  // ZIP, including prefixed ZIP (kind None), never goes to an external program.
  if (kind == ArchiveKind::Zip || kind == ArchiveKind::None || !unreadable) return r;
  for (const ExternalExtractor& tool : FindExternalExtractors()) {
    // unrar is offered only RAR archives; 7-Zip may take either 7z or RAR.
    if (tool.kind == ExternalExtractor::Kind::Unrar && kind != ArchiveKind::Rar) continue;
    app::WriteLog("archive handed to " + platform::FileNameOf(tool.program) + ": " + r.error);
    ExtractResult ext = ExtractWithExternal(tool, path, dest, options);
    // An external run that wrote files is accepted even with an error code. If no external run
    // succeeds, the in-process result is returned.
    if (ext.files > 0 || ext.ok()) return ext;
  }
  return r;
}

}  // namespace strimora::archive
