/*
 * Decides how a recording started from the player is carried out and builds what each way needs:
 * the mux check, the in-player output chain, and the RecorderArgs that the "/bgrec" process
 * receives. The record button passes its mux and file as given, while menu and scheduler requests
 * go through SafeRecordingMux and RecordingFileName.
 */
#include "recording/player_recording.h"

#include "base/text.h"
#include "recording/recording_names.h"

namespace strimora::recording {

RecordingWay ChooseRecordingWay(const std::string& mux, const std::string& resolvedAddress) {
  if (base::LowerAscii(mux) == "dump" || base::WildcardMatch(resolvedAddress, "???://@*.*.*.*:*")) {
    return RecordingWay::Background;
  }
  return RecordingWay::Player;
}

std::string SafeRecordingMux(const std::string& mux) {
  // Trimmed first, so " TS " gives "ts"; "mp4", "mkv" or an empty mux all give "ts".
  const std::string lower = base::LowerAscii(base::Trim(mux));
  if (lower == "ts" || lower == "ps" || lower == "dump") return lower;
  return "ts";
}

std::string InPlayerSoutChain(const std::string& mux, const std::string& file) {
  // A path such as "C:\rec\a.ts" goes into the chain as "C:/rec/a.ts".
  return "#duplicate{dst=display,dst=std{access=file,mux=" + mux + ",dst=\"" +
         base::ReplaceAll(file, "\\", "/") + "\"}}";
}

std::string RecorderInterface(const std::string& multicastSetting) {
  return multicastSetting.find(':') != std::string::npos ? "0.0.0.0" : multicastSetting;
}

RecorderArgs ButtonRecorderArgs(const std::string& resolvedAddress, const std::string& mux,
                                const std::string& file, const std::string& multicastSetting) {
  RecorderArgs a;
  a.address = resolvedAddress;
  a.mux = mux;
  a.file = file;
  a.duration = "0";
  a.name = kButtonRecordingName;
  a.iface = RecorderInterface(multicastSetting);
  a.audio = "0";
  a.endAction = "-1";
  return a;
}

RecorderArgs BackgroundRecorderArgs(const BackgroundRequest& r, base::DateTime now) {
  RecorderArgs a;
  a.address = r.resolvedAddress;
  a.mux = SafeRecordingMux(r.mux);
  a.file =
      r.previewOnly ? "0" : RecordingFileName(r.folder, r.prefix, " - ", r.channelName, a.mux, now);
  // Negative minutes become "0", which means no time limit.
  a.duration = std::to_string(std::max(0, r.minutes));
  a.name = r.channelName;
  a.iface = RecorderInterface(r.multicastSetting);
  a.audio = r.audio.empty() ? "0" : r.audio;
  a.endAction = r.endAction;
  a.stream = r.stream;
  return a;
}

}  // namespace strimora::recording
