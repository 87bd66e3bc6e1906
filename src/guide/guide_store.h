// The guide store: the guide folder holds one file (or JTV pair) per channel and the name index
// ".index" ("name=file" lines). A channel's guide is found by name, parsed into a programme
// list and cached until the next guide update, also when the channel has no guide (null).
//
// Threads: the user-interface thread, the outdated-test worker and the update worker all load
// guides; the cache and the index are guarded by one mutex, held only for look-ups and stores,
// never while a file is read, so a slow cold load on a worker never blocks the window.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "guide/guide_text.h"

namespace strimora::guide {

// Entry 0 is a header (start 0, the name asked for), then the programmes in order, then an end
// marker ("-", 8 hours after the last start). A guide without programmes is no list (null).
// `ordered` tells that the starts never go back, so look-ups may search instead of walk.
struct GuideList : std::vector<TProg> {
  bool ordered = false;
};
using GuidePtr = std::shared_ptr<const GuideList>;

inline constexpr std::string_view kIndexFileName = ".index";
inline constexpr double kEndMarkerDays = 1.0 / 3.0;

enum class GuideFileKind { None, JtvPair, Text };
struct GuideFile {
  GuideFileKind kind = GuideFileKind::None;
  std::string path;  // the text file, or the pair's path without ".ndx"/".pdt"
};

// Builds the guide list of `name` from programmes; null when there are none.
GuidePtr MakeGuideList(const std::string& name, std::vector<TProg> programmes);

class GuideStore {
 public:
  explicit GuideStore(std::string folder);
  GuideStore(const GuideStore&) = delete;
  GuideStore& operator=(const GuideStore&) = delete;

  const std::string& Folder() const { return folder_; }

  // Reads the name index of the folder into memory (the folder scan after an update).
  void LoadIndex();
  // Forgets every cached guide; a load that was under way when this ran stores nothing.
  void ClearCache();

  // Where the guide of `name` lives: the name itself, with " " → "_", "_" → " ", "-" → "_",
  // each as a JTV pair, a ".txt" file or through the name index (first hit wins).
  GuideFile FindFile(const std::string& name) const;
  // The guide of `name` from the cache, or read and cached (null results too).
  GuidePtr Load(const std::string& name);

  size_t CachedCount() const;
  size_t IndexSize() const;

 private:
  std::string IndexLookup(std::string_view name) const;

  const std::string folder_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::string> index_;  // lower-case name → file name
  // Lines with two "=" (lower-case, as written), for names that hold "=" themselves.
  std::vector<std::pair<std::string, std::string>> indexWithEquals_;
  std::unordered_map<std::string, GuidePtr> cache_;
  uint64_t generation_ = 0;
};

}  // namespace strimora::guide
