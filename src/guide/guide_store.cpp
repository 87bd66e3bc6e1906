/*
 * Finds the guide of a channel name in the guide folder and loads it as a shared, cached programme
 * list. LoadIndex reads the folder's index file into a map keyed by lower-case name. FindFile
 * tries spelling variants of the name as a JTV .ndx/.pdt pair, then as a .txt file, then through
 * the index. Load parses outside the lock and caches by name. A generation counter bumped by
 * ClearCache keeps a list parsed before the clear out of the new cache.
 */
#include "guide/guide_store.h"

#include <algorithm>

#include "base/datetime.h"
#include "base/text.h"
#include "guide/jtv.h"
#include "platform/files.h"

namespace strimora::guide {
namespace {

// A name that can stand for a file inside the guide folder: no folder part, not "." or "..".
bool IsPlainFileName(std::string_view name) {
  // The two-character view also holds a NUL byte, so both a path separator and an embedded NUL are
  // rejected.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

// The replacements are made one at a time on the original name, not chained: "TV 3-HD" gives "TV
// 3-HD", "TV_3-HD" and "TV 3_HD".
std::vector<std::string> Candidates(const std::string& name) {
  std::vector<std::string> out{name};
  if (name.find(' ') != std::string::npos) out.push_back(base::ReplaceAll(name, " ", "_"));
  if (name.find('_') != std::string::npos) out.push_back(base::ReplaceAll(name, "_", " "));
  if (name.find('-') != std::string::npos) out.push_back(base::ReplaceAll(name, "-", "_"));
  return out;
}

int CurrentYear() { return base::DecodeDateTime(base::Now()).year; }

}  // namespace

// The list starts with an entry at time 0 that holds the name and ends with a "-" entry
// kEndMarkerDays after the last programme. The marker is always later than the last programme, so
// it never changes `ordered`.
GuidePtr MakeGuideList(const std::string& name, std::vector<TProg> programmes) {
  if (programmes.empty()) return nullptr;
  auto list = std::make_shared<GuideList>();
  list->reserve(programmes.size() + 2);
  list->push_back({0, name});
  for (TProg& p : programmes) list->push_back(std::move(p));
  list->push_back({list->back().start + kEndMarkerDays, "-"});
  list->ordered = std::is_sorted(list->begin() + 1, list->end(),
                                 [](const TProg& a, const TProg& b) { return a.start < b.start; });
  return list;
}

GuideStore::GuideStore(std::string folder) : folder_(std::move(folder)) {}

// Both tables are built without the lock and swapped in together. A missing index file empties
// them.
void GuideStore::LoadIndex() {
  std::unordered_map<std::string, std::string> index;
  std::vector<std::pair<std::string, std::string>> withEquals;  // lower-case line, line
  const auto text =
      platform::ReadWholeFile(platform::JoinPath(folder_, std::string(kIndexFileName)));
  if (text) {
    for (std::string line : base::Split(*text, '\n')) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = base::LowerText(line.substr(0, eq));
      const std::string value = line.substr(eq + 1);
      // The key is lower-cased and stops at the first "=". For a repeated key, the first line
      // wins.
      index.try_emplace(key, value);
      // A name holding "=" can only be found in a line with two of them, by its prefix.
      if (value.find('=') != std::string::npos)
        withEquals.emplace_back(base::LowerText(line), line);
    }
  }
  std::lock_guard lock(mutex_);
  index_ = std::move(index);
  indexWithEquals_ = std::move(withEquals);
}

void GuideStore::ClearCache() {
  std::lock_guard lock(mutex_);
  cache_.clear();
  ++generation_;
}

std::string GuideStore::IndexLookup(std::string_view name) const {
  const std::string lower = base::LowerText(name);
  std::lock_guard lock(mutex_);
  // Example: the line "A=B=c.txt" is stored under key "a", so a lookup of "A=B" finds nothing in
  // the map. Instead it matches the prefix "a=b=" below and returns "c.txt".
  if (lower.find('=') == std::string::npos) {
    const auto it = index_.find(lower);
    return it == index_.end() ? std::string() : it->second;
  }
  // The first line that begins with the name and "=".
  const std::string prefix = lower + "=";
  for (const auto& [lowerLine, line] : indexWithEquals_) {
    if (lowerLine.starts_with(prefix)) return line.substr(prefix.size());
  }
  return {};
}

// The first candidate that yields a file wins. The index lookup uses only the file-name part of
// the candidate, and its result must itself be a plain name inside the folder.
GuideFile GuideStore::FindFile(const std::string& name) const {
  for (const std::string& candidate : Candidates(name)) {
    if (IsPlainFileName(candidate)) {
      const std::string base = platform::JoinPath(folder_, candidate);
      if (platform::FileExists(base + ".ndx") && platform::FileExists(base + ".pdt")) {
        return {GuideFileKind::JtvPair, base};
      }
      if (platform::FileExists(base + ".txt")) return {GuideFileKind::Text, base + ".txt"};
    }
    const std::string file = IndexLookup(platform::FileNameOf(candidate));
    if (IsPlainFileName(file)) {
      const std::string path = platform::JoinPath(folder_, file);
      if (platform::FileExists(path)) return {GuideFileKind::Text, path};
    }
  }
  return {};
}

// The generation is taken under the same lock as the cache check, before any file is read.
GuidePtr GuideStore::Load(const std::string& name) {
  uint64_t generation;
  {
    std::lock_guard lock(mutex_);
    const auto it = cache_.find(name);
    if (it != cache_.end()) return it->second;
    generation = generation_;
  }
  std::vector<TProg> programmes;
  const GuideFile file = FindFile(name);
  if (file.kind == GuideFileKind::JtvPair) {
    programmes = ReadJtvPair(file.path);
  } else if (file.kind == GuideFileKind::Text) {
    if (const auto text = platform::ReadWholeFile(file.path)) {
      programmes = ParseGuideText(*text, CurrentYear());
    }
  }
  // An empty or missing guide gives nullptr, which is cached too, so the file is not read again
  // until ClearCache.
  GuidePtr list = MakeGuideList(name, std::move(programmes));
  std::lock_guard lock(mutex_);
  if (generation != generation_) return list;  // an update cleared the cache meanwhile
  // When another thread cached this name meanwhile, its list is returned and this one is dropped,
  // so callers share one list.
  const auto [it, inserted] = cache_.try_emplace(name, std::move(list));
  return it->second;
}

size_t GuideStore::CachedCount() const {
  std::lock_guard lock(mutex_);
  return cache_.size();
}

size_t GuideStore::IndexSize() const {
  std::lock_guard lock(mutex_);
  return index_.size();
}

}  // namespace strimora::guide
