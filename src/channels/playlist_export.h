// Export of the channel list as an M3U file that carries the user's guide assignments: for
// every channel its guide name, guide shift and logo, plus the list-wide guide address and
// network cache. The reader turns the file back into the same assignments.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/datetime.h"
#include "channels/channel_table.h"

namespace strimora::channels {

// The file's text (UTF-8, lines separated by CR LF, no line end after the last line):
// "#EXTM3U" with url-tvg="…" when `guideAddress` is not empty and cache=… when
// `networkCache` is neither "Auto" nor "300", then two lines per channel 1 … last.
std::string BuildExportText(const ChannelTable& table, std::string_view guideAddress,
                            std::string_view networkCache);

// The file name the save dialog proposes: "yyyy-MM-dd.m3u" of `today`.
std::string ProposedExportFileName(base::DateTime today);

// Asks for the file to write (the user interface shows the save dialog: filter "*.m3u",
// default extension "m3u", owned by the main window) with the proposed name; an empty answer
// means cancelled.
using AskExportPath = std::function<std::string(const std::string& proposedName)>;

enum class ExportOutcome { NoChannels, Cancelled, Written, WriteFailed };

// Does nothing when the list has no channel; otherwise asks for the path and writes the
// text there, replacing any file of that name.
ExportOutcome ExportPlaylist(const ChannelTable& table, std::string_view guideAddress,
                             std::string_view networkCache, const AskExportPath& askPath);

}  // namespace strimora::channels
