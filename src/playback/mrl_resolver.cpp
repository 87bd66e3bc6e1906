/*
 * Turns a channel address into the one handed to the player, applying each rewrite in a fixed
 * order; the order matters because a later step can act on an earlier step's output. ResolveMrl
 * applies the plugin answer, the video-service page lookup, the "acestream:" form, text decoding,
 * the LAN proxy and the capture device. RelayMrl can then put a local relay in front of HLS or
 * RTMP addresses and hand the started relay back to the caller. The other functions supply
 * per-play request options, the proxy option and the alternative engine's address form.
 */
#include "playback/mrl_resolver.h"

#include <random>

#include "base/text.h"
#include "channels/channel_table.h"
#include "channels/stream_options.h"
#include "net/http.h"
#include "net/relay.h"
#include "plugins/plugin_host.h"

namespace strimora::playback {

namespace {

constexpr const char* kAceStreamBase = "http://127.0.0.1:6878/ace/getstream?id=";
constexpr const char* kCaptureDevice = "v4l2://";
constexpr int kRelayPortBase = 40000;
constexpr int kRelayPortSpread = 1000;

// The text after `key` up to the next "&" (or the end); npos-safe.
std::string ValueAfter(const std::string& text, const std::string& key, size_t from = 0) {
  const size_t at = text.find(key, from);
  if (at == std::string::npos) return {};
  const size_t begin = at + key.size();
  const size_t end = text.find('&', begin);
  // For "a&v=xyz&b" and key "&v=", returns "xyz"; a missing key gives an empty string.
  return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

std::string ReplacePrefixNoCase(const std::string& text, const std::string& prefix,
                                const std::string& replacement) {
  if (!base::StartsWithNoCase(text, prefix)) return text;
  // Matching ignores case, but the replacement covers exactly the prefix's length.
  return replacement + text.substr(prefix.size());
}

int RandomRelayBase() {
  static thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  // The base port lies between 40000 and 41000 inclusive; a draw of 0.5 gives 40500.
  return kRelayPortBase + static_cast<int>(std::lround(unit(random) * kRelayPortSpread));
}

}  // namespace

bool IsVideoServicePage(const std::string& address, const std::vector<std::string>& hosts) {
  const std::string lower = base::LowerAscii(address);
  const size_t scheme = lower.find("://");
  if (scheme == std::string::npos || scheme == 0) return false;
  for (const std::string& host : hosts) {
    const std::string needle = "://" + base::LowerAscii(host) + "/watch?";
    if (lower.compare(scheme, needle.size(), needle) == 0) return true;
  }
  return false;
}

std::string VideoServiceStream(const std::string& pageAddress, int timeoutSeconds) {
  std::string page = pageAddress;
  if (const size_t q = page.find('?'); q != std::string::npos) page[q] = '&';
  const std::string id = ValueAfter(page, "&v=");
  // The request goes to the page's folder: everything up to its last "/" before the query.
  const size_t query = page.find('&');
  const size_t slash = page.rfind('/', query == std::string::npos ? std::string::npos : query);
  if (slash == std::string::npos) return {};
  const std::string request = page.substr(0, slash + 1) + "get_video_info?video_id=" + id +
                              "&el=embedded&ps=default&eurl=&hl=ru";
  const std::string answer = net::HttpRequest(request, 80, "GET", timeoutSeconds);
  // The stream map lists the formats; format 18 is the one every page offers.
  const std::string map = net::UrlDecode(ValueAfter(answer, "url_encoded_fmt_stream_map="));
  const size_t format = map.find("itag=18");
  if (format == std::string::npos) return {};
  // Looks for the first "url=" at or after the format 18 marker.
  const size_t url = map.find("url=", format);
  if (url == std::string::npos) return {};
  return net::UrlDecode(ValueAfter(map, "url=", url));
}

std::string ResolveMrl(const std::string& address, const ResolveContext& context) {
  std::string mrl = address;
  if (context.pluginCall) {
    const std::string answer = context.pluginCall(plugins::GetMrlMessage(mrl));
    // An empty plugin answer keeps the address, so no loaded plugins and no answer behave the
    // same.
    if (!answer.empty()) mrl = answer;
  }
  if (IsVideoServicePage(mrl, context.videoServiceHosts)) {
    mrl = VideoServiceStream(mrl, context.videoServiceTimeout);
  }
  // "enc://" addresses stay as they are: their unscrambling routine is not part of this
  // program, and the failure rule for them keeps the address.
  if (base::StartsWithNoCase(mrl, "acestream:")) {
    mrl = std::string(kAceStreamBase) + (mrl.size() > 12 ? mrl.substr(12) : "");
  }
  mrl = base::DecodeText(mrl);
  if (context.multicast.find(':') != std::string::npos) {
    const std::string proxy = "http://" + context.multicast + "/udp/";
    mrl = ReplacePrefixNoCase(mrl, "udp://@", proxy);
    mrl = ReplacePrefixNoCase(mrl, "rtp://@", proxy);
    // A setting typed with its scheme gives the scheme twice.
    while (mrl.find("http://http://") != std::string::npos) {
      mrl = base::ReplaceAll(mrl, "http://http://", "http://");
    }
  }
  if (base::FindNoCase(mrl, "dshow://") != std::string::npos) mrl = kCaptureDevice;
  return mrl;
}

std::string RelayMrl(const std::string& address, const RelayContext& context,
                     std::shared_ptr<net::StreamRelay>* started) {
  // Cleared first, so on every path that starts no relay the caller finds null.
  if (started) started->reset();
  if (!net::IsRelayAddress(address)) return address;
  // An "hls:" address gets the relay even with the setting off.
  if (!base::StartsWithNoCase(address, "hls:") && !context.relayOn) return address;
  std::shared_ptr<net::RelayLogWindow> log;
  if (context.logWindow && context.logWindow->Visible()) {
    log = context.logWindow;
    log->Add(" ... ");
  }
  auto relay = std::make_shared<net::StreamRelay>();
  relay->RequestHeaders = context.requestHeaders;
  const int base = context.basePort > 0 ? context.basePort : RandomRelayBase();
  // The result is the relay's listening port; a value of 0 or less means the relay did not start.
  const int port = net::StartRelay(relay, address, base, log);
  if (port > 0) {
    if (started) *started = relay;
    return "tcp://127.0.0.1:" + std::to_string(port);
  }
  // A failed start hides the log window that was just written to.
  if (log) log->SetVisible(false);
  return address;
}

channels::StreamOptions PlayStreamOptions(const channels::ChannelTable& table, int index,
                                          const std::string& mrl) {
  channels::StreamOptions options;
  // The stored options apply only when the entry still holds this exact address; entry 0, an
  // out-of-range index or a changed address falls back to the address's header suffix.
  if (index > 0 && index < table.Size() && table[index].mrl == mrl) {
    options = table.streamOptions[static_cast<size_t>(index)];
  } else {
    channels::ReadHeaderSuffix(mrl, options);
  }
  return options;
}

std::string HttpProxyOption(const std::string& address) {
  const std::string lower = base::LowerAscii(address);
  if (!lower.starts_with("http://") && !lower.starts_with("https://")) return "";
  return net::ProxyForUrl(address);
}

std::string ElecardMrl(const std::string& address, const std::string& multicastSetting) {
  if (!base::WildcardMatch(address, "???://@*.*.*.*:*")) return address;
  const std::string scheme = address.substr(0, 3);
  std::string out = "elecard://" + address.substr(7);
  if (!multicastSetting.empty() && !base::EqualsNoCase(multicastSetting, "Auto") &&
      multicastSetting.find(':') == std::string::npos) {
    out += ":i=" + multicastSetting;
  }
  return out + "/" + scheme;
}

}  // namespace strimora::playback
