/*
 * Runs a guide update on one worker thread. Each source from the comma list is copied or
 * downloaded into a temp file beside the folder, fingerprinted against the stored hash, gunzipped,
 * recognised from its head and converted or unpacked into one shared staging folder. The staging
 * folder replaces the guide folder only if the run was not cancelled, no source failed and at
 * least one was accepted; then the folder is rescanned, the hooks are told and the new hash is
 * written. Start, Stop, WaitIdle and Sleep share `mutex_` and `changed_`: `cancel_` ends the whole
 * run, while `transferStop_` can also end just one download.
 */
#include "guide/guide_update.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

#include "app/log.h"
#include "archive/archive_kind.h"
#include "archive/gzip.h"
#include "base/md5.h"
#include "base/text.h"
#include "guide/guide_import.h"
#include "guide/guide_store.h"
#include "guide/tvall.h"
#include "guide/xmltv.h"
#include "net/http.h"
#include "platform/files.h"

namespace strimora::guide {
namespace {

// A marker must lie within the first 5120 bytes of a file for its kind to be recognised.
constexpr size_t kHeadBytes = 5120;

// The whole head is upper-cased, so "<display-name" in any case and anywhere in the head marks
// XMLTV.
bool HeadHasDisplayName(const std::string& head) {
  return base::UpperText(head).find("<DISPLAY-NAME") != std::string::npos;
}

// Matches only at the very start of the head, in any case.
bool HeadIsTvAll(const std::string& head) { return base::UpperText(head).starts_with("TV.ALL"); }

// Files of `folder` whose names end with `extension` (any case), sorted.
std::vector<std::string> FilesWithExtension(const std::string& folder, std::string_view extension) {
  std::vector<std::string> out;
  for (const std::string& name : platform::ListFolder(folder)) {
    // A folder whose name happens to end in the extension is left out.
    if (base::EndsWithNoCase(name, extension) &&
        platform::FileExists(platform::JoinPath(folder, name)) &&
        !platform::FolderExists(platform::JoinPath(folder, name)))
      out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Drops the last four characters, which fits the ".ndx" and ".txt" names passed here: "ORT.ndx"
// gives "ORT".
std::string BaseName(const std::string& name) { return name.substr(0, name.size() - 4); }

// A local guide source: an absolute path or a "file://" address.
bool IsLocalSource(const std::string& source) { return !LocalGuideSourcePath(source).empty(); }

// Copies a local file in pieces, checking the cancel flag and the size cap.
bool CopyCapped(const std::string& from, const std::string& to, int64_t cap,
                const std::atomic<bool>& cancel) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  // O_NOFOLLOW keeps the copy from writing through a symbolic link placed at the target path.
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (out < 0) {
    ::close(in);
    return false;
  }
  std::string buffer(1 << 16, '\0');
  int64_t total = 0;
  bool ok = true;
  while (ok) {
    // Cancellation is checked before each 64 KiB read.
    if (cancel.load()) {
      ok = false;
      break;
    }
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0) ok = false;
    if (n <= 0) break;
    total += n;
    // The piece that crosses the cap is never written, and the partial file is deleted below.
    if (total > cap) {
      ok = false;
      break;
    }
    ok = ::write(out, buffer.data(), static_cast<size_t>(n)) == n;
  }
  ::close(in);
  // A failing close also fails the copy, because write errors may only show up there.
  ok = ::close(out) == 0 && ok;
  if (!ok) platform::DeleteFile(to);
  return ok;
}

int64_t FolderBytes(const std::string& folder) {
  int64_t total = 0;
  for (const std::string& name : platform::ListFolder(folder)) {
    const std::string path = platform::JoinPath(folder, name);
    struct stat st {};
    // lstat does not follow symbolic links, so links add nothing. Entries that cannot be read
    // count as zero.
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      total += FolderBytes(path);
    } else if (S_ISREG(st.st_mode)) {
      total += st.st_size;
    }
  }
  return total;
}

// The prefix of the staging folders of `folder`: "<parent>/.<name>.update-".
std::string StagingPrefix(const std::string& folder) {
  // For "/home/u/guide" this gives "/home/u/.guide.update-". Being a sibling in the same parent
  // keeps the later renames on one file system.
  return platform::JoinPath(platform::FolderOf(folder),
                            "." + platform::FileNameOf(folder) + ".update-");
}

// Staging folders a crash left behind go before a new run makes its own.
void RemoveLeftoverStaging(const std::string& folder) {
  // Only the file-name part is compared. The ".old" folders of the fallback swap also start with
  // this prefix, so they are removed too.
  const std::string prefix = platform::FileNameOf(StagingPrefix(folder));
  const std::string parent = platform::FolderOf(folder);
  for (const std::string& name : platform::ListFolder(parent)) {
    const std::string path = platform::JoinPath(parent, name);
    struct stat st {};
    if (name.starts_with(prefix) && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      platform::RemoveFolderTree(path);
  }
}

std::string MakeStaging(const std::string& folder) {
  std::string path = StagingPrefix(folder) + "XXXXXX";
  // mkdtemp replaces "XXXXXX" with unique characters. An empty result tells the caller that no
  // staging folder exists.
  if (!::mkdtemp(path.data())) return {};
  return path;
}

// Puts the staging folder in the place of the guide folder with renames only. Subfolders of the
// old folder that the new guide lacks (the guide folders of providers) move over to the new one.
bool SwapInStaging(const std::string& staging, const std::string& folder) {
  // On a first install there is nothing to exchange, so a plain rename is enough.
  if (!platform::FolderExists(folder)) return ::rename(staging.c_str(), folder.c_str()) == 0;
  // RENAME_EXCHANGE swaps both names in one step; afterwards `staging` names the old guide.
  if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, folder.c_str(), RENAME_EXCHANGE) != 0) {
    // No atomic exchange on this file system: the old folder steps aside first.
    const std::string old = staging + ".old";
    if (::rename(folder.c_str(), old.c_str()) != 0) return false;
    // If the new folder cannot take the name, the old folder is renamed back so the guide stays in
    // place.
    if (::rename(staging.c_str(), folder.c_str()) != 0) {
      ::rename(old.c_str(), folder.c_str());
      return false;
    }
    // If the old guide cannot return to the staging name, it is deleted and no provider subfolders
    // are carried over.
    if (::rename(old.c_str(), staging.c_str()) != 0) {
      platform::RemoveFolderTree(old);
      return true;
    }
  }
  // `staging` now holds the old guide.
  for (const std::string& name : platform::ListFolder(staging)) {
    const std::string from = platform::JoinPath(staging, name);
    const std::string to = platform::JoinPath(folder, name);
    struct stat st {};
    // Only folders move across, and only when the new guide has no entry of that name, so the new
    // guide's own names win.
    if (::lstat(from.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && !platform::PathExists(to))
      ::rename(from.c_str(), to.c_str());
  }
  // Whatever stays here is the old guide and is deleted.
  platform::RemoveFolderTree(staging);
  return true;
}

// Converts or unpacks one accepted source into `folder`; false when nothing usable came of it.
bool ConvertSource(const std::string& file, SourceFileKind kind, const std::string& folder,
                   uint64_t maxUnpackBytes, std::string* error) {
  const std::string index = platform::JoinPath(folder, std::string(kIndexFileName));
  switch (kind) {
    case SourceFileKind::Xmltv: {
      const XmltvResult r = ConvertXmltv(file, folder, index);
      if (!r.logLine.empty()) app::WriteLog(r.logLine);
      // Success needs both a parsed document and at least one channel file written.
      if (!r.loaded || r.files == 0) *error = "no programmes in the XMLTV document";
      return r.loaded && r.files > 0;
    }
    case SourceFileKind::TvAll: {
      const TvAllResult r = ConvertTvAll(file, folder, index);
      if (!r.loaded || r.files == 0) *error = "no programmes in the TV.ALL text";
      return r.loaded && r.files > 0;
    }
    case SourceFileKind::Zip:
    case SourceFileKind::Rar:
    case SourceFileKind::SevenZip: {
      archive::ExtractOptions options;
      options.maxTotalBytes = maxUnpackBytes;
      const archive::ExtractResult r = archive::ExtractArchive(file, folder, options);
      *error = r.error;
      return r.ok() && r.files > 0;
    }
    case SourceFileKind::Unknown:
      break;
  }
  *error = "not a guide";
  return false;
}

}  // namespace

