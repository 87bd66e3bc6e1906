/*
 * Imports a guide source into a folder of converted guide files plus an index. ImportFile looks at
 * the first 5120 bytes. Gzip data is unpacked once to a temporary file and imported again,
 * archives are extracted and their XMLTV or TV.ALL members converted, and plain TV.ALL or XMLTV
 * files are converted directly. ImportGuideSourceIfChanged compares the source's path, size and
 * modification time with a marker file, builds the new guide in a staging folder and, only after a
 * successful import, clears the guide folder, moves the staged files in and writes the marker.
 */
#include "guide/guide_import.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "app/log.h"
#include "archive/archive_kind.h"
#include "archive/extract.h"
#include "archive/gzip.h"
#include "base/text.h"
#include "guide/tvall.h"
#include "guide/xmltv.h"
#include "platform/files.h"

namespace strimora::guide {
namespace {

// The name starts with ".", so ConvertUnpacked passes the marker by.
constexpr const char* kSourceMarker = ".source";

// Converts the XMLTV and TV.ALL files an archive brought; the converted originals go.
int ConvertUnpacked(const std::string& folder, const std::string& indexPath) {
  int files = 0;
  for (const std::string& name : platform::ListFolder(folder)) {
    const std::string path = platform::JoinPath(folder, name);
    // Names starting with "." are skipped, among them the marker and the temporary files of an
    // import.
    if (!platform::FileExists(path) || name.starts_with(".")) continue;
    const std::string head = archive::FileHead(path, 5120);
    // XMLTV needs both an ".xml" name and XMLTV-looking content; TV.ALL is recognised by content
    // alone.
    if (base::EndsWithNoCase(name, ".xml") && LooksLikeXmltv(head)) {
      files += ConvertXmltv(path, folder, indexPath).files;
      // The original is deleted after conversion whatever the converter reported.
      platform::DeleteFile(path);
    } else if (IsTvAll(head)) {
      files += ConvertTvAll(path, folder, indexPath).files;
      platform::DeleteFile(path);
    }
  }
  return files;
}

GuideImportResult ImportFile(const std::string& source, const std::string& folder,
                             const std::string& indexPath, int depth) {
  GuideImportResult r;
  const std::string head = archive::FileHead(source, 5120);
  if (head.empty()) {
    r.error = "cannot read " + source;
    return r;
  }
  platform::CreateFolders(folder);
  // Only the outer layer is unpacked (depth 0); gzip data inside gzip falls through to the other
  // checks and ends as "not a guide".
  if (archive::IsGzip(head) && depth == 0) {
    r.kind = GuideSourceKind::Gzip;
    const std::string unpacked = platform::JoinPath(folder, ".source-unpacked.tmp");
    if (!archive::GunzipFile(source, unpacked)) {
      r.error = "gzip data damaged";
      platform::DeleteFile(unpacked);
      return r;
    }
    // The inner result's kind is not copied, so the result keeps Gzip.
    const GuideImportResult inner = ImportFile(unpacked, folder, indexPath, depth + 1);
    platform::DeleteFile(unpacked);
    r.ok = inner.ok;
    r.files = inner.files;
    r.error = inner.error;
    return r;
  }
  if (archive::ArchiveKindOf(head) != archive::ArchiveKind::None || archive::LooksLikeZip(head)) {
    r.kind = GuideSourceKind::Archive;
    const archive::ExtractResult x = archive::ExtractArchive(source, folder);
    r.files = x.files + ConvertUnpacked(folder, indexPath);
    // Success means the archive gave files; the count also includes the files converted from its
    // members.
    r.ok = x.files > 0;
    r.error = x.error;
    return r;
  }
  if (IsTvAll(head)) {
    r.kind = GuideSourceKind::TvAll;
    const TvAllResult t = ConvertTvAll(source, folder, indexPath);
    r.ok = t.loaded;
    r.files = t.files;
    return r;
  }
  if (LooksLikeXmltv(head)) {
    r.kind = GuideSourceKind::Xmltv;
    const XmltvResult x = ConvertXmltv(source, folder, indexPath);
    r.ok = x.loaded;
    r.files = x.files;
    return r;
  }
  r.error = "not a guide: " + platform::FileNameOf(source);
  return r;
}

std::string SourceStampText(const std::string& path) {
  const auto stamp = platform::StampOf(path);
  if (!stamp) return {};
  // Path, size and modification time in nanoseconds; a change in any of them makes the text differ
  // and the source import again. Empty when the file has no stamp.
  return path + "\n" + std::to_string(stamp->size) + " " + std::to_string(stamp->modifiedNs) + "\n";
}

}  // namespace

bool LooksLikeXmltv(const std::string& head) {
  // Either text anywhere in the head counts.
  return head.find("<tv") != std::string::npos || head.find("<?xml") != std::string::npos;
}

GuideImportResult ImportGuideFile(const std::string& source, const std::string& folder,
                                  const std::string& indexPath) {
  return ImportFile(source, folder, indexPath, 0);
}

std::string LocalGuideSourcePath(const std::string& source) {
  const std::string s = base::Trim(source);
  if (s.starts_with("file://")) return s.substr(7);
  if (s.starts_with("/")) return s;
  return {};
}

bool ImportGuideSourceIfChanged(const std::string& sourcePath, const std::string& folder,
                                const std::string& indexPath, GuideImportResult* result) {
  const std::string stamp = SourceStampText(sourcePath);
  if (stamp.empty()) {
    app::WriteLog("tvguide source not found: " + sourcePath);
    return false;
  }
  const std::string marker = platform::JoinPath(folder, kSourceMarker);
  // An unchanged source counts as imported without touching the folder.
  if (platform::ReadWholeFile(marker) == stamp) return true;
  platform::CreateFolders(folder);
  // The new guide is built beside the old one, which goes only once the new one is whole.
  std::string staging = platform::JoinPath(folder, ".import-XXXXXX");
  // mkdtemp replaces the X's in place; when it fails the old guide stays and false is returned.
  if (!::mkdtemp(staging.data())) return false;
  const std::string stagedIndex = platform::JoinPath(staging, platform::FileNameOf(indexPath));
  const GuideImportResult r = ImportGuideFile(sourcePath, staging, stagedIndex);
  // The caller's result is filled on failure as well as on success.
  if (result) *result = r;
  if (!r.ok) {
    app::WriteLog("tvguide import failed, the guide stays as it was: " + r.error);
    platform::RemoveFolderTree(staging);
    return false;
  }
  // The old guide is cleared only now that the new one imported whole; the marker goes with it
  // until it is written again.
  platform::RemoveFolderContents(folder);
  for (const std::string& name : platform::ListFolder(staging)) {
    const std::string target = platform::JoinPath(folder, name);
    // What stands in the way goes; a symlink is removed itself, never what it points to.
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) {
        platform::RemoveFolderTree(target);
      } else {
        ::unlink(target.c_str());
      }
    }
    ::rename(platform::JoinPath(staging, name).c_str(), target.c_str());
  }
  platform::RemoveFolderTree(staging);
  // The marker is written last, so a swap cut short leaves no matching marker and the next call
  // imports again.
  platform::WriteFileAtomic(marker, stamp);
  return true;
}

}  // namespace strimora::guide
