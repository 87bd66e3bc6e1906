/*
 * Builds the M3U text of the channel table and writes it to a path the caller supplies.
 * BuildExportText makes a header line, then for each entry 1 … lastIndex an #EXTINF line whose
 * guide name, shift and logo come from the entry's settings string, followed by the address line.
 * ExportPlaylist checks for channels first, asks for the path with a date-based proposed name, and
 * writes the text in one atomic replacement.
 */
#include "channels/playlist_export.h"

#include "base/text.h"
#include "platform/files.h"

namespace strimora::channels {
namespace {

// A value with a blank goes in double quotes; others are written bare.
std::string Quoted(const std::string& value) {
  // Only a blank triggers quotes: "Channel One" is written as "\"Channel One\"", "one" stays bare.
  if (value.find(' ') == std::string::npos) return value;
  return "\"" + value + "\"";
}

}  // namespace

std::string BuildExportText(const ChannelTable& table, std::string_view guideAddress,
                            std::string_view networkCache) {
  std::string header = "#EXTM3U";
  if (!guideAddress.empty()) header += " url-tvg=\"" + std::string(guideAddress) + "\"";
  if (networkCache != "Auto" && networkCache != "300") {
    header += " cache=" + std::string(networkCache);
  }
  // The trailing blank survives only when an attribute was added; a bare "#EXTM3U " has no "=", so
  // it is trimmed back to "#EXTM3U".
  header += ' ';
  if (header.find('=') == std::string::npos) header = base::Trim(header);

  std::string text = header;
  for (int i = 1; i <= table.lastIndex; ++i) {
    const TChannelRec& e = table[i];
    const std::string guideName = SettingsField(e.settings, kFieldGuideName);
    const std::string shift = SettingsField(e.settings, kFieldGuideShift);
    const std::string logo = SettingsField(e.settings, kFieldLogo);
    // Without attributes the line is "#EXTINF:-1 ,Name", which ReplaceAll turns into
    // "#EXTINF:-1,Name"; after an attribute the blank before the comma stays, as in "#EXTINF:-1
    // tvg-shift=2 ,Name".
    std::string line = "#EXTINF:-1";
    if (!guideName.empty()) line += " tvg-name=" + Quoted(guideName);
    if (!shift.empty() && shift != "0") line += " tvg-shift=" + shift;
    // A logo equal to the channel name is left out.
    if (!logo.empty() && logo != e.name) line += " tvg-logo=" + Quoted(logo);
    line += " ,";
    line += e.name;
    // The line break goes before each line, so the text never ends with one.
    text += "\r\n";
    text += base::ReplaceAll(line, ":-1 ,", ":-1,");
    text += "\r\n";
    text += e.mrl;
  }
  return text;
}

std::string ProposedExportFileName(base::DateTime today) {
  return base::FormatDateTime("yyyy-MM-dd", today) + ".m3u";
}

ExportOutcome ExportPlaylist(const ChannelTable& table, std::string_view guideAddress,
                             std::string_view networkCache, const AskExportPath& askPath) {
  if (table.Count() == 0) return ExportOutcome::NoChannels;
  // An unset callback counts as a cancelled dialog.
  const std::string path = askPath ? askPath(ProposedExportFileName(base::Now())) : std::string();
  if (path.empty()) return ExportOutcome::Cancelled;
  const std::string text = BuildExportText(table, guideAddress, networkCache);
  return platform::WriteFileAtomic(path, text) ? ExportOutcome::Written
                                               : ExportOutcome::WriteFailed;
}

}  // namespace strimora::channels
