/*
 * Converts an XMLTV document into per-channel guide text files. BuildTagMap scans the bytes once
 * and records, for each tag the converter reads, where its occurrences open, where their content
 * begins and where they end; other tag names are only counted so the balance can be checked.
 * ParseWithMap walks channels with their display names and programmes with their titles and
 * descriptions through cursors shared across parents. It builds "start title. desc" lines per
 * channel and hands buffers to a flush callback, and ConvertXmltvDocument names the files and
 * writes the name index.
 */
#include "guide/xmltv.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "app/log.h"
#include "base/datetime.h"
#include "base/md5.h"
#include "base/text.h"
#include "platform/files.h"

namespace strimora::guide {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// The tags the converter reads; every other name is only counted.
enum Interest : int { kChannel, kDisplayName, kProgramme, kTitle, kDesc, kInterestCount, kOther };

// Switching on the length first means each name is compared with at most one tag name.
Interest InterestOf(std::string_view name) {
  switch (name.size()) {
    case 4:
      return name == "desc" ? kDesc : kOther;
    case 5:
      return name == "title" ? kTitle : kOther;
    case 7:
      return name == "channel" ? kChannel : kOther;
    case 9:
      return name == "programme" ? kProgramme : kOther;
    case 12:
      return name == "display-name" ? kDisplayName : kOther;
    default:
      return kOther;
  }
}

// Where the occurrences of one tag name are: the "<" of each opening or self-closing tag (kept
// for channels and programmes only, whose attributes are read), the position after its ">",
// and where each closing tag begins (after "/>" for self-closing ones). The k-th opening pairs
// with the k-th end. Positions are 32-bit for documents under 4 GiB.
template <class Pos>
struct Occurrences {
  std::vector<Pos> opens, contentStarts, ends;
  // The smaller count, so the pairs that are present can still be read when ends and starts differ
  // in number.
  size_t Paired() const { return std::min(contentStarts.size(), ends.size()); }
};

struct SvHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct Counts {
  size_t opens = 0, ends = 0;
};

template <class Pos>
struct TagMap {
  Occurrences<Pos> tags[kInterestCount];
  std::unordered_map<std::string, Counts, SvHash, std::equal_to<>> others;

