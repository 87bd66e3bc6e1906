// XMLTV import: the documented edge cases, the whole chain from a document to now playing, and
// every XMLTV file of the fixtures converted without a crash, its counts checked against an
// independent reading of the same file by libxml2's SAX parser.
#include "guide/xmltv.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "base/datetime.h"
#include "base/md5.h"
#include "base/text.h"
#include "guide/guide_store.h"
#include "platform/files.h"
#include "support/test_support.h"

namespace strimora::guide {
namespace {

using test::TempDir;
using test::WriteFile;

// Splits on '\n' and drops a trailing '\r' from each piece, so CRLF and LF files give the same
// lines. Empty lines are skipped, so a final newline adds no entry.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  for (std::string& l : base::Split(text, '\n')) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    if (!l.empty()) out.push_back(l);
  }
  return out;
}

// The converted lines of channel `id` in a parse held in memory.
std::vector<std::string> ChannelLines(const XmltvParse& p, const std::string& id) {
  // Linear search by id. An id with no channel gives an empty vector, so callers can test a
  // missing channel through size().
  for (const auto& ch : p.channels) {
    if (ch.id == id) return Lines(ch.buffer);
  }
  return {};
}

// Flattens channelMap into "id=value" strings in the order the parse yields them. The expected
// list in the first test pins that order down: each id's own entry first, then its display names
// in document order.
std::vector<std::string> MapLines(const XmltvParse& p) {
  std::vector<std::string> out;
  for (const auto& [id, value] : p.channelMap) out.push_back(id + "=" + value);
  return out;
}

TEST(Xmltv, EdgeCasesOfChannelsTitlesDescriptionsAndEntities) {
  const std::string doc = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE tv SYSTEM "xmltv.dtd">
<tv>
  <!-- <programme start="20240101000000 +0000" channel="7"><title>In a comment</title></programme> -->
  <channel id="007"><display-name>First</display-name><display-name>007</display-name></channel>
  <channel id="news"><display-name lang="ru">Новости</display-name>
    <display-name>News 24</display-name><display-name>N&amp;24</display-name></channel>
  <programme start="20240101100000 +0000" channel="7">
    <title lang="ru">Первый</title><title lang="en">Second language</title>
    <desc>Plain text</desc><desc lang="en">With <b>markup</b></desc>
  </programme>
  <programme start='20240101110000 +0000' channel='0007'>
    <title>Tom &amp;amp; Jerry &amp;lt;3 &#1058;&#x422; &apos;q&apos; &quot;x&quot; &#39;y&#39;</title>
    <desc>Line one
line two  end</desc>
  </programme>
  <programme start="20240101120000 +0000" channel="7"><title/></programme>
  <programme start="20240101120000 +0000"
      channel="news"><title>Evening
   news</title></programme>
  <programme start="20240101130000 +0000" channel=""><title>No channel</title></programme>
  <programme channel="news"><title>No start</title></programme>
  <programme start="20240101140000 +0000" channel="orphan"><title>Only here</title></programme>
</tv>
)";
  // Four programmes survive. The one inside the XML comment is never seen, and the ones with an
  // empty title, an empty channel or no start are dropped.
  const XmltvParse p = ParseXmltv(doc);
  EXPECT_TRUE(p.mapValid);
  // The channel element's id "007" folds to "7", but the display name "007" stays as written. The
  // entity in "N&amp;24" is also kept as written, so display names are not entity-decoded.
  EXPECT_EQ(MapLines(p),
            (std::vector<std::string>{"7=7", "7=First", "7=007", "news=news", "news=Новости",
                                      "news=News 24", "news=N&amp;24"}));
  // The survivors are 10:00 and 11:00 on channel 7 (written "7" and "0007"), 12:00 on news, and
  // 14:00 on orphan.
  EXPECT_EQ(p.programmes, 4);
  // Of the two titles, "Second language" is kept, while the description used is the first one.
  // Title and description are joined by ". ". In the second line "&amp;amp;" ends as "&amp;" while
  // "&amp;lt;" ends as "<". Both numeric forms of the same code point give the same letter, and
  // the newline plus double space of the description collapse to "Line one line two end".
  EXPECT_EQ(
      ChannelLines(p, "7"),
      (std::vector<std::string>{
          "20240101100000 +0000 Second language. Plain text",
          "20240101110000 +0000 Tom &amp; Jerry <3 ТТ 'q' \"x\" 'y'. Line one line two end"}));
  EXPECT_EQ(ChannelLines(p, "news"),
            (std::vector<std::string>{"20240101120000 +0000 Evening  news"}));  // one pass
  // A programme whose channel has no channel element still gets its own converted line.
  EXPECT_EQ(ChannelLines(p, "orphan").size(), 1u);
  // Three channels: 7, news and orphan. The empty channel attribute creates none.
  ASSERT_EQ(p.channels.size(), 3u);
  EXPECT_EQ(p.channels[0].id, "7");  // in order of first programme
}

