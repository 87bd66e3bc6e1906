// The background recorder's argument string: "|" + fields 1..8, each followed by "|":
// address, mux, file, duration in minutes, name, multicast interface, audio, end action;
// then, for a stream that needs request options (user agent, referrer, …), field 9 with them.
// A file field of digits only ("0") selects preview: the stream is shown, nothing is written.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "channels/stream_options.h"

namespace strimora::recording {

// The name of the recording that the record button starts in the background.
inline constexpr const char* kButtonRecordingName = "fbgrec";

struct RecorderArgs {
  std::string address;
  std::string mux;             // lower case; "dump" is a raw copy of the input
  std::string file;            // output path, or digits for preview
  std::string duration = "0";  // whole minutes; "0": until stopped
  std::string name;
  std::string iface = "Auto";
  std::string audio = "0";
  std::string endAction = "-1";  // "4": shut the computer down after an ending by itself
  // The stream's request options. Field 9 carries them (channels::EncodeStreamOptions, which
  // holds no "|") except a cookie: every user of the computer can read a command line, so a
  // cookie travels in the recorder's environment (kCookieVariable) instead.
  channels::StreamOptions stream;

  bool Preview() const;
  int DurationMinutes() const;
  // The string handed to the "/bgrec" process. A "|" inside a field would move the fields
  // after it, so it is written as "%7C" in addresses and as "_" in other fields. Field 9 is
  // written only when there are options other than a cookie.
  std::string Build() const;
  // The environment entries of the process ("NAME=value"): the cookie, when there is one.
  std::vector<std::string> Environment() const;
};

// The environment variable that hands a stream's cookie to the recorder.
inline constexpr const char* kCookieVariable = "StrimoraStreamCookie";

// Nothing when field 1, 2 or 3 is missing or empty. `cookie`, when not empty, is the stream's
// cookie from the environment.
std::optional<RecorderArgs> ParseRecorderArgs(const std::string& text,
                                              const std::string& cookie = {});

}  // namespace strimora::recording
