// Automatic guide matching: for each channel the guide name that resembles its name most, by a
// character n-gram similarity, and the guide shift the guide source implies. The matching itself
// is a pure function of the names, run on a worker; the caller applies each result to the
// channel's settings on its own thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace strimora::guide {

// Removes every "_", "-", " ", "Канал" and "канал" (in this order).
std::string NormaliseChannelName(std::string_view text);

// A UTF-8 text as single-byte Windows-1251 characters folded to lower case (characters the code
// page lacks become "?"): the form the n-gram comparison works on.
std::string FoldForGrams(std::string_view utf8);

// (grams tried, grams found) of `a` in `b` for gram length n, both 16-bit and wrapping.
std::pair<uint16_t, uint16_t> CountSharedGrams(std::string_view a, std::string_view b, int n);

// Integer percentage 0..100 over n = 1 … limit in both directions, halves rounded to even.
int NameSimilarity(int limit, std::string_view a, std::string_view b);
// The same on texts already passed through FoldForGrams (what the matching calls).
int FoldedSimilarity(int limit, std::string_view a, std::string_view b);

// The UTC offset in whole hours of a zone now: empty → the local zone; a Windows zone name of
// the table ("Russian Standard Time" → Europe/Moscow) or a tz database name. Unknown → 0.
int UtcOffsetHours(std::string_view zone);

// Which guide source the guide address is: the JTV preset (Moscow times), the XMLTV preset
// (UTC times) or another address.
enum class GuideSourcePreset { Jtv, Xmltv, Other };

struct GuideMatch {
  std::string guideName;  // what the guide-name field gets (empty: the channel's own name)
  int score = 0;          // of the chosen entry (101 for an exact hit); 0 when none reached 21
  bool shiftSet = false;  // the source decides the shift
  int shift = 0;
};

inline constexpr int kMatchThreshold = 21;
inline constexpr int kExactHit = 101;

// One channel against the guide names.
GuideMatch MatchChannel(const std::string& channelName, const std::vector<std::string>& guideNames,
                        GuideSourcePreset preset);
// Every channel; `cancel` (when given) stops early, returning what was computed.
std::vector<GuideMatch> MatchChannels(const std::vector<std::string>& channelNames,
                                      const std::vector<std::string>& guideNames,
                                      GuideSourcePreset preset,
                                      const std::atomic<bool>* cancel = nullptr);

}  // namespace strimora::guide