TEST(Xmltv, HelpersFollowTheDocumentedRules) {
  // Only all-digit ids lose leading zeros, and one digit always remains ("000" gives "0"). Mixed
  // ids and the empty id pass unchanged.
  EXPECT_EQ(NormaliseId("007"), "7");
  EXPECT_EQ(NormaliseId("000"), "0");
  EXPECT_EQ(NormaliseId("07a"), "07a");
  EXPECT_EQ(NormaliseId(""), "");
  EXPECT_EQ(FlattenLine("\r\n a\r\nb   c \n"), "a b  c");  // one pass of double spaces
  // The leading "&amp;" is resolved before the named entity it exposes, so "&amp;lt;" ends as "<".
  // Code point zero, the surrogate and the unterminated "&#12" stay literal. Valid code points
  // become UTF-8, with the emoji taking four bytes.
  std::string t = "&amp;lt;b&amp;gt; &#0; &#xD800; &#65;&#x42;&#x1F600; &#12";
  DecodeEntities(t);
  EXPECT_EQ(t, "<b> &#0; &#xD800; AB\xF0\x9F\x98\x80 &#12");
  // Double-quoted, single-quoted and unquoted values are all read. The name must match as a whole
  // word, so "xstart" is not "start". Tab and newline separate attributes, and the name compare
  // ignores case.
  EXPECT_EQ(AttributeValue(R"(programme start="1" channel='a b' stop=3)", "channel"), "a b");
  EXPECT_EQ(AttributeValue(R"(programme start="1" stop=3 x)", "stop"), "3");
  EXPECT_EQ(AttributeValue(R"(programme xstart="1")", "start"), "");
  EXPECT_EQ(AttributeValue("programme\n\tSTART=\"9\"", "start"), "9");
  // Bytes that are not UTF-8 before the attribute do not move it (found by fuzzing).
  EXPECT_EQ(AttributeValue("programme \xFF\xFE\xC0 start=\"5\"", "start"), "5");
  // A 2000-byte value comes back cut to 1024 bytes.
  EXPECT_EQ(AttributeValue("channel id=\"" + std::string(2000, 'x') + "\"", "id").size(), 1024u);
}

TEST(Xmltv, UnbalancedTagsAreLoggedAndConversionGoesOn) {
  // The second title never closes and a stray <foo> is left open.
  const XmltvParse p = ParseXmltv(
      "<tv><programme start=\"20240101100000 +0000\" channel=\"a\"><title>One</title>"
      "</programme><programme start=\"20240101110000 +0000\" channel=\"a\"><title>Two"
      "</programme><foo></tv>");
  // The unbalanced document clears mapValid, yet the programme parsed before the damage still
  // counts.
  EXPECT_FALSE(p.mapValid);
  EXPECT_GE(p.programmes, 1);
}

TEST(Xmltv, SingleByteDocumentsBecomeUtf8) {
  // The Latin-1 byte 0xE9 must come out as the two UTF-8 bytes of "é". The start without a zone
  // offset is copied through as written.
  const XmltvParse p = ParseXmltv(
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><tv><programme start=\"20011211180000\" "
      "channel=\"c\"><title>Caf\xE9</title></programme></tv>");
  EXPECT_EQ(ChannelLines(p, "c"), (std::vector<std::string>{"20011211180000 Café"}));
}

// A declaration that ends right after "encoding=" (a cut-off download) names no encoding and
// does not stop the reading.
TEST(Xmltv, DeclarationCutAfterTheEncodingNameIsReadAsUtf8) {
  // Each cut-off declaration yields no channels and returns normally. Iterating by value turns
  // each literal into a std::string.
  for (const std::string doc : {"<?xml encoding=", "<?xml encoding=\"", "<?xml encoding=?>"}) {
    EXPECT_TRUE(ParseXmltv(doc).channels.empty()) << doc;
  }
}