std::string GuideUpdatedMessage(const std::string& sizeMb) {
  return "Телепрограмма успешно обновлена (" + sizeMb + " Mb)";
}

std::string GuideTempFile(const std::string& folder) { return folder + ".tmp"; }

std::vector<std::string> SplitGuideSources(const std::string& sourceList) {
  std::vector<std::string> out;
  // The extra comma ends the list with an empty piece, and the loop stops at the first empty
  // piece. So "a, b" gives "a","b", but "a,,b" gives only "a".
  for (const std::string& piece : base::Split(sourceList + ",", ',')) {
    const std::string source = base::Trim(piece);
    if (source.empty()) break;
    out.push_back(source);
  }
  return out;
}

uint32_t FolderSizeLow32(const std::string& folder) {
  // Only the low 32 bits are kept: a folder of 4294967297 bytes gives 1.
  return static_cast<uint32_t>(static_cast<uint64_t>(FolderBytes(folder)) & 0xFFFFFFFFu);
}

std::string GuideFingerprint(const std::string& source, const std::string& fileMd5,
                             const std::string& sourceList, uint32_t folderSize) {
  // The fingerprint changes when the source address, the file content, the whole source list or
  // the folder size changes.
  return base::Md5Hex(source + "|" + fileMd5 + "|" + sourceList + "," + "|" +
                      std::to_string(folderSize));
}

