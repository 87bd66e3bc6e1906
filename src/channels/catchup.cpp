/*
 * Works out from a channel's attributes which archive mode it offers, how many days back the
 * archive reaches and, for "default" and "append", its address template. CatchupModeOf maps one
 * value to a mode, and CatchupFromAttributes applies the fallbacks between the mode attributes,
 * the day counts and the template.
 */
#include "channels/catchup.h"

#include <algorithm>

#include "base/text.h"
#include "channels/attributes.h"

namespace strimora::channels {
namespace {

constexpr AttributeName kCatchup("catchup");
constexpr AttributeName kCatchUp("catch-up");
constexpr AttributeName kCatchupType("catchup-type");
constexpr AttributeName kCatchupDays("catchup-days");
constexpr AttributeName kCatchupSource("catchup-source");
constexpr AttributeName kTvgRec("tvg-rec");
constexpr AttributeName kTimeshift("timeshift");

// A day count, or nothing when the value is absent or not a number.
bool ReadDays(std::string_view value, int& days) {
  // Returns true for any number that parses, even one clamped to 0. For example, "400" gives 366
  // and "-3" gives 0, which later yields no archive.
  int64_t number = 0;
  if (value.empty() || !base::TryParseInt(value, number)) return false;
  days = static_cast<int>(std::clamp<int64_t>(number, 0, kMaxCatchupDays));
  return true;
}

}  // namespace

CatchupMode CatchupModeOf(std::string_view value) {
  using base::EqualsNoCase;
  if (EqualsNoCase(value, "default")) return CatchupMode::Default;
  if (EqualsNoCase(value, "append")) return CatchupMode::Append;
  if (EqualsNoCase(value, "shift")) return CatchupMode::Shift;
  if (EqualsNoCase(value, "flussonic") || EqualsNoCase(value, "flussonic-hls") ||
      EqualsNoCase(value, "flussonic-ts") || EqualsNoCase(value, "fs")) {
    return CatchupMode::Flussonic;
  }
  if (EqualsNoCase(value, "xc")) return CatchupMode::Xc;
  return CatchupMode::None;
}

CatchupInfo CatchupFromAttributes(const AttributeText& attributes) {
  CatchupInfo info;
  std::string_view modeText = attributes.View(kCatchup);
  if (modeText.empty()) modeText = attributes.View(kCatchUp);
  if (modeText.empty()) modeText = attributes.View(kCatchupType);
  info.mode = CatchupModeOf(modeText);

  int days = 0;
  bool daysGiven = ReadDays(attributes.View(kCatchupDays), days);
  bool recordDays = false;  // the count comes from "tvg-rec" or "timeshift"
  for (const AttributeName* name : {&kTvgRec, &kTimeshift}) {
    // Only the first of "tvg-rec" / "timeshift" that parses is used. If "tvg-rec" is not a number,
    // "timeshift" is read instead.
    if (!daysGiven) daysGiven = recordDays = ReadDays(attributes.View(*name), days);
  }

  // A "catchup-days" count alone does not set recordDays, so without a mode it announces nothing.
  if (info.mode == CatchupMode::None) {
    // A bare "tvg-rec" / "timeshift" count announces the plain time-shift archive; an unknown
    // mode announces nothing.
    if (!modeText.empty() || !recordDays || days <= 0) return {};
    info.mode = CatchupMode::Shift;
  }
  if (info.mode == CatchupMode::Default || info.mode == CatchupMode::Append) {
    info.source = base::Trim(attributes.View(kCatchupSource));
    if (info.source.empty()) {
      // "catchup-type" is read again here, so catchup="append" with catchup-type="xc" and no
      // source gives Xc.
      const CatchupMode typed = CatchupModeOf(attributes.View(kCatchupType));
      const bool other = typed != CatchupMode::None && typed != CatchupMode::Default &&
                         typed != CatchupMode::Append;
      info.mode = other ? typed : CatchupMode::Shift;
    }
  }
  // A mode with no day count keeps the default of 7 days.
  info.days = daysGiven ? days : kDefaultCatchupDays;
  if (info.days <= 0) return {};
  return info;
}

}  // namespace strimora::channels