class ZoneGuard {
 public:
  // tzset is called so that the C library's local-time functions pick up the new TZ value.
  explicit ZoneGuard(const char* tz) : env_("TZ", tz) { tzset(); }
  ~ZoneGuard() { tzset(); }

 private:
  test::EnvGuard env_;
};

// From the document to the guide store: files, index, the log line, and the programmes found
// by display name with their local times; a second import writes other files.
TEST(Xmltv, ConvertedFilesAreFoundByEveryNameAndReadInLocalTime) {
  // In the POSIX TZ syntax "XST-2" means two hours east of UTC. So 20:30 +0300 is 17:30 UTC, which
  // reads as 19:30 local in the check below.
  ZoneGuard zone("XST-2");
  TempDir dir;
  const std::string folder = dir.File("TVGuide");
  const std::string index = folder + "/.index";
  const std::string doc =
      "<tv><channel id=\"ch1\"><display-name>First</display-name><display-name>Один"
      "</display-name><display-name>Uno</display-name></channel>"
      "<programme start=\"20240101203000 +0300\" channel=\"ch1\"><title>News</title></programme>"
      "<programme start=\"20240101213000 +0300\" channel=\"ch1\"><title>Film</title></programme>"
      "</tv>";
  // One channel gives one file. The index gets four lines: the id plus the three display names.
  const XmltvResult r = ConvertXmltvDocument(doc, "guide.xml", folder, index);
  EXPECT_EQ(r.programmes, 2);
  EXPECT_EQ(r.files, 1);
  EXPECT_EQ(r.indexLines, 4);
  EXPECT_TRUE(std::regex_match(
      r.logLine, std::regex(R"(converted xmltv file "guide\.xml" \(2 programmes\) into 1 files )"
                            R"(\(index count 4\) in [0-9.]+\+[0-9.]+ sec)")))
      << r.logLine;
  ASSERT_EQ(r.fileNames.size(), 1u);
  // The file name begins with 32 hex digits of an MD5.
  EXPECT_TRUE(base::IsMd5Hex(r.fileNames[0].substr(0, 32)));
  EXPECT_EQ(Lines(test::ReadFile(index)),
            (std::vector<std::string>{"ch1=" + r.fileNames[0], "First=" + r.fileNames[0],
                                      "Один=" + r.fileNames[0], "Uno=" + r.fileNames[0]}));

  // Lookups succeed by id and by every display name, whatever their case ("first", "UNO"). Entries
  // 1 and 2 of the loaded list hold the two programmes.
  GuideStore store(folder);
  store.LoadIndex();
  for (const char* name : {"ch1", "first", "Один", "UNO"}) {
    const GuidePtr list = store.Load(name);
    ASSERT_TRUE(list) << name;
    ASSERT_EQ(list->size(), 4u);
    EXPECT_EQ(base::FormatDateTime("yyyy-MM-dd HH:mm", (*list)[1].start), "2024-01-01 19:30");
    EXPECT_EQ((*list)[2].title, "Film");
  }

  // Converting the same document again gives a new file name, so the name does not follow from the
  // content alone.
  const XmltvResult second = ConvertXmltvDocument(doc, "guide.xml", folder, index);
  ASSERT_EQ(second.fileNames.size(), 1u);
  EXPECT_NE(second.fileNames[0], r.fileNames[0]);
  EXPECT_EQ(Lines(test::ReadFile(index)).size(), 8u);                // appended
  EXPECT_TRUE(platform::FileExists(folder + "/" + r.fileNames[0]));  // older files stay
}

// Buffers handed out in pieces (a small budget) give the same files as one piece.
TEST(Xmltv, FlushingInPiecesWritesTheSameBytes) {
  // 300 programmes spread over channels c0..c6 in turn, each with a distinct start string.
  std::string doc = "<tv>";
  for (int i = 0; i < 300; ++i) {
    doc += "<programme start=\"20240101" + std::to_string(100000 + i) + " +0000\" channel=\"c" +
           std::to_string(i % 7) + "\"><title>T" + std::to_string(i) + "</title></programme>";
  }
  doc += "</tv>";
  const XmltvParse whole = ParseXmltv(doc);
  std::map<std::string, std::string> pieces;
  int calls = 0;
  // With a 500-byte budget the converter hands out each channel's buffer several times. Joining
  // the pieces per id must give exactly the buffer of the single-piece parse.
  ParseXmltv(
      doc,
      [&](XmltvChannelOutput& ch) {
        pieces[ch.id] += ch.buffer;
        ++calls;
      },
      500);
  // Seven channels with more than seven calls means at least one channel was flushed more than
  // once.
  EXPECT_GT(calls, 7);
  ASSERT_EQ(whole.channels.size(), pieces.size());
  for (const auto& ch : whole.channels) EXPECT_EQ(pieces[ch.id], ch.buffer) << ch.id;
}

