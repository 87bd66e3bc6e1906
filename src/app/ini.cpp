/*
 * Reads and writes INI-style settings files while keeping every line, comment and blank line of
 * the file as it was. IniDocument splits text into sections of lines, each keyed line carrying its
 * lower-cased key, with a key-to-line index per section and a name-to-section index; Text() joins
 * the lines back. The Ini* functions reach a file through WithDocument or ChangeDocument, which
 * use the copy of an open IniBatch when there is one and otherwise a parsed document cached by
 * file stamp. Writes go out atomically and drop the cache entry. One mutex guards both the batch
 * table and the cache.
 */
#include "app/ini.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>

#include "base/text.h"
#include "platform/files.h"

namespace strimora::app {
namespace {

// Trims, then lowers ASCII letters in place; at the first byte of 0x80 or above the whole trimmed
// key goes to LowerText instead, with the letters before it already lowered.
std::string LowerKey(std::string_view text) {
  std::string key = base::Trim(text);
  // Keys are nearly always ASCII (every channel key of a reload goes through here): lower those
  // in place, and only other text through the full case mapping.
  for (char& c : key) {
    if (static_cast<unsigned char>(c) >= 0x80) return base::LowerText(key);
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return key;
}

// Section name of a "[name]" line, or nothing.
std::optional<std::string> HeaderName(std::string_view line) {
  // Text after the closing bracket is ignored, so "[ Video ] ; note" gives "Video"; "[]" gives an
  // empty name, which still counts as a header.
  const std::string t = base::Trim(line);
  if (t.size() < 2 || t.front() != '[') return std::nullopt;
  const size_t close = t.find(']');
  if (close == std::string::npos) return std::nullopt;
  return base::Trim(std::string_view(t).substr(1, close - 1));
}

// Lower-cased key of a "key=value" line; empty for comments and other lines.
std::string KeyOf(std::string_view line) {
  // Only the left side is trimmed here, so a ';' after leading spaces still marks a comment; a
  // line starting with '=' has no key, and the key text is trimmed on the right by LowerKey.
  const std::string t = base::TrimLeft(line);
  if (t.empty() || t[0] == ';') return {};
  const size_t eq = t.find('=');
  if (eq == std::string::npos || eq == 0) return {};
  return LowerKey(std::string_view(t).substr(0, eq));
}

// Called only for keyed lines, so an '=' is always found. Example: "name = 'a b' " gives a b; a
// lone quote or mismatched quotes stay as they are.
std::string ValueOf(std::string_view line) {
  const size_t eq = line.find('=');
  std::string value = base::Trim(line.substr(eq + 1));
  // Like the system profile functions: a value wrapped in matching quotes loses them.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

// Keeps a key or value on one line of the file: "a\r\nb" becomes "ab".
std::string StripLineBreaks(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    if (c != '\r' && c != '\n') out.push_back(c);
  }
  return out;
}

// The working copy of a file while an IniBatch on it is open; dirty marks changes not yet stored.
struct BatchEntry {
  IniDocument doc;
  bool dirty = false;
};

std::mutex& BatchMutex() {
  static std::mutex m;
  return m;
}
std::unordered_map<std::string, BatchEntry>& Batches() {
  static std::unordered_map<std::string, BatchEntry> batches;
  return batches;
}

// A missing or unreadable file parses as empty text: one headerless section with no lines.
IniDocument LoadDocument(const std::string& path) {
  const auto text = platform::ReadWholeFile(path);
  return IniDocument(text ? *text : std::string());
}

// The last parsed version of each file read here. The player reads a hundred keys
// at start-up from a settings file that holds every channel's settings (a megabyte with a
// large list); each read parses the file only when its stamp changed since. Guarded by
// BatchMutex.
struct CachedDocument {
  platform::FileStamp stamp;
  std::shared_ptr<const IniDocument> doc;
};
std::unordered_map<std::string, CachedDocument>& DocumentCache() {
  static std::unordered_map<std::string, CachedDocument> cache;
  return cache;
}

// Caller holds BatchMutex. A missing file drops its entry and reads as empty. The shared pointer
// lets a caller keep its document while the entry is later replaced.
std::shared_ptr<const IniDocument> CachedLoad(const std::string& path) {
  const auto stamp = platform::StampOf(path);
  auto& cache = DocumentCache();
  if (!stamp) {
    cache.erase(path);
    return std::make_shared<const IniDocument>(std::string_view());
  }
  auto it = cache.find(path);
  if (it != cache.end() && it->second.stamp == *stamp) return it->second.doc;
  auto doc = std::make_shared<const IniDocument>(LoadDocument(path));
  // Modification times move in steps of a few milliseconds, so a file changed in place within
  // the last moments may change again with the same stamp: such a file is not cached, and
  // neither is one that changed while it was parsed.
  const auto nowNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  // Example: a file modified 1.5 s ago is parsed but not cached, so the next read parses it again;
  // at 2.5 s it is cached, provided its stamp did not move during the parse.
  const bool settled = nowNs - stamp->modifiedNs > 2'000'000'000LL;
  if (settled && platform::StampOf(path) == stamp) cache[path] = CachedDocument{*stamp, doc};
  return doc;
}

// Caller holds BatchMutex. The entry goes first because a rewrite within one step of the
// modification time could leave the stamp unchanged, and the old document would then be served
// again.
bool StoreDocument(const std::string& path, const IniDocument& doc) {
  // Cached again on the first read once the new file has settled.
  DocumentCache().erase(path);
  return platform::WriteFileAtomic(path, doc.Text());
}

// Runs `read` on the document of `path`: the batch copy when one is open, else the file.
template <typename F>
auto WithDocument(const std::string& path, F read) {
  // The lock is held while `read` runs, and std::mutex is not recursive, so `read` must not call
  // any Ini* function.
  std::lock_guard lock(BatchMutex());
  auto it = Batches().find(path);
  if (it != Batches().end()) return read(it->second.doc);
  const std::shared_ptr<const IniDocument> doc = CachedLoad(path);
  return read(*doc);
}

// Runs `change` (returning whether it changed anything) and stores the result.
template <typename F>
bool ChangeDocument(const std::string& path, F change) {
  std::lock_guard lock(BatchMutex());
  auto it = Batches().find(path);
  if (it != Batches().end()) {
    if (change(it->second.doc)) it->second.dirty = true;
    return true;
  }
  // A copy, since the cached document is shared and const. When nothing changed and the file
  // exists nothing is written; a missing file is written even without a change. Inside a batch the
  // result is always true and storing waits for Commit.
  IniDocument doc = *CachedLoad(path);
  if (!change(doc) && platform::FileExists(path)) return true;
  return StoreDocument(path, doc);
}

}  // namespace

// Needed after lines shift; emplace keeps the first line of a duplicated key, so that line is the
// one read, changed and erased.
void IniDocument::Section::Reindex() {
  index.clear();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].key.empty()) index.emplace(lines[i].key, i);
  }
}