SourceFileKind SourceFileKindOf(const std::string& path) {
  const std::string head = archive::FileHead(path, kHeadBytes);
  // Archive signatures are checked first, then XMLTV, then TV.ALL.
  switch (archive::ArchiveKindOf(head)) {
    case archive::ArchiveKind::Zip:
      return SourceFileKind::Zip;
    case archive::ArchiveKind::Rar:
      return SourceFileKind::Rar;
    case archive::ArchiveKind::SevenZip:
      return SourceFileKind::SevenZip;
    case archive::ArchiveKind::None:
      break;
  }
  if (HeadHasDisplayName(head)) return SourceFileKind::Xmltv;
  if (HeadIsTvAll(head)) return SourceFileKind::TvAll;
  return SourceFileKind::Unknown;
}

GuideFolderScan RescanGuideFolder(const std::string& folder, bool convertPending) {
  const std::string index = platform::JoinPath(folder, std::string(kIndexFileName));
  if (convertPending) {
    const auto xml = FilesWithExtension(folder, ".xml");
    // A pending file is converted and deleted only when it is the only one of its extension. With
    // two or more, none of them is touched.
    if (xml.size() == 1) {
      const std::string path = platform::JoinPath(folder, xml[0]);
      if (HeadHasDisplayName(archive::FileHead(path, kHeadBytes))) {
        ConvertXmltv(path, folder, index);
        platform::DeleteFile(path);
      }
    }
    const auto txt = FilesWithExtension(folder, ".txt");
    if (txt.size() == 1) {
      const std::string path = platform::JoinPath(folder, txt[0]);
      if (HeadIsTvAll(archive::FileHead(path, kHeadBytes))) {
        ConvertTvAll(path, folder, index);
        platform::DeleteFile(path);
      }
    }
  }
  GuideFolderScan scan;
  // Names come from JTV pairs, text files and the index keys. They are sorted but not
  // deduplicated, so one channel can appear more than once.
  for (const std::string& name : FilesWithExtension(folder, ".ndx"))
    scan.names.push_back(BaseName(name));
  for (const std::string& name : FilesWithExtension(folder, ".txt"))
    scan.names.push_back(BaseName(name));
  if (const auto text = platform::ReadWholeFile(index)) {
    for (std::string line : base::Split(*text, '\n')) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const size_t eq = line.find('=');
      // Lines that start with "=" are skipped, because an empty name is no channel.
      if (eq != std::string::npos && eq > 0) scan.names.push_back(line.substr(0, eq));
    }
  }
  std::sort(scan.names.begin(), scan.names.end());
  for (const std::string& name : FilesWithExtension(folder, ".bmp"))
    scan.images.push_back(platform::JoinPath(folder, name));
  return scan;
}

