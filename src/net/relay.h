// The HLS and RTMP relay: for a stream that plays better when the program fetches it itself,
// a relay listens on a port of 127.0.0.1, fetches the HLS playlist again and again (or reads
// the RTMP stream through librtmp) and writes the raw stream bytes to the one client that
// connects, so the player engine plays "tcp://127.0.0.1:" + port.
//
// Threads: an HLS relay runs a getter, a sender and a cleanup thread; an RTMP relay one thread.
// A relay ends by itself (source ended, client gone, nothing new, no client within
// ClientWaitMs); StopRelay() ends one relay whose playback was given up, and StopAllRelays() at
// shut-down tells the running ones to stop, wakes their threads and waits for them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace strimora::net {

inline constexpr size_t ChunkSize = 65'536;
inline constexpr size_t StoreInitialCapacity = 300;
inline constexpr size_t StoreHighWater = 384;
inline constexpr size_t PurgeThreshold = 100;
inline constexpr size_t SendPiece = 1'024;
inline constexpr double TargetDurationFactor = 0.85;
inline constexpr int GiveUpBudget = 40;
inline constexpr int RtmpBufferMs = 3'600'000;
// A relay whose client has not connected within this time stops itself.
inline constexpr int ClientWaitMs = 10'000;
// Redirects and variant or embedded playlists followed before the getter gives up.
inline constexpr int MaxPlaylistHops = 8;

// The on-screen relay log. The user interface creates one, keeps it visible or not, and shows
// the text it hands over (newest line on top, at most 1,022 characters).
class RelayLogWindow {
 public:
  using TextCallback = std::function<void(const std::string& text)>;
  using LineCallback = std::function<void(const std::string& line)>;
  explicit RelayLogWindow(TextCallback onText = {}, LineCallback onLine = {});
  void SetVisible(bool visible) { visible_ = visible; }
  bool Visible() const { return visible_; }
  // Puts `line` on top of the current text and hands the result to the callbacks.
  void Add(const std::string& line);
  std::string Text() const;

 private:
  std::atomic<bool> visible_{true};
  mutable std::mutex mutex_;
  std::string text_;
  TextCallback onText_;
  LineCallback onLine_;
};

// One relayed playback. Created by the caller and given to StartRelay; the caller may keep the
// pointer to watch it, but the relay's threads own what happens to it.
struct StreamRelay {
  std::string SourceUrl;  // without a leading "hls:"
  std::string RelayId;    // marks the relay's log lines
  // Request headers the channel's stream needs ("User-Agent: …", CR-LF separated), sent with
  // every request of the relay: redirect probes, playlists, variants and segments. Set before
  // StartRelay; the threads only read it.
  std::string RequestHeaders;
  std::shared_ptr<RelayLogWindow> LogWindow;

  // The store: chunks of up to ChunkSize bytes; the first SentIndex slots were taken by the
  // sender and are empty. storeMutex plays the part of the busy flag.
  std::mutex storeMutex;
  std::condition_variable storeChanged;  // a chunk was added or the getter ended
  std::deque<std::string> Store;
  size_t SentIndex = 0;

  std::atomic<bool> GetterDone{false};
  std::atomic<bool> SenderDone{false};
  std::atomic<int64_t> BytesSent{0};
  std::atomic<bool> Finished{false};  // every thread of the relay has ended
  std::atomic<bool> stop{false};      // StopRelay or shut-down asks the relay to end
  std::atomic<int> port{0};

  // The sockets belong to the relay's threads, which alone close them. Another thread may only
  // shut them down (to wake a blocked accept or send), and only under socketMutex while the
  // number is set: a closed number may already name another descriptor of the process.
  std::mutex socketMutex;
  int listenFd = -1;  // guarded by socketMutex
  int clientFd = -1;  // guarded by socketMutex

  // Peak of chunks waiting in the store, and the getter's back-pressure pauses ("STOR wait")
  // so far (for tests and figures).
  std::atomic<size_t> peakWaiting{0};
  std::atomic<int> storeWaits{0};
  // Multiplies the getter's waits (poll interval, "STOR wait"); 1 in the program, tests
  // shorten the getter's clock with it. The sender's idle limits always run in real time.
  double timeScale = 1.0;
  // How long the relay waits for its client (tests shorten it).
  int clientWaitMs = ClientWaitMs;

  size_t WaitingChunks();
};

// "hls:" addresses, "rtmp*:*" addresses, and http(s) addresses that contain ".m3u8".
bool IsRelayAddress(const std::string& address);

// The address librtmp gets for an RTMP stream with `requestHeaders`: RTMP has no request
// headers, but its connect command names the page the stream is played from, so a "Referer"
// becomes a " pageUrl=" option (blanks and backslashes escaped as librtmp reads them) unless
// the address has one. A user agent and a cookie have no RTMP counterpart and are not sent.
std::string RtmpSessionAddress(const std::string& url, const std::string& requestHeaders);

// Binds 127.0.0.1 at basePort … basePort + 100, listens and starts the relay's threads.
// Returns the port, or 0 when no port was free, listening failed or librtmp is missing.
int StartRelay(const std::shared_ptr<StreamRelay>& relay, const std::string& address, int basePort,
               std::shared_ptr<RelayLogWindow> logWindow = nullptr);

// Tells one relay to stop (the one listening on `port`, or the given one), wakes its threads
// and waits at most `timeoutMs` for them to end. Returns true when the relay has ended (it is
// then forgotten); false when no such relay runs or it is still ending (its threads are joined
// by a later StartRelay, StopRelay or StopAllRelays). Any thread may call it.
bool StopRelay(int port, int timeoutMs = 2000);
bool StopRelay(const std::shared_ptr<StreamRelay>& relay, int timeoutMs = 2000);

// Shut-down: tells every running relay to stop, wakes its threads and waits for them (at most
// `timeoutMs`). Returns the number of relays that were still running.
size_t StopAllRelays(int timeoutMs = 5000);
// Relays whose threads have not all ended.
size_t RunningRelayCount();

// --- The playlist rules, shared by the getter and its tests --------------------------------

// One scan of a playlist's lines (step 3 of a poll cycle).
struct PlaylistScan {
  std::vector<std::string> segments;  // every URI, resolved against the playlist address
  std::string preferredVariant;       // the variant with the highest bandwidth (later of equals)
  int64_t mediaSequence = -1;
  int uriCount = 0;
  bool sawHeader = false;
};
// `isVod`, `isVariantList` and `pollSeconds` carry over between cycles and are updated.
PlaylistScan ScanPlaylist(const std::vector<std::string>& lines, const std::string& url,
                          bool& isVod, bool& isVariantList, int& pollSeconds);
// Splits a fetched playlist into lines (LF, CR LF).
std::vector<std::string> PlaylistLines(const std::string& text);
// The playlist address embedded in a web page or JSON answer, or "".
std::string FindEmbeddedPlaylist(const std::string& document);
// target duration × 0.85, rounded to the nearest integer with halves to even.
int PollSecondsFor(double targetDuration);
// Empty cycles allowed before a live stream counts as over: 40 ÷ poll interval, rounded.
int GiveUpCycles(int pollSeconds);
// The new segments of a live playlist (step 6): returns how many of the last ones to keep, or
// -1 for all, and updates lastSequenceEnd.
int64_t NewSegmentCount(size_t segmentCount, int64_t mediaSequence, int64_t& lastSequenceEnd);

}  // namespace strimora::net
