/*
 * Turns RecorderArgs into the "|"-separated string of the "/bgrec" command line and parses it
 * back. Any "|" inside a field is replaced so the fields after it cannot shift. The cookie is kept
 * out of that string: Build drops it and Environment hands it over as a variable instead. Build
 * and Environment run in the starting process; ParseRecorderArgs runs in the recorder with the
 * cookie read back from its environment.
 */
#include "recording/recorder_args.h"

#include "base/text.h"

namespace strimora::recording {
namespace {

std::string Field(const std::string& text, bool isAddress) {
  // An address keeps its "|" as the escape "%7C"; other fields just get "_".
  return base::ReplaceAll(text, "|", isAddress ? "%7C" : "_");
}

}  // namespace

bool RecorderArgs::Preview() const {
  // Digits only and not empty: "0" or "12" means preview, while "" or "0a" does not.
  return !file.empty() && file.find_first_not_of("0123456789") == std::string::npos;
}

int RecorderArgs::DurationMinutes() const {
  const int64_t minutes = base::ReadNumber(duration);
  // Zero and negative values both give 0, which means no limit.
  return minutes > 0 ? static_cast<int>(minutes) : 0;
}

std::string RecorderArgs::Build() const {
  // The leading "|" makes Split yield an empty field 0, so the address lands at index 1, as
  // ParseRecorderArgs expects.
  std::string out = "|";
  for (const auto& [value, isAddress] : {std::pair<const std::string&, bool>{address, true},
                                         {mux, false},
                                         {file, false},
                                         {duration, false},
                                         {name, false},
                                         {iface, false},
                                         {audio, false},
                                         {endAction, false}}) {
    out += Field(value, isAddress) + "|";
  }
  channels::StreamOptions published = stream;
  // The cookie is cleared only in this copy. When it was the only option, the check below leaves
  // field 9 out.
  published.Set(channels::kCookieOption, "");
  if (!published.Empty()) out += Field(channels::EncodeStreamOptions(published), false) + "|";
  return out;
}

std::vector<std::string> RecorderArgs::Environment() const {
  const std::string cookie = stream.Value(channels::kCookieOption);
  if (cookie.empty()) return {};
  return {std::string(kCookieVariable) + "=" + cookie};
}

std::optional<RecorderArgs> ParseRecorderArgs(const std::string& text, const std::string& cookie) {
  const std::vector<std::string> fields = base::Split(text, '|');
  // Fields missing at the end read as empty strings rather than failing.
  auto field = [&](size_t i) { return i < fields.size() ? fields[i] : std::string(); };
  RecorderArgs args;
  args.address = field(1);
  args.mux = base::LowerAscii(field(2));
  args.file = field(3);
  // A string with fewer than four parts, or with an empty address, mux or file, is rejected.
  if (args.address.empty() || args.mux.empty() || args.file.empty()) return std::nullopt;
  args.duration = field(4);
  args.name = field(5);
  args.iface = field(6);
  args.audio = field(7);
  args.endAction = field(8);
  args.stream = channels::DecodeStreamOptions(field(9));
  args.stream.Set(channels::kCookieOption, cookie);  // only the environment gives one
  return args;
}

}  // namespace strimora::recording
