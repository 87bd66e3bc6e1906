#include "channels/m3u_reader.h"

#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "base/md5.h"
#include "base/md5_hasher.h"
#include "base/text.h"
#include "channels/attributes.h"

namespace strimora::channels {
namespace {

constexpr std::string_view kEmptyMrl = "?empty";

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool IsAscii(std::string_view s) {
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    if (word & 0x8080808080808080ULL) return false;
  }
  for (; i < s.size(); ++i) {
    if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
  }
  return true;
}

// Valid UTF-8 stays as it is; anything else is taken as Windows-1251.
std::string Decode(std::string_view s) {
  return IsAscii(s) ? std::string(s) : base::DecodeText(s);
}

// Removes characters with codes 0 … 32 at both ends.
std::string_view TrimView(std::string_view s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return s.substr(b, e - b);
}

bool Contains(std::string_view hay, std::string_view needle) {
  return ::memmem(hay.data(), hay.size(), needle.data(), needle.size()) != nullptr;
}

std::string ReplaceIfPresent(std::string text, std::string_view from, std::string_view to) {
  if (!Contains(text, from)) return text;
  return base::ReplaceAll(text, from, to);
}

// Characters of a raw line: UTF-8 characters when it is valid UTF-8, else bytes.
size_t CharCount(std::string_view line) {
  return IsAscii(line) || !base::IsValidUtf8(line) ? line.size() : base::Utf8Length(line);
}

// "#EXTINF*,*" ignoring case.
bool IsExtinfLine(std::string_view line) {
  return base::StartsWithNoCase(line, "#EXTINF") && line.find(',', 7) != std::string_view::npos;
}

// "#EXT-INETRA-*:*" ignoring case.
bool IsInetraLine(std::string_view line) {
  return base::StartsWithNoCase(line, "#EXT-INETRA-") &&
         line.find(':', 12) != std::string_view::npos;
}

// The text after the first ":" of a line (empty when there is none).
std::string_view AfterColon(std::string_view line) {
  const size_t colon = line.find(':');
  return colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
}

// Lines of the text: a LF not preceded by CR counts as CR LF, lines are split at CR LF, and a
// line end at the very end of the text does not open another (empty) line. A lone CR stays
// inside its line.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  lines.reserve(text.size() / 32 + 1);
  size_t start = 0;
  while (start < text.size()) {
    const size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    size_t end = lf;
    if (end > start && text[end - 1] == '\r') --end;
    lines.push_back(text.substr(start, end - start));
    start = lf + 1;
  }
  return lines;
}

// TAB → blank, then one pass of double blank → blank, then trim.
std::string TidyBlanks(std::string text) {
  for (size_t tab = text.find('\t'); tab != std::string::npos; tab = text.find('\t', tab + 1)) {
    text[tab] = ' ';
  }
  text = ReplaceIfPresent(std::move(text), "  ", " ");
  return std::string(TrimView(text));
}

std::string CleanName(std::string_view raw) {
  std::string name = Decode(TrimView(raw));
  if (!name.empty() && name.back() == ' ') name.pop_back();
  if (StartsWith(name, "- ")) name.erase(0, 2);
  if (name.find_first_of("|\"'") == std::string::npos) return name;
  std::string out;
  out.reserve(name.size());
  for (const char c : name) {
    if (c != '|' && c != '"' && c != '\'') out.push_back(c);
  }
  return out;
}

bool IsYes(std::string_view v) { return v == "1" || base::EqualsNoCase(v, "yes"); }

class Reader {
 public:
  Reader(ChannelTable& table, const ParseOptions& options)
      : table_(table), options_(options),
        zoneHours_(options.zoneHours ? *options.zoneHours : LocalZoneHours()) {
    // Look-ups of names and addresses while the list grows: the first entry holding a value,
    // entry 0 included, as FindByName and FindByMrl give it.
    const int last = table_.lastIndex;
    names_.reserve(static_cast<size_t>(kTableSize));
    mrls_.reserve(static_cast<size_t>(kTableSize));
    for (int i = 0; i <= last; ++i) {
      names_.emplace(std::string_view(table_[i].name), i);
      mrls_.emplace(std::string_view(table_[i].mrl), i);
    }
  }

  ParseResult Run(std::string_view text) {
    const std::string converted = ConvertUtf16Text(text);
    const std::vector<std::string_view> lines = SplitLines(converted);
    for (size_t i = 0; i < lines.size(); ++i) {
      if (table_.lastIndex >= kMaxChannels) break;
      const std::string_view line = lines[i];
      if (i == 0 || StartsWith(line, "#EXTM3U")) {
        ReadHeader(line);
      } else if (IsInetraLine(line)) {
        const std::string decoded = Decode(line);
        pending_ = std::string(TrimView(pending_)) + " " + std::string(TrimView(AfterColon(decoded)));
      } else if (StartsWith(line, "#EXTGRP:")) {
        const std::string decoded = Decode(line);
        pending_ += " group-title=\"" + std::string(TrimView(AfterColon(decoded))) + "\"";
      } else if (IsExtinfLine(line)) {
        if (i + 1 == lines.size()) break;
        i = ReadChannel(lines, i);
      }
    }
    if (result_.groupsNotContiguous) DissolveGroups(table_);
    result_.channelCount = table_.Count();
    return std::move(result_);
  }

