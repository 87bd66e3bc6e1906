// Recording started from the player: which way a recording takes (inside the player through
// a stream-output chain that duplicates the stream to the display and to the file, or in the
// background recorder), the chain itself, the mux the player may write safely, and the
// argument strings of the recordings the player starts in the background.
#pragma once

#include <string>

#include "base/datetime.h"
#include "recording/recorder_args.h"

namespace strimora::recording {

enum class RecordingWay { Player, Background };

// The background recorder for "dump" and for multicast addresses ("???://@*.*.*.*:*"),
// otherwise the player (whose own connection then carries the recording).
RecordingWay ChooseRecordingWay(const std::string& mux, const std::string& resolvedAddress);

// The mux of a recording, lower case. "ts", "ps" and "dump" stay; a container that is only
// readable once finished (mp4, mkv, avi, …) becomes "ts", so that a recording cut short by a
// failed stream, a full disk or a crash still plays up to its last packet.
std::string SafeRecordingMux(const std::string& mux);

// "#duplicate{dst=display,dst=std{access=file,mux=M,dst=\"F\"}}" with "\" in F turned into "/".
std::string InPlayerSoutChain(const std::string& mux, const std::string& file);

// The interface field for the recorder: the multicast setting, or "0.0.0.0" when that holds
// a proxy host:port.
std::string RecorderInterface(const std::string& multicastSetting);

// The record button's background recording: no duration, named kButtonRecordingName.
RecorderArgs ButtonRecorderArgs(const std::string& resolvedAddress, const std::string& mux,
                                const std::string& file, const std::string& multicastSetting);

// A background recording of any channel (channel menu, scheduler): the file name with the
// prefix and " - " before the channel name; file "0" when only a preview is wanted.
struct BackgroundRequest {
  std::string resolvedAddress;
  std::string channelName;
  std::string mux;
  std::string folder;
  int minutes = 0;
  bool previewOnly = false;
  std::string audio = "0";
  std::string endAction = "-1";
  std::string prefix;
  std::string multicastSetting = "Auto";
  channels::StreamOptions stream;  // the channel's request options
};
RecorderArgs BackgroundRecorderArgs(const BackgroundRequest& request, base::DateTime now);

}  // namespace strimora::recording
