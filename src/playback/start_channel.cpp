/*
 * Picks what plays at start-up from the channel table, the first argument, the stored last channel
 * and "/ch N". A channel named by the argument wins. Otherwise an argument that looks playable
 * goes to entry 0. Otherwise the stored or "/ch" channel plays, if there is one.
 */
#include "playback/start_channel.h"

#include <algorithm>

#include "channels/channel_table.h"

namespace strimora::playback {

namespace {

// A channel (index ≥ 1) whose address, or the MD5 of it, is `value`; -1 when none.
int ChannelByMrlOrMd5(const channels::ChannelTable& table, const std::string& value) {
  if (value.empty()) return -1;
  const int index = channels::FindByMrl(table, value, true);
  return index >= 1 ? index : -1;
}

}  // namespace

StartDecision DecideStartChannel(const channels::ChannelTable& table, const StartRequest& request,
                                 const std::function<bool(const std::string&)>& fileExists) {
  const std::string& arg = request.firstArgument;
  const int named = ChannelByMrlOrMd5(table, arg);
  int start = named >= 1 ? named : ChannelByMrlOrMd5(table, request.storedMrl);
  if (request.chGiven && table.Count() > 0) {
    // "/ch" replaces a stored channel but not a named one, which returns just below. It applies
    // only when the table has channels: with 40 channels "/ch 99" gives 40 and "/ch 0" gives 1.
    start = std::clamp(request.chNumber, 1, table.Count());
  }

  StartDecision decision;
  if (named >= 1) {
    decision.kind = StartKind::Channel;
    decision.index = named;
    return decision;
  }
  const size_t scheme = arg.find("://");
  const bool looksPlayable = !arg.empty() && ((fileExists && fileExists(arg)) ||
                                              (scheme != std::string::npos && scheme >= 2));
  if (!looksPlayable) {
    if (start >= 1) {
      decision.kind = StartKind::Channel;
      decision.index = start;
    }
    return decision;
  }
  decision.kind = StartKind::EntryZero;
  decision.mrl = arg;
  return decision;
}

}  // namespace strimora::playback
