/*
 * Checks the web site's version file against the local version. CheckForUpdate fetches only https
 * addresses and keeps the trimmed first line when it holds only digits and dots. CompareVersions
 * then decides whether that line is ahead of `local`, and LocalVersion builds the five-field local
 * side.
 */
#include "net/update_check.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "base/text.h"
#include "net/http.h"

namespace strimora::net {
namespace {

// Fields compared at most; a seventh or later field never decides.
constexpr size_t kMaxFields = 6;

int64_t FieldValue(const std::string& field) {
  // A field with any other character, such as "2a" or "-1", or an empty one from "1..2", counts as
  // 0; a digit run too long for int64_t saturates in strtoll.
  if (field.empty() || !std::all_of(field.begin(), field.end(),
                                    [](unsigned char c) { return c >= '0' && c <= '9'; })) {
    return 0;
  }
  return std::strtoll(field.c_str(), nullptr, 10);
}

bool LooksLikeVersion(std::string_view text) {
  return !text.empty() && text.size() <= 64 &&
         std::all_of(text.begin(), text.end(),
                     [](unsigned char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

}  // namespace

int CompareVersions(std::string_view a, std::string_view b) {
  const std::vector<std::string> left = base::Split(a, '.');
  const std::vector<std::string> right = base::Split(b, '.');
  for (size_t i = 0; i < kMaxFields && i < left.size() && i < right.size(); ++i) {
    const int64_t x = FieldValue(left[i]);
    const int64_t y = FieldValue(right[i]);
    if (x > y) return 1;
    // Example: "1.2.9" against "1.10" gives 2 at the second field, since 2 < 10 as integers; "1.2"
    // against "1.2.5" gives 0 because the shorter side runs out first.
    if (x < y) return 2;
  }
  return 0;
}

std::string LocalVersion() {
  // The product version has four parts; a shorter project version is padded with zeros.
  std::string version = STRIMORA_VERSION;
  for (auto parts = base::Split(version, '.').size(); parts < 4; ++parts) version += ".0";
  return version + ".0";
}

UpdateCheckResult CheckForUpdate(const std::string& versionUrl, const std::string& local,
                                 const std::atomic<bool>* cancel) {
  UpdateCheckResult out;
  if (!base::StartsWithNoCase(versionUrl, "https://")) return out;
  HttpOptions options;
  options.userAgent = ExtendedUserAgent();
  options.maxBytes = kVersionFileSizeCap;
  options.cancel = cancel;
  HttpResult result;
  options.result = &result;
  const std::string text = HttpGet(versionUrl, "", -1, "", options);
  if (result.status < 200 || result.status >= 300 || result.tooLarge) return out;
  const std::string line = base::Trim(text.substr(0, text.find_first_of("\r\n")));
  if (!LooksLikeVersion(line)) return out;
  out.version = line;
  // Example: site line "1.3" against local "1.2.0.0.0" decides at the second field, so newer is
  // true; "1.2" against it compares equal.
  out.newer = CompareVersions(local, line) == 2;
  return out;
}

}  // namespace strimora::net