GuideUpdater::GuideUpdater(GuideUpdateConfig config, GuideUpdateHooks hooks)
    : config_(std::move(config)), hooks_(std::move(hooks)) {}

GuideUpdater::~GuideUpdater() { Stop(); }

bool GuideUpdater::Start(const std::string& sourceList) {
  if (base::Trim(sourceList).empty()) return false;
  std::lock_guard lock(mutex_);
  // A second Start while a run is going is refused.
  if (running_.load()) return false;
  // Joining the finished thread before the next one is assigned keeps the std::thread assignment
  // from terminating the program.
  if (worker_.joinable()) worker_.join();  // the previous run has ended
  cancel_.store(false);
  transferStop_.store(false);
  running_.store(true);
  worker_ = std::thread([this, sourceList] { Run(sourceList); });
  return true;
}

bool GuideUpdater::WaitIdle(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // Returns true when the worker is idle within the timeout. Run clears `running_` under the mutex
  // and then notifies, so this wait cannot miss the end of a run.
  return changed_.wait_for(lock, timeout, [this] { return !running_.load(); });
}

bool GuideUpdater::Stop() {
  const bool wasRunning = running_.load();
  {
    // The flags are set under the mutex so a Sleep that is checking its predicate cannot miss the
    // cancellation.
    std::lock_guard lock(mutex_);
    cancel_.store(true);
    transferStop_.store(true);
  }
  changed_.notify_all();
  std::thread worker;
  {
    std::lock_guard lock(mutex_);
    worker = std::move(worker_);
  }
  // The join happens outside the lock, because Run takes `mutex_` at its end and would otherwise
  // wait forever.
  if (worker.joinable()) worker.join();
  return wasRunning;
}

GuideUpdateReport GuideUpdater::LastReport() const {
  std::lock_guard lock(mutex_);
  return report_;
}

bool GuideUpdater::Sleep(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  // True when the full time passed, false as soon as a cancellation arrives.
  return !changed_.wait_for(lock, duration, [this] { return cancel_.load(); });
}