  // Valid when each tag name has as many ends as content starts or opens; the parse goes on either
  // way and only logs the result.
  bool Valid() const {
    for (const auto& t : tags) {
      if (t.contentStarts.size() != t.ends.size()) return false;
    }
    for (const auto& [name, c] : others) {
      if (c.opens != c.ends) return false;
    }
    return true;
  }
};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The lower-case tag name of a tag's inner text: trimmed, cut at the first blank.
std::string_view TagName(std::string_view inner, char* buf, size_t bufSize, std::string& big) {
  // Leading bytes up to 32 are skipped and the name ends at the first space, tab or line break;
  // "Programme start=…" gives "programme".
  size_t b = 0, e = inner.size();
  while (b < e && static_cast<unsigned char>(inner[b]) <= 32) ++b;
  size_t cut = b;
  while (cut < e && !IsSpace(inner[cut])) ++cut;
  while (cut > b && static_cast<unsigned char>(inner[cut - 1]) <= 32) --cut;
  const std::string_view name = inner.substr(b, cut - b);
  char* out = buf;
  // A name longer than the 32-byte buffer is lowered in `big`; the returned view points into
  // whichever buffer was used and changes with the next call.
  if (name.size() > bufSize) {
    big.assign(name);
    out = big.data();
  }
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    out[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  }
  return {out, name.size()};
}

template <class Pos>
void BuildTagMap(std::string_view doc, TagMap<Pos>& map) {
  const char* d = doc.data();
  const size_t n = doc.size();
  char nameBuf[32];
  std::string big;
  size_t i = 0;
  while (i < n) {
    // memchr jumps straight to the next "<", so text between tags is never examined.
    const void* lt = std::memchr(d + i, '<', n - i);
    if (!lt) break;
    i = static_cast<size_t>(static_cast<const char*>(lt) - d);
    const std::string_view rest = doc.substr(i);
    // Comments and character data are skipped whole, so tags written inside them do not count.
    if (rest.starts_with("<!--") || rest.starts_with("<![CDATA[")) {
      const std::string_view close = rest[2] == '-' ? "-->" : "]]>";
      // The search starts past "<!--"; an unterminated comment or character data ends the whole
      // scan.
      const size_t end = doc.find(close, i + 4);
      if (end == std::string_view::npos) break;
      i = end + close.size();
      continue;
    }
    const void* gt = std::memchr(d + i + 1, '>', n - i - 1);
    // A "<" with no ">" after it ends the scan.
    if (!gt) break;
    const size_t j = static_cast<size_t>(static_cast<const char*>(gt) - d);
    // A "<" before the ">" begins a new segment: this one is text.
    if (const void* inner = std::memchr(d + i + 1, '<', j - i - 1)) {
      i = static_cast<size_t>(static_cast<const char*>(inner) - d);
      continue;
    }
    const size_t len = j - i + 1;
    const size_t next = j + 1;
    // "<>" has length 2 and is skipped.
    if (len <= 2) {
      i = next;
      continue;
    }
    enum { kOpen, kClose, kSelf } kind;
    std::string_view inner;
    if (d[i + 1] == '/') {
      kind = kClose;
      // len - 3 drops "</" and ">"; for a self-closing tag below, it drops "<" and "/>".
      inner = doc.substr(i + 2, len - 3);
    } else if (d[j - 1] == '/') {
      kind = kSelf;
      inner = doc.substr(i + 1, len - 3);
    } else if (d[i + 1] == '!' || d[i + 1] == '?') {
      i = next;
      continue;
    } else {
      kind = kOpen;
      inner = doc.substr(i + 1, len - 2);
    }
    const std::string_view name = TagName(inner, nameBuf, sizeof nameBuf, big);
    const Interest interest = InterestOf(name);
    if (interest == kOther) {
      auto it = map.others.find(name);
      if (it == map.others.end()) it = map.others.emplace(std::string(name), Counts{}).first;
      // An open counts one open, a close one end and a self-closing tag one of each, so a balanced
      // document gives equal counts.
      if (kind != kClose) ++it->second.opens;
      if (kind != kOpen) ++it->second.ends;
    } else {
      Occurrences<Pos>& o = map.tags[interest];
      if (kind != kClose) {
        // Only channels and programmes need their tag text (attributes), so only theirs
        // keep where the tag opens; pairing goes by the content starts.
        if (interest == kChannel || interest == kProgramme) o.opens.push_back(static_cast<Pos>(i));
        o.contentStarts.push_back(static_cast<Pos>(next));
      }
      if (kind == kClose) o.ends.push_back(static_cast<Pos>(i));
      // A self-closing tag ends where its content starts, so its content is empty.
      if (kind == kSelf) o.ends.push_back(static_cast<Pos>(next));
    }
    i = next;
  }
}

// Passes `take(contentStart, end)` every occurrence that lies inside the parent, with a cursor
// shared across parents: the walk stops at the first occurrence that ends beyond the parent
// (examined again for the next parent); ones that start before the parent are passed over.
template <class Pos, class Take>
void WalkInside(const Occurrences<Pos>& o, size_t& cursor, size_t parentStart, size_t parentEnd,
                Take take) {
  // The k-th content start pairs with the k-th end. Example: a parent holding 100…300 takes names
  // ending at 150 and 250, and one ending at 400 stops the walk and waits for the next parent.
  const size_t count = o.Paired();
  while (cursor < count) {
    const size_t end = o.ends[cursor];
    if (end > parentEnd) break;
    const size_t start = o.contentStarts[cursor];
    // An occurrence starting at or before the parent's content start, such as one outside every
    // parent, is skipped and the cursor moves past it.
    if (start > parentStart) take(start, end);
    ++cursor;
  }
}

std::string_view Content(std::string_view doc, size_t start, size_t end) {
  // Equal positions (self-closing tags) or reversed ones give empty content.
  return end > start ? doc.substr(start, end - start) : std::string_view();
}

// The text of a tag between "<" and ">", from its content start backwards.
template <class Pos>
std::string_view TagText(std::string_view doc, const Occurrences<Pos>& o, size_t k) {
  const size_t open = o.opens[k], cs = o.contentStarts[k];
  // Subtracting 2 drops "<" and ">": an open at 10 and a content start at 30 give the 18 bytes
  // from 11 to 28.
  return cs >= open + 2 ? doc.substr(open + 1, cs - open - 2) : std::string_view();
}

enum class SourceEncoding { Utf8OrAsIs, Latin1, Cp1251 };

// The encoding an XML declaration names, when it is a single-byte one the converter knows.
SourceEncoding DeclaredEncoding(std::string_view doc) {
  // Only the first 256 bytes are searched for a declaration, with or without a UTF-8 byte-order
  // mark in front.
  const std::string_view head = doc.substr(0, std::min<size_t>(doc.size(), 256));
  if (!head.starts_with("<?xml") && !head.starts_with("\xEF\xBB\xBF<?xml")) {
    return SourceEncoding::Utf8OrAsIs;
  }
  // Without "?>", find gives npos and the whole head is searched.
  const size_t decl = head.find("?>");
  const std::string lower = base::LowerAscii(head.substr(0, decl));
  const size_t enc = lower.find("encoding=");
  // The value starts after the name and its opening quote; a declaration cut off there names
  // nothing.
  const size_t valueAt = enc == std::string::npos ? lower.size() : enc + 10;
  if (valueAt >= lower.size()) return SourceEncoding::Utf8OrAsIs;
  const std::string_view value = std::string_view(lower).substr(valueAt);
  for (const char* latin : {"iso-8859-1", "latin1", "latin-1", "windows-1252", "cp1252"}) {
    // Names are matched as prefixes of the value.
    if (value.starts_with(latin)) return SourceEncoding::Latin1;
  }
  for (const char* cyr : {"windows-1251", "cp1251"}) {
    if (value.starts_with(cyr)) return SourceEncoding::Cp1251;
  }
  // Any other name, UTF-8 included, leaves the bytes as they are.
  return SourceEncoding::Utf8OrAsIs;
}

std::string Latin1ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out.push_back(ch);
    } else {
      // Each byte from 0x80 up becomes two UTF-8 bytes; 0xE9 gives 0xC3 0xA9.
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::string ToUtf8(std::string_view text, SourceEncoding enc) {
  // Pure ASCII is copied unchanged, since every encoding here agrees on it.
  if (enc == SourceEncoding::Utf8OrAsIs || base::IsAscii(text)) return std::string(text);
  return enc == SourceEncoding::Latin1 ? Latin1ToUtf8(text) : base::Cp1251ToUtf8(text);
}

// "&#1058;" and "&#x422;" to UTF-8; references to no character (0, surrogates, beyond
// U+10FFFF, controls other than tab and line ends) stay as written.
void DecodeNumericReferences(std::string& text) {
  if (text.find("&#") == std::string::npos) return;
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const size_t amp = text.find("&#", i);
    if (amp == std::string::npos) break;
    out.append(text, i, amp - i);
    size_t p = amp + 2;
    const bool hex = p < text.size() && (text[p] == 'x' || text[p] == 'X');
    if (hex) ++p;
    uint32_t cp = 0;
    size_t digits = 0;
    // At most 8 digits are read, which keeps cp within 32 bits in both bases.
    while (p < text.size() && digits < 8) {
      const char c = text[p];
      int v;
      if (c >= '0' && c <= '9')
        v = c - '0';
      else if (hex && c >= 'a' && c <= 'f')
        v = c - 'a' + 10;
      else if (hex && c >= 'A' && c <= 'F')
        v = c - 'A' + 10;
      else
        break;
      cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(v);
      ++p;
      ++digits;
    }
    // "&#1058;" reads 1058 up to ";" and becomes two UTF-8 bytes, while "&#1058" without ";" or
    // "&#0;" stays as written.
    const bool valid = digits > 0 && p < text.size() && text[p] == ';' && cp <= 0x10FFFF &&
                       !(cp >= 0xD800 && cp <= 0xDFFF) &&
                       (cp >= 0x20 || cp == 9 || cp == 10 || cp == 13);
    if (valid) {
      base::AppendUtf8(out, static_cast<char32_t>(cp));
      i = p + 1;
    } else {
      // Only "&#" is copied; the digits after it are copied as plain text on the next round.
      out.append(text, amp, 2);
      i = amp + 2;
    }
  }
  // The text after the last reference.
  out.append(text, i, std::string::npos);
  text = std::move(out);
}