 private:
  void ReadHeader(std::string_view line) {
    if (CharCount(line) < 13 || line.find('=') == std::string_view::npos) return;
    std::string text = base::ReplaceAll(line, "\xEF\xBB\xBF", "");
    text = base::ReplaceAll(text, "#EXTM3U", "");
    header_ = TidyBlanks(std::move(text));

    const AttributeText attrs(Decode(header_));
    const auto keepFirst = [&](std::string& slot, const char* name) {
      if (!slot.empty()) return;
      slot = attrs.Value(name);
    };
    keepFirst(table_.reportStat, "reportstat");
    keepFirst(table_.reportLog, "reportlog");
    keepFirst(table_.urlTvrec, "url-tvrec");
    PlaylistValues& v = result_.values;
    if (std::string tvg = attrs.Value("url-tvg"); !tvg.empty()) {
      if (!v.urlTvg.empty()) v.urlTvg += ", ";
      v.urlTvg += tvg;
    }
    if (std::string m3u = attrs.Value("url-m3u"); !m3u.empty()) v.urlM3u = std::move(m3u);
    if (std::string cache = attrs.Value("cache"); !cache.empty()) v.cache = std::move(cache);
    if (IsYes(attrs.Value("nameaskey"))) {
      v.nameAsKey = true;
      table_.nameAsKey = true;
    }
    if (!attrs.Value("nocache").empty()) {
      v.noCache = true;
      table_.nameAsKey = true;
    }
    const std::string autoload = attrs.Value("m3uautoload");
    if (IsYes(autoload)) {
      v.m3uAutoload = true;
    } else if (autoload == "0" || base::EqualsNoCase(autoload, "no")) {
      v.m3uAutoload = false;
    }
  }

  // Reads the channel whose #EXTINF line is lines[at]; returns the index of the last line it
  // used (its address line).
  size_t ReadChannel(const std::vector<std::string_view>& lines, size_t at) {
    const std::string_view line = lines[at];
    const size_t comma = line.find(',');

    std::string attrs = ReplaceIfPresent(std::string(line.substr(0, comma)), "#EXTINF:0 ", " ");
    attrs = ReplaceIfPresent(std::move(attrs), "#EXTINF:-1 ", " ");
    attrs = TidyBlanks(std::move(attrs));
    attrs += ' ';
    attrs += TrimView(header_);
    attrs = Decode(attrs);
    if (attrs.find('=') == std::string::npos) attrs.clear();
    if (!pending_.empty()) {
      attrs = std::string(TrimView(pending_)) + " " + attrs;
      pending_.clear();
    }
    attrs = std::string(TrimView(attrs));
    attrs += ' ';
    attrs += TrimView(carried_);
    carried_.clear();

    const std::string name = Unique(CleanName(line.substr(comma + 1)));

    // Option lines up to the address line.
    std::string mrl;
    size_t last = lines.size();
    const auto append = [&](std::string_view a, std::string_view b, std::string_view c) {
      std::string joined;
      joined.reserve(attrs.size() + a.size() + b.size() + c.size() + 1);
      joined += attrs;
      joined += ' ';
      joined += a;
      joined += b;
      joined += c;
      attrs = std::string(TrimView(joined));
    };
    for (size_t j = at + 1; j < lines.size(); ++j) {
      const std::string_view trimmed = TrimView(lines[j]);
      if (trimmed.empty() || trimmed[0] != '#') {
        mrl = Decode(trimmed);
        last = j;
        break;
      }
      if (StartsWith(trimmed, "#EXTIPTVOPT")) {
        const std::string option = Decode(trimmed);
        const std::string_view rest =
            option.size() > 12 ? std::string_view(option).substr(12) : std::string_view();
        append(TrimView(rest), "", "");
      } else if (StartsWith(trimmed, "#XMLTVID:")) {
        const std::string option = Decode(trimmed);
        append("tvg-id=\"", TrimView(std::string_view(option).substr(9)), "\"");
      } else if (StartsWith(trimmed, "#EXTGRP:")) {
        const std::string option = Decode(trimmed);
        append("group-title=\"", TrimView(std::string_view(option).substr(8)), "\"");
      }
    }
    if (last == lines.size()) mrl = kEmptyMrl;

    attrText_.Assign(attrs);
    const AttributeText& attrText = attrText_;
    if (const std::string proto = attrText.Value("fproto"); !proto.empty()) {
      mrl = proto + ":" + mrl;
    }
    if (mrl.find("udp://2") != std::string::npos) mrl = base::ReplaceAll(mrl, "udp://2", "udp://@2");
    if (mrl.find("igmp://") != std::string::npos) mrl = base::ReplaceAll(mrl, "igmp://", "udp://@");

    const std::string_view groupTitle = attrText.View("group-title");
    if (auto it = mrls_.find(mrl); it != mrls_.end() && it->second > 0) {
      // A second channel with the same address is not created; its group passes on to the
      // next channel that has none of its own.
      if (!groupTitle.empty()) carried_ = "group-title=\"" + std::string(groupTitle) + "\"";
      return last;
    }

    const int index = ++table_.lastIndex;
    TChannelRec& e = table_[index];
    e.name = name;
    e.mrl = mrl;
    e.open = 1;
    e.favourite = 0;
    e.now = TProgNow{};
    std::string& hash = table_.definitionHashes[static_cast<size_t>(index)];
    hash = md5_.Hex(attrs, name);

    NewChannel created;
    created.index = index;
    created.attributes = attrs;
    created.name = e.name;
    created.mrl = e.mrl;
    created.definitionHash = hash;
    created.nameAsKey = table_.nameAsKey;
    created.parsedAttributes = &attrText;
    created.zoneHours = zoneHours_;
    e.settings = options_.decideSettings ? options_.decideSettings(created)
                                         : DefaultChannelSettings(created);
    names_.emplace(std::string_view(e.name), index);
    mrls_.emplace(std::string_view(e.mrl), index);

    // Group marker.
    if (!groupTitle.empty() && groupTitle != previousGroupTitle_) {
      e.group = groupTitle;
      if (!seenGroups_.insert(std::string(groupTitle)).second) result_.groupsNotContiguous = true;
    } else {
      e.group = index == 1 ? std::string(kTopGroup) : std::string();
    }
    if (!e.group.empty()) currentGroup_ = e.group;
    previousGroupTitle_ = groupTitle;

    if (attrText.View("group-collapse") == "1" && collapsedSeen_.insert(currentGroup_).second) {
      result_.collapsedGroups.push_back(currentGroup_);
    }
    return last;
  }

