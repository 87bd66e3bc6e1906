// The channel played at start-up: the stored last channel, the first argument or "/ch N".
//
// How the user interface uses it (user-interface thread, after the first channel-list load):
//   StartRequest request{firstArgument, chGiven, chNumber, ReadPrefixedStr("mrl", "?")};
//   WritePrefixedStr("mrl", "?");   // a crash does not replay the same channel
//   const StartDecision d = DecideStartChannel(channels::Channels(), request, FileExists);
//   if (d.kind == StartKind::Channel) switcher.SwitchToChannel(d.index, Sender::ChannelList);
//   if (d.kind == StartKind::EntryZero) switcher.SwitchToChannel(0, Sender::MainWindow, d.mrl);
#pragma once

#include <functional>
#include <string>

namespace strimora::channels {
struct ChannelTable;
}

namespace strimora::playback {

struct StartRequest {
  std::string firstArgument;  // the first command-line argument ("" when none)
  bool chGiven = false;       // "/ch" with a number was given
  int chNumber = 0;
  std::string storedMrl = "?";  // the prefixed "mrl" setting: MD5 of the last channel's address
};

enum class StartKind {
  None,       // nothing to play
  Channel,    // switch to `index`
  EntryZero,  // play `mrl` as entry 0 ("Файл или поток")
};

struct StartDecision {
  StartKind kind = StartKind::None;
  int index = 0;
  std::string mrl;
};

// The start channel: the stored value, replaced by a first argument that is a channel's
// address or its MD5, overridden by "/ch N" (clamped to 1 … last channel). Then: a first
// argument that named a channel plays it; otherwise, when the first argument is neither an
// existing file (`fileExists`) nor a text with "://" at its third character or later, the
// start channel plays (nothing when it matches no channel); otherwise the first argument
// plays as entry 0.
StartDecision DecideStartChannel(const channels::ChannelTable& table, const StartRequest& request,
                                 const std::function<bool(const std::string&)>& fileExists);

}  // namespace strimora::playback