void ReplaceInPlace(std::string& text, std::string_view from, std::string_view to) {
  // The find avoids building a new string when nothing matches.
  if (text.find(from) != std::string::npos) text = base::ReplaceAll(text, from, to);
}

}  // namespace

std::string NormaliseId(std::string_view id) {
  // Ids made only of digits lose their leading zeros, so "0012" and "12" match, and "000" gives
  // "0"; any other id is returned unchanged.
  if (id.empty()) return {};
  for (const char c : id) {
    if (c < '0' || c > '9') return std::string(id);
  }
  const size_t first = id.find_first_not_of('0');
  return first == std::string_view::npos ? "0" : std::string(id.substr(first));
}

std::string FlattenLine(std::string_view text) {
  // Most texts need nothing: no line break, no double space, nothing to trim.
  const bool trimmed = text.empty() || (static_cast<unsigned char>(text.front()) > 32 &&
                                        static_cast<unsigned char>(text.back()) > 32);
  if (trimmed && text.find_first_of("\r\n") == std::string_view::npos &&
      text.find("  ") == std::string_view::npos) {
    return std::string(text);
  }
  std::string s(text);
  std::replace(s.begin(), s.end(), '\r', ' ');
  std::replace(s.begin(), s.end(), '\n', ' ');
  if (s.find("  ") != std::string::npos) s = base::ReplaceAll(s, "  ", " ");
  return base::Trim(s);
}