// Section 0 always exists and holds the lines before the first header. Each header line is the
// first line of its own section, with no key. For duplicate section names or keys, emplace indexes
// only the first; later ones stay in the text.
IniDocument::IniDocument(std::string_view text) {
  sections_.push_back(Section{});
  size_t pos = 0;
  std::string_view line;
  while (base::NextLine(text, pos, line)) {
    if (auto name = HeaderName(line)) {
      Section s;
      s.name = *name;
      s.hasHeader = true;
      s.lines.push_back(Line{std::string(line), {}});
      sectionIndex_.emplace(base::LowerText(*name), sections_.size());
      sections_.push_back(std::move(s));
    } else {
      Section& s = sections_.back();
      s.lines.push_back(Line{std::string(line), KeyOf(line)});
      if (!s.lines.back().key.empty()) s.index.emplace(s.lines.back().key, s.lines.size() - 1);
    }
  }
}

// The headerless section 0 is never entered in the index, so no name reaches it.
IniDocument::Section* IniDocument::FindSection(std::string_view name) {
  auto it = sectionIndex_.find(LowerKey(name));
  return it == sectionIndex_.end() ? nullptr : &sections_[it->second];
}

const IniDocument::Section* IniDocument::FindSection(std::string_view name) const {
  auto it = sectionIndex_.find(LowerKey(name));
  return it == sectionIndex_.end() ? nullptr : &sections_[it->second];
}

bool IniDocument::HasSection(std::string_view section) const {
  return FindSection(section) != nullptr;
}

// The value comes from the first line of the key when the key occurs more than once.
std::optional<std::string> IniDocument::Get(std::string_view section, std::string_view key) const {
  const Section* s = FindSection(section);
  if (!s) return std::nullopt;
  auto it = s->index.find(LowerKey(key));
  if (it == s->index.end()) return std::nullopt;
  return ValueOf(s->lines[it->second].text);
}

void IniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
  const std::string keyText = StripLineBreaks(base::Trim(key));
  const std::string line = keyText + "=" + StripLineBreaks(value);
  Section* s = FindSection(section);
  if (!s) {
    // A new section goes to the end, after a blank line when the file does not end with one.
    Section& last = sections_.back();
    if (!last.lines.empty() && !base::Trim(last.lines.back().text).empty()) {
      last.lines.push_back(Line{});
    }
    Section created;
    created.name = StripLineBreaks(base::Trim(section));
    created.hasHeader = true;
    created.lines.push_back(Line{"[" + created.name + "]", {}});
    sectionIndex_.emplace(base::LowerText(created.name), sections_.size());
    sections_.push_back(std::move(created));
    s = &sections_.back();
  }
  const std::string lower = LowerKey(keyText);
  auto it = s->index.find(lower);
  if (it != s->index.end()) {
    s->lines[it->second].text = line;
    return;
  }
  // A new key goes after the last non-blank line of its section.
  size_t pos = s->lines.size();
  while (pos > 1 && base::Trim(s->lines[pos - 1].text).empty()) --pos;
  if (pos == 0 || (!s->hasHeader && pos == 1 && base::Trim(s->lines[0].text).empty())) pos = 0;
  s->lines.insert(s->lines.begin() + static_cast<long>(pos), Line{line, lower});
  // Only an insert at the end leaves the indexes of the later lines correct; any other position
  // shifts them and needs a full rebuild.
  if (pos == s->lines.size() - 1) {
    s->index.emplace(lower, pos);
  } else {
    s->Reindex();
  }
}

// Removes only the indexed (first) line of the key; after Reindex a duplicate line becomes
// indexed, so a second Erase removes that one.
bool IniDocument::Erase(std::string_view section, std::string_view key) {
  Section* s = FindSection(section);
  if (!s) return false;
  auto it = s->index.find(LowerKey(key));
  if (it == s->index.end()) return false;
  s->lines.erase(s->lines.begin() + static_cast<long>(it->second));
  s->Reindex();
  return true;
}

// Removes the header line and every line of the section. The rebuild starts at 1 because section 0
// has no name; after erasing the first of two same-named sections, the second becomes reachable.
bool IniDocument::EraseSection(std::string_view section) {
  auto it = sectionIndex_.find(LowerKey(section));
  if (it == sectionIndex_.end()) return false;
  sections_.erase(sections_.begin() + static_cast<long>(it->second));
  sectionIndex_.clear();
  for (size_t i = 1; i < sections_.size(); ++i) {
    sectionIndex_.emplace(base::LowerText(sections_[i].name), i);
  }
  return true;
}

// One entry per distinct key, in file order, with the trimmed spelling of its first line; later
// duplicates are skipped by comparing each line's position with the indexed one.
std::vector<std::string> IniDocument::Keys(std::string_view section) const {
  std::vector<std::string> keys;
  const Section* s = FindSection(section);
  if (!s) return keys;
  for (const auto& line : s->lines) {
    if (line.key.empty() || s->index.at(line.key) != static_cast<size_t>(&line - s->lines.data()))
      continue;
    const size_t eq = line.text.find('=');
    keys.push_back(base::Trim(std::string_view(line.text).substr(0, eq)));
  }
  return keys;
}

// Every line gets a '\n', so a file without a final line break gains one.
std::string IniDocument::Text() const {
  std::string out;
  for (const auto& s : sections_) {
    for (const auto& line : s.lines) {
      out += line.text;
      out += '\n';
    }
  }
  return out;
}

// The default is also cut. The limit counts UTF-8 characters, not bytes.
std::string IniReadString(const std::string& path, std::string_view section, std::string_view key,
                          std::string_view defaultValue) {
  std::string value = WithDocument(path, [&](const IniDocument& doc) {
    auto v = doc.Get(section, key);
    return v ? *v : std::string(defaultValue);
  });
  if (base::Utf8Length(value) > kIniMaxValueChars)
    value = base::Utf8Prefix(value, kIniMaxValueChars);
  return value;
}

bool IniKeyExists(const std::string& path, std::string_view section, std::string_view key) {
  return WithDocument(path,
                      [&](const IniDocument& doc) { return doc.Get(section, key).has_value(); });
}

// Compared with the value as Set would store it, so rewriting the same value stores nothing and
// returns true when the file exists.
bool IniWriteString(const std::string& path, std::string_view section, std::string_view key,
                    std::string_view value) {
  return ChangeDocument(path, [&](IniDocument& doc) {
    const auto old = doc.Get(section, key);
    if (old && *old == StripLineBreaks(value)) return false;
    doc.Set(section, key, value);
    return true;
  });
}

