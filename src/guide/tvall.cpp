/*
 * Splits a TV.ALL text into per-channel text. SplitTvAll routes each line to the buffer of the
 * channel named by the latest day header. ConvertTvAll then writes each buffer to a file named
 * from an MD5 of the channel name and a per-call stamp, and appends "name=file" lines to the name
 * index.
 */
#include "guide/tvall.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <unordered_map>

#include "app/log.h"
#include "base/datetime.h"
#include "base/md5.h"
#include "base/text.h"
#include "guide/guide_text.h"
#include "platform/files.h"

namespace strimora::guide {

bool IsTvAll(std::string_view head) {
  // Only the first 5120 bytes are looked at, and case is ignored.
  return base::StartsWithNoCase(head.substr(0, 5120), "TV.ALL");
}

std::vector<TvAllChannel> SplitTvAll(std::string_view text) {
  std::vector<TvAllChannel> channels;
  std::unordered_map<std::string, size_t> byName;
  TvAllChannel* current = nullptr;
  size_t pos = 0;
  std::string_view line;
  while (base::NextLine(text, pos, line)) {
    const std::string decoded = base::DecodeText(line);
    std::string name;
    DayHeader header;
    if (ReadCommaDayHeader(decoded, header)) name = base::Trim(decoded.substr(header.restPos));
    // When both header forms match a line, the point form is read second and its name wins.
    if (ReadPointDayHeader(decoded, header)) name = base::Trim(decoded.substr(header.restPos));
    if (!name.empty()) {
      // A repeated name reuses the channel's buffer, so days of one channel scattered through the
      // file end up in one file.
      auto it = byName.find(name);
      if (it == byName.end()) {
        it = byName.emplace(name, channels.size()).first;
        channels.push_back({name, {}});
        channels.back().buffer.reserve(10240);
      }
      current = &channels[it->second];
    }
    // Lines before the first header have no channel and are dropped.
    if (!current) continue;
    std::string& buf = current->buffer;
    // A continuation removes the CRLF added after the line before and joins with one space and its
    // trimmed text; the size check keeps it from cutting into a nearly empty buffer.
    if (line.starts_with("      ") && buf.size() > 2) {
      buf.resize(buf.size() - 2);  // back over the CRLF of the line before
      buf += " " + base::Trim(line);
    } else {
      buf.append(line);
    }
    buf += "\r\n";
  }
  return channels;
}

TvAllResult ConvertTvAll(const std::string& source, const std::string& folder,
                         const std::string& indexPath) {
  TvAllResult result;
  const auto text = platform::ReadWholeFile(source);
  if (!text) return result;
  result.loaded = true;
  const auto t0 = std::chrono::steady_clock::now();
  const std::vector<TvAllChannel> channels = SplitTvAll(*text);
  platform::CreateFolders(folder);
  static std::atomic<unsigned> counter{0};
  // The date-time value, process id and call count make the file names differ between imports, so
  // converting the same names again writes new files.
  const std::string stamp = base::FormatFixed(base::Now(), 8) + "." + std::to_string(::getpid()) +
                            "." + std::to_string(counter++);
  std::string index;
  for (const TvAllChannel& ch : channels) {
    const std::string file = base::Md5Hex(ch.name + stamp) + ".pdt";
    // A channel whose file cannot be written is left out of both the file list and the index.
    if (!platform::WriteFileAtomic(platform::JoinPath(folder, file), ch.buffer)) continue;
    result.fileNames.push_back(file);
    index += ch.name + "=" + file + "\r\n";
  }
  if (!index.empty()) platform::AppendToFile(indexPath, index);
  result.files = static_cast<int>(result.fileNames.size());
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  result.logLine = "converted tv.all file \"" + platform::FileNameOf(source) + "\" into " +
                   std::to_string(result.files) + " files in " + base::FormatFixed(seconds, 2) +
                   " sec";
  app::WriteLog(result.logLine);
  return result;
}

}  // namespace strimora::guide