void DecodeEntities(std::string& text) {
  if (text.find('&') == std::string::npos) return;
  // One pass per entity, "&amp;" first, so "&amp;lt;" ends as "<" as the guides expect.
  ReplaceInPlace(text, "&amp;", "&");
  ReplaceInPlace(text, "&quot;", "\"");
  ReplaceInPlace(text, "&lt;", "<");
  ReplaceInPlace(text, "&gt;", ">");
  ReplaceInPlace(text, "&#39;", "'");
  ReplaceInPlace(text, "&apos;", "'");
  // Numeric references come after "&amp;", so "&amp;#65;" also ends as "A".
  DecodeNumericReferences(text);
}

namespace {

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Position of the ASCII name in the tag text ignoring case, from `from` on, or npos.
size_t FindAsciiNoCase(std::string_view text, std::string_view name, size_t from) {
  // An empty name, or a name longer than the text, gives npos.
  if (name.empty() || name.size() > text.size()) return std::string_view::npos;
  const char first = AsciiLower(name[0]);
  const char firstUpper = first >= 'a' && first <= 'z' ? static_cast<char>(first - 32) : first;
  for (size_t i = from; i + name.size() <= text.size(); ++i) {
    // The first character is checked in both cases before the full comparison.
    if (text[i] != first && text[i] != firstUpper) continue;
    size_t k = 0;
    while (k < name.size() && AsciiLower(text[i + k]) == AsciiLower(name[k])) ++k;
    if (k == name.size()) return i;
  }
  return std::string_view::npos;
}

}  // namespace