  std::string Unique(const std::string& name) const {
    const auto taken = [&](const std::string& candidate) {
      const auto it = names_.find(candidate);
      return it != names_.end() && it->second > 0;
    };
    std::string candidate = name;
    for (int n = 2; taken(candidate); ++n) candidate = name + " (" + std::to_string(n) + ")";
    return candidate;
  }

  ChannelTable& table_;
  const ParseOptions& options_;
  const int zoneHours_;
  ParseResult result_;
  std::string header_;   // HeaderAttributes
  std::string pending_;  // PendingAttributes
  std::string carried_;  // CarriedGroup
  std::string previousGroupTitle_;
  std::string currentGroup_;
  std::unordered_set<std::string> seenGroups_;
  std::unordered_set<std::string> collapsedSeen_;
  // Keys point into the table's names and addresses, which stay put during the parse.
  std::unordered_map<std::string_view, int> names_;
  std::unordered_map<std::string_view, int> mrls_;
  base::Md5Hasher md5_;
  AttributeText attrText_;  // reused for every channel
};

}  // namespace

std::string ConvertUtf16Text(std::string_view text) {
  if (text.size() >= 4 && static_cast<unsigned char>(text[0]) == 0xFF &&
      static_cast<unsigned char>(text[1]) == 0xFE) {
    return base::Utf16LeToUtf8(text.substr(2));
  }
  return std::string(text);
}

bool NewChannel::HasAttributes() const { return !TrimView(attributes).empty(); }

std::string NewChannel::ChannelKey() const {
  return nameAsKey ? base::Md5Hex(name) : std::string(mrl);
}

std::string NewChannel::SettingsFromOwnAttributes() const {
  if (parsedAttributes) return SettingsFromAttributes(*parsedAttributes, zoneHours);
  return SettingsFromAttributes(attributes, zoneHours);
}

std::string DefaultChannelSettings(const NewChannel& channel) {
  if (!channel.HasAttributes()) return {};
  return channel.SettingsFromOwnAttributes();
}

ParseResult ParsePlaylist(ChannelTable& table, std::string_view text,
                          const ParseOptions& options) {
  if (table.lastIndex < 0) table.lastIndex = 0;
  return Reader(table, options).Run(text);
}

void DissolveGroups(ChannelTable& table) {
  for (int i = 1; i <= table.lastIndex; ++i) {
    table[i].group = i == 1 ? std::string(kTopGroup) : std::string();
  }
}

}  // namespace strimora::channels
