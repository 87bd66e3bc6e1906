// The background recorder's argument string: "|" + fields 1..8, each followed by "|":
// address, mux, file, duration in minutes, name, multicast interface, audio, end action.
// A file field of digits only ("0") selects preview: the stream is shown, nothing is written.
#pragma once

#include <optional>
#include <string>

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

  bool Preview() const;
  int DurationMinutes() const;
  // The string handed to the "/bgrec" process. A "|" inside a field would move the fields
  // after it, so it is written as "%7C" in addresses and as "_" in other fields.
  std::string Build() const;
};

// Nothing when field 1, 2 or 3 is missing or empty.
std::optional<RecorderArgs> ParseRecorderArgs(const std::string& text);

}  // namespace strimora::recording