void GuideUpdater::Run(std::string sourceList) {
  GuideUpdateReport report;
  auto say = [&](const std::string& text) {
    report.messages.push_back(text);
    if (hooks_.status) hooks_.status(text);
  };
  const std::string& folder = config_.folder;
  const std::string temp = GuideTempFile(folder);
  std::string staging;
  bool failed = false;
  struct Applied {
    std::string source, fileMd5, sizeMb;
  };
  std::vector<Applied> applied;

  // A Stop during the start delay skips all work, but the report is still published and `running_`
  // is still cleared below.
  if (Sleep(config_.startDelay)) {
    app::WriteLog("tvguide update begin");
    platform::DeleteFile(temp);
    say(kGuideUpdateStarted);
    platform::CreateFolders(platform::FolderOf(folder));
    RemoveLeftoverStaging(folder);
    // The stored hash is read once and compared with the fingerprint of each source.
    const std::string storedHash = hooks_.readHash ? hooks_.readHash() : std::string();
    for (const std::string& source : SplitGuideSources(sourceList)) {
      if (cancel_.load()) break;
      platform::DeleteFile(temp);
      if (IsLocalSource(source)) {
        CopyCapped(LocalGuideSourcePath(source), temp, config_.maxDownloadBytes, cancel_);
      } else {
        net::HttpOptions options;
        // `transferStop_` lets the progress callback end one oversized download without cancelling
        // the run.
        options.cancel = &transferStop_;
        const int64_t cap = config_.maxDownloadBytes;
        bool tooLarge = false;
        options.progress = [&](int64_t received, int64_t expected) {
          if (received > cap || expected > cap) {
            tooLarge = true;
            transferStop_.store(true);  // stops this transfer only
          }
          if (hooks_.progress) hooks_.progress(received, expected);
        };
        net::HttpGet(source, temp, -1,
                     "Local-date: " + net::FormatHttpDate(std::time(nullptr), true), options);
        // The last piece may finish the transfer before the cap stops it.
        tooLarge = tooLarge || platform::FileSize(temp) > cap;
        if (tooLarge) {
          app::WriteLog("tvguide source longer than " + std::to_string(cap) + " bytes: " + source);
          platform::DeleteFile(temp);
        }
        // Stop sets both flags, so the transfer flag is reset only when the run goes on.
        if (!cancel_.load()) transferStop_.store(false);
        if (hooks_.progress) hooks_.progress(0, 0);
      }
      if (cancel_.load()) break;
      // A missing file can give a negative size, so the size is clamped to 0.
      const long long bytes = std::max(0LL, platform::FileSize(temp));
      const std::string sizeMb = base::FormatFixed(bytes / 1048576.0, 2);
      app::WriteLog("tvguide downloaded url=\"" + source + "\" size=" + sizeMb + "mb");
      const std::string fileMd5 = bytes > 0 ? base::Md5HexOfFile(temp) : std::string();
      // Once a source has been accepted, later sources are fingerprinted against the size of the
      // partly built staging folder.
      const std::string current = staging.empty() ? folder : staging;
      const std::string fingerprint =
          GuideFingerprint(source, fileMd5, sourceList, FolderSizeLow32(current));
      // An empty download counts as changed, and so it is reported as a failure below rather than
      // as unchanged.
      const bool changed = bytes == 0 || fingerprint != storedHash;
      if (changed && archive::IsGzipFile(temp))
        archive::GunzipFileInPlace(temp, config_.maxUnpackBytes);
      const SourceFileKind kind = SourceFileKindOf(temp);
      if (changed && bytes > 0 && kind != SourceFileKind::Unknown) {
        // The staging folder is made for the first source that is used and shared by all later
        // ones.
        if (staging.empty()) staging = MakeStaging(folder);
        std::string error;
        if (!staging.empty() &&
            ConvertSource(temp, kind, staging, config_.maxUnpackBytes, &error)) {
          platform::WriteFileAtomic(platform::JoinPath(staging, kCacheDirTagName),
                                    kCacheDirTagText);
          applied.push_back({source, fileMd5, sizeMb});
          ++report.accepted;
        } else {
          app::WriteLog("tvguide source not usable, the guide stays as it was: " + error);
          // One unusable source blocks the swap for the whole run.
          failed = true;
          say(kGuideUpdateFailed);
        }
      } else {
        say(changed ? kGuideUpdateFailed : kGuideUnchanged);
      }
      platform::DeleteFile(temp);
    }
  }
  platform::DeleteFile(temp);
  report.cancelled = cancel_.load();
  if (!staging.empty()) {
    if (!report.cancelled && !failed && !applied.empty()) {
      // Converts a single pending XMLTV or TV.ALL file that an archive left in staging.
      RescanGuideFolder(staging, true);
      if (hooks_.beforeSwap) hooks_.beforeSwap();
      report.swapped = SwapInStaging(staging, folder);
    }
    // Staging is removed whenever no swap happened: on cancellation, on a failure, when nothing
    // was accepted or when the swap itself failed.
    if (!report.swapped) platform::RemoveFolderTree(staging);
  }
  if (report.swapped) {
    const GuideFolderScan scan = RescanGuideFolder(folder, false);
    if (hooks_.applied) hooks_.applied(scan);
    for (const Applied& a : applied) say(GuideUpdatedMessage(a.sizeMb));
    // A swap happens only when `applied` is not empty, so back() is valid here.
    const Applied& last = applied.back();
    if (hooks_.writeHash)
      hooks_.writeHash(
          GuideFingerprint(last.source, last.fileMd5, sourceList, FolderSizeLow32(folder)));
  }
  app::WriteLog("tvguide update end");
  {
    std::lock_guard lock(mutex_);
    // The report is stored before the finished hook runs, so LastReport called from inside the
    // hook already sees it.
    report_ = report;
  }
  if (hooks_.finished) hooks_.finished(report.swapped);
  // The end delay follows only a swap, and Stop cuts it short.
  if (report.swapped) Sleep(config_.endDelay);
  {
    std::lock_guard lock(mutex_);
    // `running_` is cleared under the mutex before the notify, which is what WaitIdle depends on.
    running_.store(false);
  }
  changed_.notify_all();
}

}  // namespace strimora::guide