std::string_view AttributeValue(std::string_view tag, std::string_view name) {
  // Double-quoted forms are tried first, then single-quoted, then unquoted. In each, the name must
  // follow a blank and be followed directly by "=", so "xid=" does not match "id". The value runs
  // to the closing quote (or a blank) within 1024 bytes; without one, the whole window is
  // returned.
  for (const char quote : {'"', '\'', '\0'}) {
    size_t from = 0;
    while (true) {
      const size_t at = FindAsciiNoCase(tag, name, from);
      if (at == std::string_view::npos) break;
      from = at + 1;
      if (at == 0 || !IsSpace(tag[at - 1])) continue;
      size_t p = at + name.size();
      if (p >= tag.size() || tag[p] != '=') continue;
      ++p;
      if (quote != '\0') {
        if (p >= tag.size() || tag[p] != quote) continue;
        ++p;
      }
      const std::string_view window = tag.substr(p, 1024);
      const size_t stop = quote ? window.find(quote) : window.find_first_of(" \t\r\n");
      return window.substr(0, stop);
    }
  }
  return {};
}

template <class Pos>
static XmltvParse ParseWithMap(std::string_view doc, const XmltvFlush& flush, size_t budget) {
  XmltvParse out;
  const auto t0 = Clock::now();
  TagMap<Pos> map;
  BuildTagMap(doc, map);
  out.mapValid = map.Valid();
  if (!out.mapValid) app::WriteLog("xml map NOT valid!");
  out.mapSeconds = SecondsSince(t0);
  // The tag map works on the raw bytes; the declared encoding is applied later to ids, names and
  // texts.
  const SourceEncoding enc = DeclaredEncoding(doc);

  // Channels: "id=id" and "id=display name" lines.
  const auto& channels = map.tags[kChannel];
  const auto& names = map.tags[kDisplayName];
  size_t nameCursor = 0;
  for (size_t k = 0; k < channels.Paired(); ++k) {
    // The id attribute, leading zeros dropped, converted to UTF-8 and flattened; channels without
    // one are skipped.
    const std::string id =
        FlattenLine(ToUtf8(NormaliseId(AttributeValue(TagText(doc, channels, k), "id")), enc));
    if (id.empty()) continue;
    // Each channel first maps its id to itself, then adds one line for each display name that
    // differs from the id.
    out.channelMap.emplace_back(id, id);
    // nameCursor carries over from channel to channel, so each display name is examined once in
    // all.
    WalkInside(names, nameCursor, channels.contentStarts[k], channels.ends[k],
               [&](size_t s, size_t e) {
                 std::string name = FlattenLine(ToUtf8(Content(doc, s, e), enc));
                 if (!name.empty() && name != id) out.channelMap.emplace_back(id, std::move(name));
               });
  }

  // Programmes: "start title. desc" lines into per-channel buffers.
  const auto& progs = map.tags[kProgramme];
  const auto& titles = map.tags[kTitle];
  const auto& descs = map.tags[kDesc];
  size_t titleCursor = 0, descCursor = 0;
  std::unordered_map<std::string, size_t, SvHash, std::equal_to<>> bufferOf;
  size_t buffered = 0;
  size_t lastChannel = SIZE_MAX;
  std::string text;
  for (size_t k = 0; k < progs.Paired(); ++k) {
    const std::string_view tag = TagText(doc, progs, k);
    const size_t cs = progs.contentStarts[k], end = progs.ends[k];
    std::string_view title;
    WalkInside(titles, titleCursor, cs, end, [&](size_t s, size_t e) {
      const std::string_view t = Content(doc, s, e);
      // When there are several titles, the last non-empty one wins.
      if (!t.empty()) title = t;
    });
    // An untitled programme is dropped; its descriptions start before the next programme's
    // content, so that programme's walk passes over them.
    if (title.empty()) continue;
    text.assign(title);
    WalkInside(descs, descCursor, cs, end, [&](size_t s, size_t e) {
      const std::string_view d = Content(doc, s, e);
      // A description containing "<" is left out; each kept one adds ". " and its text.
      if (!d.empty() && d.find('<') == std::string_view::npos) {
        text += ". ";
        text += d;
      }
    });
    const std::string channel = FlattenLine(NormaliseId(AttributeValue(tag, "channel")));
    const std::string start = FlattenLine(AttributeValue(tag, "start"));
    if (channel.empty() || start.empty()) continue;
    // Conversion comes before entity decoding, so characters from numeric references, already
    // UTF-8, are not converted again.
    if (enc != SourceEncoding::Utf8OrAsIs) text = ToUtf8(text, enc);
    DecodeEntities(text);
    text = FlattenLine(text);
    if (text.empty()) continue;
    // Programmes come grouped by channel: the channel of the one before is tried first.
    const std::string id = ToUtf8(channel, enc);
    // The channel of the previous programme is compared first, which skips the hash lookup for
    // runs of one channel.
    if (lastChannel == SIZE_MAX || out.channels[lastChannel].id != id) {
      auto it = bufferOf.find(id);
      if (it == bufferOf.end()) {
        it = bufferOf.emplace(id, out.channels.size()).first;
        out.channels.push_back({id, {}, {}, false});
      }
      lastChannel = it->second;
    }
    std::string& buf = out.channels[lastChannel].buffer;
    const size_t before = buf.size();
    buf.append(start).append(" ").append(text).append("\r\n");
    buffered += buf.size() - before;
    ++out.programmes;
    // Once more than `budget` bytes are buffered across all channels, every non-empty buffer is
    // flushed and its memory released by the swap, which bounds memory on large documents.
    if (flush && buffered > budget) {
      for (XmltvChannelOutput& ch : out.channels) {
        if (!ch.buffer.empty()) flush(ch);
        std::string().swap(ch.buffer);
      }
      buffered = 0;
    }
  }
  if (flush) {
    for (XmltvChannelOutput& ch : out.channels) {
      // A channel whose file was never started is flushed even with an empty buffer, so that it
      // gets a file name.
      if (!ch.buffer.empty() || !ch.started) flush(ch);
      std::string().swap(ch.buffer);
    }
  }
  return out;
}

