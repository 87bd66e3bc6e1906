// XMLTV import: one XMLTV document becomes one guide text file per channel with programmes
// ("<start> <title>. <desc>" lines) and name-index lines that lead every channel identifier and
// display name to that file. No XML parser is used: one pass records where the tags of interest
// open and end, and texts are cut out of the document by position.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace strimora::guide {

// One channel's output while converting: its identifier and the lines not yet written.
struct XmltvChannelOutput {
  std::string id;
  std::string buffer;
  std::string fileName;  // set when the file name is known
  bool started = false;  // the file has been created
};

struct XmltvParse {
  bool mapValid = true;
  int programmes = 0;
  // "id=id" and "id=display name" lines of the channel elements, in document order.
  std::vector<std::pair<std::string, std::string>> channelMap;
  std::vector<XmltvChannelOutput> channels;  // in order of first programme
  double mapSeconds = 0;
};

// Where buffered programme lines go when the buffers grow past the budget (and at the end).
using XmltvFlush = std::function<void(XmltvChannelOutput&)>;

// Converts a document held in memory. With `flush` set, buffers are handed to it whenever
// together they exceed `budgetBytes`, so memory stays bounded for any document size.
XmltvParse ParseXmltv(std::string_view doc, const XmltvFlush& flush = nullptr,
                      size_t budgetBytes = 16u << 20);

// Helpers the converter applies, exposed for tests.
std::string NormaliseId(std::string_view id);
std::string FlattenLine(std::string_view text);
void DecodeEntities(std::string& text);
// Value of attribute `name` in the text of a tag (between "<" and ">"); empty when absent.
std::string_view AttributeValue(std::string_view tagText, std::string_view name);

struct XmltvResult {
  bool loaded = false;  // the source could be read
  bool mapValid = true;
  int programmes = 0;
  int files = 0;
  int indexLines = 0;
  double mapSeconds = 0, restSeconds = 0;
  std::vector<std::string> fileNames;  // the ".pdt" files written
  std::string logLine;
};

// Converts the file `source` into `folder` (created when missing) and appends the name-index
// lines to `indexPath`. Writes the "converted xmltv file …" log line.
XmltvResult ConvertXmltv(const std::string& source, const std::string& folder,
                         const std::string& indexPath);
// The same for a document already in memory; `sourceName` is the name the log line shows.
XmltvResult ConvertXmltvDocument(std::string_view doc, std::string_view sourceName,
                                 const std::string& folder, const std::string& indexPath);

}  // namespace strimora::guide
