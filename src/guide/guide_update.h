// The guide update: fetches every guide source of the source list (downloaded, or copied when
// it is a local file), unpacks gzip, recognises XMLTV, TV.ALL and archives, and builds the new
// guide in a staging folder beside the guide folder. The staging folder replaces the guide
// folder (renames only) once every source of the run is done; a failure, a cancelled run or a
// crash leaves the old guide as it was. A fingerprint of source, content and folder size lets an
// unchanged source be skipped.
//
// Threads: Start spawns one worker; the hooks run on it (the user interface marshals what it
// shows). Start, Stop, Running and WaitIdle may be called from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "archive/extract.h"

namespace strimora::guide {

inline constexpr const char* kGuideUpdateStarted = "Запущено обновление телепрограммы";
inline constexpr const char* kGuideUnchanged = "Телепрограмма не изменилась";
inline constexpr const char* kGuideUpdateFailed = "Ошибка при обновлении телепрограммы";
inline constexpr const char* kCacheDirTagName = "cachedir.tag";
inline constexpr const char* kCacheDirTagText = "Signature: 8a477f597d28d172789f06886806bc55";

// "Телепрограмма успешно обновлена (<size> Mb)".
std::string GuideUpdatedMessage(const std::string& sizeMb);

// The temporary download file: the guide folder's path with ".tmp" appended.
std::string GuideTempFile(const std::string& folder);

// The sources of a source list: the pieces between ",", trimmed, up to the first empty one.
std::vector<std::string> SplitGuideSources(const std::string& sourceList);

// Low 32 bits of the total size of the files in `folder` and its subfolders.
uint32_t FolderSizeLow32(const std::string& folder);

// MD5 (lower-case hex) of source + "|" + file MD5 + "|" + source list + "," + "|" + folder size.
std::string GuideFingerprint(const std::string& source, const std::string& fileMd5,
                             const std::string& sourceList, uint32_t folderSize);

enum class SourceFileKind { Unknown, Xmltv, TvAll, Zip, Rar, SevenZip };
// Archive kind from the magic bytes, else XMLTV ("<DISPLAY-NAME" in the first 5120 bytes,
// upper-cased) or TV.ALL (the head begins with "TV.ALL").
SourceFileKind SourceFileKindOf(const std::string& path);

struct GuideFolderScan {
  std::vector<std::string> names;   // guide names for the channel page, sorted
  std::vector<std::string> images;  // paths of the folder's ".bmp" files (channel icons)
};
// Rescan of a guide folder. With `convertPending` a single ".xml" XMLTV file and a single
// TV.ALL ".txt" file found there are converted (and deleted); two of a kind convert neither.
// Names: base names of the ".ndx" and ".txt" files, then the names of the name index.
GuideFolderScan RescanGuideFolder(const std::string& folder, bool convertPending);

struct GuideUpdateConfig {
  std::string folder;                    // the guide folder (holds the name index)
  int64_t maxDownloadBytes = 1LL << 30;  // a source longer than this fails
  uint64_t maxUnpackBytes = archive::kDefaultUnpackCap;
  std::chrono::milliseconds startDelay{1000};
  std::chrono::milliseconds endDelay{1200};  // after a run that applied a source
};

struct GuideUpdateHooks {
  std::function<void(const std::string&)> status;                    // a status-line message
  std::function<void(int64_t received, int64_t expected)> progress;  // download progress
  std::function<std::string()> readHash;                             // "url-tvg-hash"
  std::function<void(const std::string&)> writeHash;
  // Called before the new guide replaces the old one: waits until the outdated test is idle.
  std::function<void()> beforeSwap;
  // The new guide is in place: clear the guide cache, take the names, run the outdated test.
  std::function<void(const GuideFolderScan&)> applied;
  // The run has ended (the update button is enabled again).
  std::function<void(bool applied)> finished;
};

// What one run did, for tests and the log.
struct GuideUpdateReport {
  std::vector<std::string> messages;  // status-line messages in order
  int accepted = 0;                   // sources converted into the staging folder
  bool swapped = false;               // the new guide replaced the old one
  bool cancelled = false;
};

class GuideUpdater {
 public:
  GuideUpdater(GuideUpdateConfig config, GuideUpdateHooks hooks);
  ~GuideUpdater();
  GuideUpdater(const GuideUpdater&) = delete;
  GuideUpdater& operator=(const GuideUpdater&) = delete;

  // Starts a run unless one is running or the trimmed source list is empty.
  bool Start(const std::string& sourceList);
  bool Running() const { return running_.load(); }
  // Waits (bounded) until no run is active.
  bool WaitIdle(std::chrono::milliseconds timeout) const;
  // Program closing: a running run stops at its next step, its staging folder is removed and
  // the old guide stays. Returns whether a run was stopped.
  bool Stop();
  // The report of the last finished run.
  GuideUpdateReport LastReport() const;

 private:
  void Run(std::string sourceList);
  bool Sleep(std::chrono::milliseconds duration);

  const GuideUpdateConfig config_;
  const GuideUpdateHooks hooks_;
  std::thread worker_;
  std::atomic<bool> running_{false};
  std::atomic<bool> cancel_{false};
  std::atomic<bool> transferStop_{false};  // stops the transfer in progress (cancel or size cap)
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  GuideUpdateReport report_;
};

}  // namespace strimora::guide