// Also returns true when the key was absent and the file exists; false only when storing fails.
bool IniDeleteKey(const std::string& path, std::string_view section, std::string_view key) {
  return ChangeDocument(path, [&](IniDocument& doc) { return doc.Erase(section, key); });
}

// A missing file with no open batch returns true without writing, so erasing never creates a file;
// with a batch open the batch copy is changed instead.
bool IniEraseSection(const std::string& path, std::string_view section) {
  if (!platform::FileExists(path)) {
    std::lock_guard lock(BatchMutex());
    if (Batches().find(path) == Batches().end()) return true;
  }
  return ChangeDocument(path, [&](IniDocument& doc) { return doc.EraseSection(section); });
}

std::vector<std::string> IniReadKeys(const std::string& path, std::string_view section) {
  return WithDocument(path, [&](const IniDocument& doc) { return doc.Keys(section); });
}

// Two uppercase hex digits per byte, then the low byte of the byte sum. Example: {0x01, 0xFF}
// gives "01FF" plus sum 0x100, low byte 00: "01FF00". Zero bytes give "00".
std::string EncodeIniStruct(const void* data, size_t size) {
  static const char kHex[] = "0123456789ABCDEF";
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::string out;
  unsigned sum = 0;
  for (size_t i = 0; i < size; ++i) {
    out.push_back(kHex[bytes[i] >> 4]);
    out.push_back(kHex[bytes[i] & 15]);
    sum += bytes[i];
  }
  out.push_back(kHex[(sum >> 4) & 15]);
  out.push_back(kHex[sum & 15]);
  return out;
}

// Accepts either letter case. `data` is written only after the length, every digit and the
// checksum pass, so on false it is left untouched. Zero size accepts only a valid two-digit
// checksum such as "00".
bool DecodeIniStruct(std::string_view text, void* data, size_t size) {
  if (text.size() != size * 2 + 2) return false;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::vector<unsigned char> bytes(size + 1);
  for (size_t i = 0; i <= size; ++i) {
    const int hi = nibble(text[2 * i]), lo = nibble(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes[i] = static_cast<unsigned char>(hi * 16 + lo);
  }
  unsigned sum = 0;
  for (size_t i = 0; i < size; ++i) sum += bytes[i];
  if ((sum & 0xFF) != bytes[size]) return false;
  if (size)
    std::copy(bytes.begin(), bytes.begin() + static_cast<long>(size),
              static_cast<unsigned char*>(data));
  return true;
}

bool IniWriteStruct(const std::string& path, std::string_view section, std::string_view key,
                    const void* data, size_t size) {
  return IniWriteString(path, section, key, EncodeIniStruct(data, size));
}

// A missing key reads as empty text, which fails the length check and leaves `data` as it was.
bool IniReadStruct(const std::string& path, std::string_view section, std::string_view key,
                   void* data, size_t size) {
  const std::string text = WithDocument(path, [&](const IniDocument& doc) {
    auto v = doc.Get(section, key);
    return v ? *v : std::string();
  });
  return DecodeIniStruct(text, data, size);
}

// While the batch is open, every Ini* call on this path reads and changes the copy made here, and
// nothing is written until Commit or destruction. A second batch on the same path does not own the
// entry, so its Commit and destructor do nothing.
IniBatch::IniBatch(std::string path) : path_(std::move(path)) {
  std::lock_guard lock(BatchMutex());
  if (Batches().find(path_) == Batches().end()) {
    Batches().emplace(path_, BatchEntry{*CachedLoad(path_), false});
    owner_ = true;  // a nested batch on the same file leaves the commit to the outer one
  }
}

// The batch stays open after a commit. A failed store keeps dirty set, so the destructor tries
// again.
bool IniBatch::Commit() {
  if (!owner_) return true;
  std::lock_guard lock(BatchMutex());
  auto it = Batches().find(path_);
  if (it == Batches().end() || !it->second.dirty) return true;
  if (!StoreDocument(path_, it->second.doc)) return false;
  it->second.dirty = false;
  return true;
}

// The result of the final commit is dropped; the entry is removed even if the store failed.
IniBatch::~IniBatch() {
  if (!owner_) return;
  Commit();
  std::lock_guard lock(BatchMutex());
  Batches().erase(path_);
}

}  // namespace strimora::app
