// How a channel announces its archive in the list: the attributes "catchup" (or "catch-up"),
// "catchup-days", "catchup-source", and the day counts "tvg-rec" / "timeshift". The reader keeps
// what they say per channel in the channel table (ChannelTable::catchup); they take no part in
// the channel's settings string, key or definition hash.
//
// Reading rules:
// - The mode is the value of "catchup", else "catch-up", else "catchup-type" (case ignored):
//   "default", "append", "shift", "flussonic" (also "flussonic-hls", "flussonic-ts", "fs") or
//   "xc". Any other value announces no archive, whatever day count the channel has.
// - "default" and "append" need a template ("catchup-source"). Without one, a "catchup-type"
//   that names another mode is taken instead; otherwise the archive is asked for as "shift".
// - A channel without any of these mode attributes but with a positive "tvg-rec" or
//   "timeshift" has a "shift" archive.
// - Days: "catchup-days", else "tvg-rec", else "timeshift"; a channel with a mode and no day
//   count keeps kDefaultCatchupDays. A count of 0 (or less) means no archive at all.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace strimora::channels {

class AttributeText;

enum class CatchupMode : uint8_t { None, Default, Append, Shift, Flussonic, Xc };

inline constexpr int kDefaultCatchupDays = 7;
inline constexpr int kMaxCatchupDays = 366;

struct CatchupInfo {
  CatchupMode mode = CatchupMode::None;
  int days = 0;        // how far back the archive reaches, whole days
  std::string source;  // the address template of "default" and "append"

  bool Available() const { return mode != CatchupMode::None && days > 0; }
  bool operator==(const CatchupInfo&) const = default;
};

// The mode named by an attribute value; None for an empty or unknown one.
CatchupMode CatchupModeOf(std::string_view value);
// What a channel's attributes announce (see the rules above).
CatchupInfo CatchupFromAttributes(const AttributeText& attributes);

}  // namespace strimora::channels