// ---- The independent reading: libxml2 SAX, counting what the converter should produce. ----

struct Reference {
  // Counts programmes that have a channel, a start and a non-empty title, the same rules the
  // converter keeps.
  int programmes = 0;
  std::set<std::string> programmeChannels;
  // One entry per channel element with a non-empty id. The count is 1 for the id line plus each
  // non-empty name that differs from the id.
  std::vector<std::pair<std::string, int>> channelLines;  // id, lines of that channel element
  // State while reading.
  std::string element;
  std::string text;
  // These flags record which element the reader is inside, and text collects characters only while
  // inName or inTitle is set.
  bool inChannel = false, inProgramme = false, inName = false, inTitle = false;
  std::string channelId, progChannel, progStart, lastTitle;
  int names = 0;
};

// Drops leading and trailing whitespace and turns every run of whitespace into one space. It is
// used only to test for emptiness and to compare a name with the id.
std::string Collapse(const std::string& s) {
  std::string out;
  bool space = false;
  for (const char c : s) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      space = true;
      continue;
    }
    if (space && !out.empty()) out.push_back(' ');
    space = false;
    out.push_back(c);
  }
  return out;
}

// Mirrors NormaliseId. Ids that are empty or not all digits come back unchanged, and otherwise
// zeros are skipped but the last digit is kept, so "000" gives "0" and "0070" gives "70".
std::string DigitsStripped(const std::string& id) {
  if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos) return id;
  size_t i = 0;
  while (i + 1 < id.size() && id[i] == '0') ++i;
  return id.substr(i);
}

// attrs alternates name and value and ends with a null name. libxml2 passes null when there are no
// attributes. A missing attribute gives an empty string.
std::string Attr(const xmlChar** attrs, const char* name) {
  for (int i = 0; attrs && attrs[i]; i += 2) {
    if (std::strcmp(reinterpret_cast<const char*>(attrs[i]), name) == 0) {
      return reinterpret_cast<const char*>(attrs[i + 1]);
    }
  }
  return {};
}

// Display names count only inside a channel and titles only inside a programme, so a stray title
// elsewhere adds nothing.
void OnStart(void* ctx, const xmlChar* nameX, const xmlChar** attrs) {
  auto& r = *static_cast<Reference*>(ctx);
  const std::string name = reinterpret_cast<const char*>(nameX);
  if (name == "channel") {
    r.inChannel = true;
    r.channelId = DigitsStripped(Attr(attrs, "id"));
    r.names = 0;
  } else if (name == "programme") {
    r.inProgramme = true;
    r.progChannel = DigitsStripped(Attr(attrs, "channel"));
    r.progStart = Attr(attrs, "start");
    // Cleared so that a programme without a title cannot borrow the previous programme's title.
    r.lastTitle.clear();
  } else if (name == "display-name" && r.inChannel) {
    r.inName = true;
    r.text.clear();
  } else if (name == "title" && r.inProgramme) {
    r.inTitle = true;
    r.text.clear();
  }
}

void OnEnd(void* ctx, const xmlChar* nameX) {
  auto& r = *static_cast<Reference*>(ctx);
  const std::string name = reinterpret_cast<const char*>(nameX);
  if (name == "display-name" && r.inName) {
    r.inName = false;
    const std::string n = Collapse(r.text);
    // A name equal to the normalised id adds no line. "007" under id "7" still counts, as in the
    // first test.
    if (!n.empty() && n != r.channelId) ++r.names;
  } else if (name == "title" && r.inTitle) {
    r.inTitle = false;
    const std::string t = Collapse(r.text);
    // The last non-empty title wins, matching the "Second language" result above.
    if (!t.empty()) r.lastTitle = t;
  } else if (name == "channel" && r.inChannel) {
    r.inChannel = false;
    // A channel element with an empty id contributes no lines.
    if (!r.channelId.empty()) r.channelLines.emplace_back(r.channelId, 1 + r.names);
  } else if (name == "programme" && r.inProgramme) {
    r.inProgramme = false;
    // Counted only with channel, start and a non-empty title present.
    if (!r.progChannel.empty() && !r.progStart.empty() && !r.lastTitle.empty()) {
      ++r.programmes;
      r.programmeChannels.insert(r.progChannel);
    }
  }
}