XmltvParse ParseXmltv(std::string_view doc, const XmltvFlush& flush, size_t budgetBytes) {
  // Below this size every position fits in 32 bits, which halves the memory of the tag map; larger
  // documents use 64-bit positions.
  if (doc.size() < 0xFFFFFFF0u) return ParseWithMap<uint32_t>(doc, flush, budgetBytes);
  return ParseWithMap<uint64_t>(doc, flush, budgetBytes);
}

namespace {

// Text that makes file names unique per import: the date-time value, the process and a count.
std::string ImportStamp() {
  static std::atomic<unsigned> counter{0};
  return base::FormatFixed(base::Now(), 8) + "." + std::to_string(::getpid()) + "." +
         std::to_string(counter.fetch_add(1));
}

bool WriteChannelFile(const std::string& path, std::string_view bytes, bool append) {
  // Appends once a channel's file has been started, otherwise truncates; O_NOFOLLOW makes the open
  // fail when the final path component is a symbolic link.
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (append ? O_APPEND : O_TRUNC);
  const int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) return false;
  bool ok = true;
  while (!bytes.empty()) {
    const ssize_t w = ::write(fd, bytes.data(), bytes.size());
    if (w < 0) {
      // An interrupted write is retried, and a short write continues with the bytes that are left.
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    bytes.remove_prefix(static_cast<size_t>(w));
  }
  // A failed close also counts as a failed write.
  return (::close(fd) == 0) && ok;
}

// The source mapped into memory (or read, where mapping is not possible).
class SourceBytes {
 public:
  explicit SourceBytes(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    // Only regular files give ok_; an empty one is ok with an empty view and no mapping.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      size_ = static_cast<size_t>(st.st_size);
      ok_ = true;
      if (size_ > 0) {
        void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
        if (p != MAP_FAILED) {
          ::madvise(p, size_, MADV_SEQUENTIAL);
          map_ = p;
        } else if (auto text = platform::ReadWholeFile(path)) {
          copy_ = std::move(*text);
          size_ = copy_.size();
        } else {
          ok_ = false;
        }
      }
    }
    ::close(fd);
  }
  ~SourceBytes() {
    if (map_) ::munmap(map_, size_);
  }
  SourceBytes(const SourceBytes&) = delete;
  SourceBytes& operator=(const SourceBytes&) = delete;
  bool ok() const { return ok_; }
  std::string_view view() const {
    return map_ ? std::string_view(static_cast<const char*>(map_), size_) : std::string_view(copy_);
  }

