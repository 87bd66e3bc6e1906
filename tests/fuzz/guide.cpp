// Fuzz target for the guide readers: the XMLTV converter, the guide text line reader and the
// JTV pair reader get the same arbitrary bytes. None may crash or read out of bounds, and what
// they produce keeps its invariants: one CRLF-ended line per converted programme with no line
// break inside, titles that are valid UTF-8 and at most 1000 characters.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "archive/gzip.h"
#include "base/text.h"
#include "guide/guide_text.h"
#include "guide/jtv.h"
#include "guide/xmltv.h"

namespace {

using namespace strimora::guide;

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

void CheckTitles(const std::vector<TProg>& progs) {
  for (const TProg& p : progs) {
    Check(strimora::base::IsValidUtf8(p.title));
    Check(strimora::base::Utf8Length(p.title) <= 1000);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const XmltvParse parse = ParseXmltv(input);
  int lines = 0;
  for (const XmltvChannelOutput& ch : parse.channels) {
    Check(!ch.id.empty());
    Check(ch.buffer.ends_with("\r\n"));
    size_t pos = 0;
    while (pos < ch.buffer.size()) {
      const size_t eol = ch.buffer.find("\r\n", pos);
      Check(eol != std::string::npos && eol > pos);
      const std::string_view line = std::string_view(ch.buffer).substr(pos, eol - pos);
      Check(line.find_first_of("\r\n") == std::string_view::npos);
      ++lines;
      pos = eol + 2;
    }
  }
  Check(lines == parse.programmes);
  for (const auto& [id, value] : parse.channelMap) Check(!id.empty() && !value.empty());

  const std::vector<TProg> text = ParseGuideText(input, 2024);
  CheckTitles(text);
  for (const TProg& p : text) Check(p.start > 0);

  const size_t half = size / 2;
  CheckTitles(ParseJtv(input.substr(0, half), input.substr(half)));

  std::string entities(input.substr(0, 4096));
  DecodeEntities(entities);
  (void)AttributeValue(input.substr(0, 2048), "start");
  (void)strimora::archive::GunzipBytes(input, 1 << 20);
  return 0;
}