void OnText(void* ctx, const xmlChar* chars, int len) {
  auto& r = *static_cast<Reference*>(ctx);
  // libxml2 may deliver one text node in several calls, so the text is appended.
  if (r.inName || r.inTitle) r.text.append(reinterpret_cast<const char*>(chars), len);
}

// Swallows libxml2's messages for the files that are not well-formed.
void Quiet(void*, const char*, ...) {}

// Reads a file with libxml2; false when libxml2 finds it not well-formed.
bool ReferenceRead(const std::string& text, Reference& r) {
  xmlSAXHandler h;
  // Zeroing leaves every unset callback null. Since initialized stays zero, libxml2 uses the SAX1
  // startElement with name/value attribute pairs.
  std::memset(&h, 0, sizeof h);
  h.startElement = OnStart;
  h.endElement = OnEnd;
  h.characters = OnText;
  h.cdataBlock = OnText;
  h.error = Quiet;
  h.warning = Quiet;
  // xmlSAXUserParseMemory returns 0 only for a well-formed document.
  return xmlSAXUserParseMemory(&h, &r, text.data(), static_cast<int>(text.size())) == 0;
}

// Recursively collects every .xml file under each fixture root that exists.
std::vector<std::string> XmltvFiles() {
  std::vector<std::string> files;
  for (const std::string& root : test::FixtureRoots("xmltv")) {
    if (!platform::FolderExists(root)) continue;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
      if (e.is_regular_file() && e.path().extension() == ".xml") files.push_back(e.path());
    }
  }
  return files;
}

TEST(XmltvCorpus, EveryFileImportsAndCountsMatchAnIndependentReading) {
  const std::vector<std::string> files = XmltvFiles();
  ASSERT_GE(files.size(), 41u);  // tests/data alone holds 41
  int compared = 0, totalProgrammes = 0;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    TempDir dir;
    // Each file is converted into its own fresh temporary folder, so the counts of one file never
    // mix with another's.
    const XmltvResult r = ConvertXmltv(file, dir.File("g"), dir.File("g/.index"));
    ASSERT_TRUE(r.loaded);
    // What was written agrees with what was counted.
    int lines = 0;
    // Each programme is one line in its channel file, so the lines of all written files must add
    // up to the programme count.
    for (const std::string& name : r.fileNames) {
      lines += static_cast<int>(Lines(test::ReadFile(dir.File("g/" + name))).size());
    }
    EXPECT_EQ(lines, r.programmes);
    EXPECT_EQ(static_cast<int>(r.fileNames.size()), r.files);
    // The index is read back only when some were written.
    if (r.indexLines > 0) {
      EXPECT_EQ(static_cast<int>(Lines(test::ReadFile(dir.File("g/.index"))).size()), r.indexLines);
    }
    Reference ref;
    if (!ReferenceRead(test::ReadFile(file), ref)) continue;  // not well-formed: no crash only
    ++compared;
    EXPECT_EQ(r.programmes, ref.programmes);
    // One file per channel that has at least one programme.
    EXPECT_EQ(r.files, static_cast<int>(ref.programmeChannels.size()));
    int indexLines = 0;
    std::set<std::string> mapped;
    // Expected index size: every channel element whose id has programmes adds its id line plus its
    // names. Each programme channel without such an element adds only its id line. For example, A
    // with two names plus B without an element gives 3 + 1 = 4.
    for (const auto& [id, n] : ref.channelLines) {
      if (!ref.programmeChannels.count(id)) continue;
      indexLines += n;
      mapped.insert(id);
    }
    indexLines += static_cast<int>(ref.programmeChannels.size() - mapped.size());
    EXPECT_EQ(r.indexLines, indexLines);
    totalProgrammes += r.programmes;
  }
  EXPECT_GE(compared, 39);  // all but the empty and the broken file
  std::printf("xmltv corpus: %zu files, %d compared with libxml2, %d programmes\n", files.size(),
              compared, totalProgrammes);
}

}  // namespace
}  // namespace strimora::guide