 private:
  bool ok_ = false;
  void* map_ = nullptr;
  size_t size_ = 0;
  std::string copy_;
};

}  // namespace

XmltvResult ConvertXmltvDocument(std::string_view doc, std::string_view sourceName,
                                 const std::string& folder, const std::string& indexPath) {
  XmltvResult result;
  result.loaded = true;
  const auto t0 = Clock::now();
  platform::CreateFolders(folder);
  const std::string stamp = ImportStamp();
  // The first flush of a channel names its file from an MD5 of the id and this import's stamp;
  // later flushes append to it.
  const XmltvFlush flush = [&](XmltvChannelOutput& ch) {
    if (ch.fileName.empty()) ch.fileName = base::Md5Hex(ch.id + stamp) + ".pdt";
    WriteChannelFile(platform::JoinPath(folder, ch.fileName), ch.buffer, ch.started);
    ch.started = true;
  };
  const XmltvParse parse = ParseXmltv(doc, flush);

  // Index lines: every map line of a channel with programmes, then channels without map lines.
  std::unordered_map<std::string_view, const XmltvChannelOutput*> byId;
  // The views in byId and mapped point into `parse`, which lives until the function returns.
  for (const XmltvChannelOutput& ch : parse.channels) byId.emplace(ch.id, &ch);
  std::unordered_map<std::string_view, bool> mapped;
  std::string index;
  // Map lines for channels without programmes are skipped. Keys are entity-decoded, then
  // text-decoded.
  for (const auto& [id, value] : parse.channelMap) {
    const auto it = byId.find(id);
    if (it == byId.end()) continue;
    std::string key = value;
    DecodeEntities(key);
    index += base::DecodeText(key) + "=" + it->second->fileName + "\r\n";
    mapped[id] = true;
    ++result.indexLines;
  }
  for (const XmltvChannelOutput& ch : parse.channels) {
    // fileNames lists the file of each channel, whether or not the channel has map lines; a
    // channel without any gets an "id=file" line.
    result.fileNames.push_back(ch.fileName);
    if (mapped.count(ch.id)) continue;
    std::string key = ch.id;
    DecodeEntities(key);
    index += base::DecodeText(key) + "=" + ch.fileName + "\r\n";
    ++result.indexLines;
  }
  if (!index.empty()) platform::AppendToFile(indexPath, index);

  result.mapValid = parse.mapValid;
  result.programmes = parse.programmes;
  result.files = static_cast<int>(parse.channels.size());
  result.mapSeconds = parse.mapSeconds;
  // restSeconds is the time after the map was built, kept at zero or above.
  result.restSeconds = std::max(0.0, SecondsSince(t0) - parse.mapSeconds);
  result.logLine = "converted xmltv file \"" + std::string(sourceName) + "\" (" +
                   std::to_string(result.programmes) + " programmes) into " +
                   std::to_string(result.files) + " files (index count " +
                   std::to_string(result.indexLines) + ") in " +
                   base::FormatFixed(result.mapSeconds, 2) + "+" +
                   base::FormatFixed(result.restSeconds, 2) + " sec";
  app::WriteLog(result.logLine);
  return result;
}

XmltvResult ConvertXmltv(const std::string& source, const std::string& folder,
                         const std::string& indexPath) {
  // The mapping or copy stays alive for the whole conversion, since `doc` is only a view into it.
  const SourceBytes bytes(source);
  if (!bytes.ok()) return {};
  return ConvertXmltvDocument(bytes.view(), platform::FileNameOf(source), folder, indexPath);
}

}  // namespace strimora::guide
