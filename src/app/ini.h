// The program's INI files with private-profile semantics: sections and keys compare without
// regard to case, the first match wins, every other line keeps its text and place. Each
// operation reads the file, does one thing and (for writes) replaces the file atomically.
// An IniBatch collects the operations on one file in memory and writes once at its end.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace strimora::app {

class IniDocument {
 public:
  explicit IniDocument(std::string_view text = {});

  std::optional<std::string> Get(std::string_view section, std::string_view key) const;
  void Set(std::string_view section, std::string_view key, std::string_view value);
  bool Erase(std::string_view section, std::string_view key);
  bool EraseSection(std::string_view section);
  bool HasSection(std::string_view section) const;
  std::vector<std::string> Keys(std::string_view section) const;
  // Removes every line (section headers included) for which `drop` is true; returns the count.
  template <typename Pred>
  size_t RemoveLinesIf(Pred drop) {
    std::string text = Text();
    std::string kept;
    size_t removed = 0;
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      const std::string_view line(text.data() + start, end - start);
      if (drop(line)) {
        ++removed;
      } else {
        kept.append(line);
        kept.push_back('\n');
      }
      start = end + 1;
    }
    if (removed) *this = IniDocument(kept);
    return removed;
  }
  std::string Text() const;

 private:
  struct Line {
    std::string text;
    std::string key;  // lower-cased key of a "key=value" line, empty otherwise
  };
  struct Section {
    std::string name;  // as written; empty for the lines before the first header
    bool hasHeader = false;
    std::vector<Line> lines;
    std::unordered_map<std::string, size_t> index;  // first line of each key
    void Reindex();
  };
  Section* FindSection(std::string_view name);
  const Section* FindSection(std::string_view name) const;

  std::vector<Section> sections_;
  std::unordered_map<std::string, size_t> sectionIndex_;  // first section of each name
};

// A string value comes back with at most this many characters (the read buffer of 4096).
inline constexpr size_t kIniMaxValueChars = 4095;

std::string IniReadString(const std::string& path, std::string_view section, std::string_view key,
                          std::string_view defaultValue);
bool IniKeyExists(const std::string& path, std::string_view section, std::string_view key);
bool IniWriteString(const std::string& path, std::string_view section, std::string_view key,
                    std::string_view value);
bool IniDeleteKey(const std::string& path, std::string_view section, std::string_view key);
bool IniEraseSection(const std::string& path, std::string_view section);
std::vector<std::string> IniReadKeys(const std::string& path, std::string_view section);
// Binary records stored as upper-case hex bytes followed by a one-byte additive checksum.
bool IniWriteStruct(const std::string& path, std::string_view section, std::string_view key,
                    const void* data, size_t size);
bool IniReadStruct(const std::string& path, std::string_view section, std::string_view key,
                   void* data, size_t size);
std::string EncodeIniStruct(const void* data, size_t size);
bool DecodeIniStruct(std::string_view text, void* data, size_t size);

// While an IniBatch for a file lives, every operation of this process on that file works on
// one in-memory copy; the file is replaced once when the batch ends (or Commit is called).
class IniBatch {
 public:
  explicit IniBatch(std::string path);
  ~IniBatch();
  IniBatch(const IniBatch&) = delete;
  IniBatch& operator=(const IniBatch&) = delete;
  bool Commit();

 private:
  std::string path_;
  bool owner_ = false;
};

}  // namespace strimora::app
