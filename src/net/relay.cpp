// The relay's threads: the HLS getter that polls the playlist and fills the store, the sender
// that streams the store to the one client, the cleanup thread, and the RTMP thread.
#include "net/relay.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cfenv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <list>
#include <thread>
#include <utility>

#include "app/log.h"
#include "app/profile.h"
#include "base/md5.h"
#include "base/text.h"
#include "net/http.h"
#include "platform/process.h"

namespace strimora::net {

namespace {

using Clock = std::chrono::steady_clock;

// ---- registry of running relays -------------------------------------------------------------

struct RelayRecord {
  std::shared_ptr<StreamRelay> relay;
  std::vector<std::thread> threads;
};

std::mutex gRegistryMutex;
std::list<RelayRecord> gRegistry;

// At process exit no relay thread may be left joinable: relays still running are told to stop.
struct RegistryGuard {
  ~RegistryGuard() { StopAllRelays(1000); }
} gRegistryGuard;

// Joins the threads of relays that have ended (called when a new relay starts).
void ReapFinished() {
  std::list<RelayRecord> done;
  {
    std::lock_guard lock(gRegistryMutex);
    for (auto it = gRegistry.begin(); it != gRegistry.end();) {
      if (it->relay->Finished) {
        done.splice(done.end(), gRegistry, it++);
      } else {
        ++it;
      }
    }
  }
  for (auto& r : done)
    for (auto& t : r.threads) t.join();
}

// ---- helpers ----------------------------------------------------------------------------------

// Wakes every thread waiting on the store: a chunk came, the getter or the sender ended, or
// the relay is told to stop. Taking the lock first means no waiter can miss the change
// between testing its condition and starting to wait.
void NotifyStore(StreamRelay& relay) {
  { std::lock_guard lock(relay.storeMutex); }
  relay.storeChanged.notify_all();
}

// The getter's pauses: `ms` on the getter's clock, ended early when the relay is told to stop
// or its sender has ended.
void PauseGetter(StreamRelay& relay, double ms) {
  const auto wait =
      std::chrono::microseconds(static_cast<int64_t>(std::max(0.0, ms * relay.timeScale * 1000.0)));
  std::unique_lock lock(relay.storeMutex);
  relay.storeChanged.wait_for(lock, wait,
                              [&] { return relay.stop.load() || relay.SenderDone.load(); });
}

std::string Megabytes(double bytes) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", bytes / 1048576.0);
  return buf;
}

void RelayLog(StreamRelay& relay, const std::string& message) {
  const auto window = relay.LogWindow;
  if (!window || !window->Visible()) return;
  const size_t waiting = relay.WaitingChunks();
  std::string line = "#" + relay.RelayId + ": " + message + " " +
                     Megabytes(static_cast<double>(waiting) * ChunkSize) + "m" + " " +
                     Megabytes(static_cast<double>(relay.BytesSent.load())) + "m";
  while (line.find("  ") != std::string::npos) line = base::ReplaceAll(line, "  ", " ");
  window->Add(line);
}

bool IsLocalSource(const std::string& url) {
  return (!url.empty() && url[0] == '/') || base::StartsWithNoCase(url, "file://");
}

std::string LocalPathOf(const std::string& url) {
  if (base::StartsWithNoCase(url, "file://")) return UrlDecode(url.substr(7));
  return url;
}

std::string HostForLog(const std::string& url) {
  return IsLocalSource(url) ? LocalPathOf(url) : HostOfUrl(url);
}

// Appends a finished chunk to the store.
void StoreAppend(StreamRelay& relay, std::string&& chunk) {
  {
    std::lock_guard lock(relay.storeMutex);
    relay.Store.push_back(std::move(chunk));
    const size_t waiting = relay.Store.size() - relay.SentIndex;
    if (waiting > relay.peakWaiting) relay.peakWaiting = waiting;
  }
  relay.storeChanged.notify_all();
}

// Removes the taken slots from the front of the store.
void Purge(StreamRelay& relay) {
  size_t taken = 0;
  {
    std::lock_guard lock(relay.storeMutex);
    taken = relay.SentIndex;
  }
  if (taken == 0) return;
  RelayLog(relay, "STOR purge (" + std::to_string(taken) + ")");
  std::lock_guard lock(relay.storeMutex);
  while (relay.SentIndex > 0 && !relay.Store.empty() && relay.Store.front().empty()) {
    relay.Store.pop_front();
    --relay.SentIndex;
  }
}

// Reads a local file into chunks as HttpGetChunks does for addresses.
void ReadLocalChunks(StreamRelay& relay, const std::string& url) {
  const int fd = ::open(LocalPathOf(url).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  std::string chunk;
  chunk.reserve(ChunkSize);
  char buf[ChunkSize];
  for (;;) {
    const ssize_t n = ::read(fd, buf, ChunkSize - chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;  // a failed read drops the partly filled chunk
    if (n == 0) {
      if (!chunk.empty()) StoreAppend(relay, std::move(chunk));
      break;
    }
    chunk.append(buf, static_cast<size_t>(n));
    if (chunk.size() == ChunkSize) {
      StoreAppend(relay, std::move(chunk));
      chunk = std::string();
      chunk.reserve(ChunkSize);
    }
  }
  ::close(fd);
}

std::string ReadLocalText(const std::string& url) {
  std::string text;
  const int fd = ::open(LocalPathOf(url).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

// The Location value of a raw response header block, or "".
std::string LocationOf(const std::string& headers) {
  const std::string lower = base::LowerAscii(headers);
  size_t pos = 0;
  while (pos < lower.size()) {
    const size_t end = lower.find('\n', pos);
    const size_t lineEnd = end == std::string::npos ? lower.size() : end;
    if (lower.compare(pos, 9, "location:") == 0) {
      std::string value = headers.substr(pos + 9, lineEnd - pos - 9);
      const size_t cr = value.find('\r');
      if (cr != std::string::npos) value.resize(cr);
      return base::Trim(value);
    }
    pos = lineEnd + 1;
  }
  return "";
}

// Writes a line to the relay's window and to the program's log.
void RelayNotice(StreamRelay& relay, const std::string& windowLine, const std::string& logLine) {
  RelayLog(relay, windowLine);
  app::WriteLog("relay " + relay.RelayId + ": " + logLine);
}

int ListenSocket(StreamRelay& relay) {
  std::lock_guard lock(relay.socketMutex);
  return relay.listenFd;
}

// Waits for the one client on the listening socket and records it as the relay's client.
// Returns -1 when the relay is told to stop or no client came within clientWaitMs (then the
// relay is told to stop, so that the getter's transfers end too).
int AcceptClient(StreamRelay& relay) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(relay.clientWaitMs);
  // Only this thread closes the listening socket, so its number stays valid here.
  const int listenFd = ListenSocket(relay);
  if (listenFd < 0) return -1;
  for (;;) {
    if (relay.stop) return -1;
    const auto now = Clock::now();
    if (now >= deadline) {
      relay.stop = true;
      RelayNotice(
          relay, "Sock timeout",
          "no client after " + std::to_string(relay.clientWaitMs / 1000) + " s, relay stopped");
      return -1;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    pollfd p{listenFd, POLLIN, 0};
    const int r = poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count() + 1, 100)));
    if (r < 0 && errno != EINTR) return -1;
    if (r <= 0) continue;
    if (p.revents & (POLLERR | POLLNVAL | POLLHUP)) return -1;
    const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      std::lock_guard lock(relay.socketMutex);
      relay.clientFd = fd;
      return fd;
    }
    if (relay.stop) return -1;
  }
}

// Sends a chunk as consecutive SendPiece pieces; false when the client went away. The pieces
// of a chunk are handed to the kernel together in one gathered write (one system call instead
// of 64); the client receives exactly the same bytes in the same order. A partial write is
// continued from the first byte not yet sent.
bool SendChunk(StreamRelay& relay, int fd, const std::string& chunk, bool& sentAny) {
  constexpr size_t kMaxPieces = ChunkSize / SendPiece;
  iovec pieces[kMaxPieces];
  size_t offset = 0;
  while (offset < chunk.size()) {
    size_t count = 0;
    for (size_t at = offset; at < chunk.size() && count < kMaxPieces; ++count) {
      // Pieces end on SendPiece boundaries of the chunk, so a resumed write continues the
      // piece it was cut in.
      const size_t end = std::min(chunk.size(), (at / SendPiece + 1) * SendPiece);
      pieces[count].iov_base = const_cast<char*>(chunk.data() + at);
      pieces[count].iov_len = end - at;
      at = end;
    }
    msghdr message{};
    message.msg_iov = pieces;
    message.msg_iovlen = count;
    const ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    relay.BytesSent += n;
    offset += static_cast<size_t>(n);
    sentAny = true;
  }
  return true;
}

// Closes the client and the listening socket (the relay's own threads only). The numbers are
// cleared under the lock first, so a stopping thread never shuts down a closed number.
void CloseSockets(StreamRelay& relay) {
  int client = -1;
  int listenFd = -1;
  {
    std::lock_guard lock(relay.socketMutex);
    client = std::exchange(relay.clientFd, -1);
    listenFd = std::exchange(relay.listenFd, -1);
  }
  if (client >= 0) ::close(client);
  if (listenFd >= 0) {
    ::shutdown(listenFd, SHUT_RDWR);
    ::close(listenFd);
  }
}

// Asks a relay to end: sets its stop flag and shuts down its open sockets, which wakes a
// thread blocked in accept or in a send to a client that does not read.
void SignalStop(StreamRelay& relay) {
  relay.stop = true;
  {
    std::lock_guard lock(relay.socketMutex);
    if (relay.listenFd >= 0) ::shutdown(relay.listenFd, SHUT_RDWR);
    if (relay.clientFd >= 0) ::shutdown(relay.clientFd, SHUT_RDWR);
  }
  NotifyStore(relay);
}

bool WaitFinished(const StreamRelay& relay, Clock::time_point deadline) {
  while (!relay.Finished && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return relay.Finished;
}

// ---- HLS threads ------------------------------------------------------------------------------

// Back-pressure: while more than `limit` chunks wait for the client, the getter pauses
// ("STOR wait") and purges the taken slots once enough have piled up.
void WaitForSender(StreamRelay& r, size_t limit, const std::function<bool()>& ended) {
  while (r.WaitingChunks() > limit && !ended()) {
    RelayLog(r, "STOR wait");
    ++r.storeWaits;
    PauseGetter(r, 700);
    bool purge = false;
    {
      std::lock_guard lock(r.storeMutex);
      purge = r.SentIndex > PurgeThreshold;
    }
    if (purge) Purge(r);
  }
}

void GetterThread(std::shared_ptr<StreamRelay> relay) {
  StreamRelay& r = *relay;
  std::string url = r.SourceUrl;
  const bool isLocal = IsLocalSource(url);
  bool probe = true;
  bool isVod = false;
  bool isVariantList = false;
  int64_t lastSequenceEnd = -1;
  int pollSeconds = 0;
  int emptyCycles = 0;
  bool everRemembered = false;
  std::deque<std::string> seenHashes;
  int hops = 0;
  HttpOptions options;
  options.cancel = &r.stop;
  HttpOptions playlistOptions = options;
  playlistOptions.maxBytes = kListSizeCap;
  auto ended = [&] { return r.SenderDone.load() || r.stop.load(); };
  // A redirect or a variant moves the getter to another address; a chain of them (or a loop
  // A→B→A) ends after MaxPlaylistHops.
  auto hopTo = [&](const std::string& next) {
    if (++hops > MaxPlaylistHops) {
      RelayNotice(r, "M3U8 too many hops!",
                  "more than " + std::to_string(MaxPlaylistHops) +
                      " redirects or variant playlists, relay stopped");
      return false;
    }
    url = next;
    probe = true;
    return true;
  };

  for (;;) {
    if (ended()) break;
    // 1. Follow redirects of the playlist address with HEAD, to the end of the chain.
    if (!isLocal && probe) {
      probe = false;
      RelayLog(r, "M3U8 Head [" + HostForLog(url) + "]");
      const std::string headers =
          HttpRequest(url, 0, "HEAD", -1, "", kUnsetText, kAccessFromSettings, "", r.RequestHeaders,
                      "", "", "/", options);
      const std::string location = LocationOf(headers);
      if (!location.empty()) {
        const std::string next = IsWebAddress(location) ? location : ResolveUrl(url, location);
        if (next != url) {
          if (!hopTo(next)) break;
          continue;
        }
        RelayLog(r, "M3U8 self-redirect!");
      }
    }
    // 2. Fetch the playlist.
    RelayLog(r, "M3U8 Get [" + HostForLog(url) + "]");
    const auto fetchTime = Clock::now();
    const std::string text =
        isLocal ? ReadLocalText(url) : HttpGet(url, "", -1, r.RequestHeaders, playlistOptions);
    std::vector<std::string> lines = PlaylistLines(text);

    // 3. Scan it.
    PlaylistScan scan = ScanPlaylist(lines, url, isVod, isVariantList, pollSeconds);
    // 4. Not a playlist: look for a playlist address inside the document.
    if (!scan.sawHeader) {
      const std::string embedded = FindEmbeddedPlaylist(text);
      if (!embedded.empty()) {
        isVariantList = true;
        scan.preferredVariant = embedded;
      } else {
        scan.segments.clear();
        scan.uriCount = 0;
      }
    }
    // 5. A variant list: go to the chosen variant (probed first).
    if (isVariantList && scan.uriCount >= 1) {
      isVariantList = false;
      if (!hopTo(!scan.preferredVariant.empty() ? scan.preferredVariant : scan.segments.front()))
        break;
      continue;
    }
    lines.clear();
    std::vector<std::string>& segments = scan.segments;

    // 6. A live playlist keeps only its new segments.
    if (!isVod) {
      const int64_t keep = NewSegmentCount(segments.size(), scan.mediaSequence, lastSequenceEnd);
      if (keep == 0) {
        segments.clear();
      } else if (keep > 0 && static_cast<size_t>(keep) < segments.size()) {
        segments.erase(segments.begin(), segments.end() - keep);
      }
    }

    // 7. Fetch every new segment into the store.
    int duplicates = 0;
    for (size_t i = 0; i < segments.size() && !ended(); ++i) {
      const std::string& segment = segments[i];
      RelayLog(r, "[" + std::to_string(i + 1) + "/" + std::to_string(segments.size()) + "/" +
                      std::to_string(scan.uriCount) + "]");
      if (!isVod) {
        const std::string hash = base::Md5Hex(segment);
        if (std::find(seenHashes.begin(), seenHashes.end(), hash) != seenHashes.end()) {
          ++duplicates;
          RelayLog(r, "TS URL Duplicate!");
          continue;
        }
        seenHashes.push_back(hash);
        everRemembered = true;
      }
      RelayLog(r, "TS Get [" + HostForLog(segment) + "]");
      if (isLocal) {
        ReadLocalChunks(r, segment);
      } else {
        HttpGetChunks(
            segment,
            [&](std::string&& chunk) {
              StoreAppend(r, std::move(chunk));
              // A segment that does not end (a live stream behind a segment address) waits
              // inside its transfer once twice the high-water mark is waiting, so the store
              // stays bounded however long the segment runs.
              WaitForSender(r, 2 * StoreHighWater, ended);
              return !ended();
            },
            ChunkSize, -1, r.RequestHeaders, options);
      }
      // Back-pressure: wait while the client is far behind.
      WaitForSender(r, StoreHighWater, ended);
    }
    // 8.
    Purge(r);
    pollSeconds = std::clamp(pollSeconds, 2, 15);

    // 9. An empty cycle waits for the poll interval; a cycle with new segments polls at once.
    if (!segments.empty() && duplicates < static_cast<int>(segments.size())) {
      emptyCycles = 0;
    } else {
      ++emptyCycles;
      RelayLog(r,
               "[0(" + std::to_string(emptyCycles) + ")/0/" + std::to_string(scan.uriCount) + "]");
      if (scan.uriCount >= 1) {
        const auto due = fetchTime + std::chrono::microseconds(
                                         static_cast<int64_t>(pollSeconds * 1e6 * r.timeScale));
        while (!ended()) {
          const auto now = Clock::now();
          if (now >= due) break;
          const double left =
              std::chrono::duration<double>(due - now).count() / std::max(r.timeScale, 1e-9);
          RelayLog(r, "M3U8 wait " + std::to_string(static_cast<int>(std::ceil(left))) + "(" +
                          std::to_string(pollSeconds) + ")s");
          PauseGetter(r, std::min(800.0, left * 1000.0));
        }
      }
    }
    // 10. Give up on a live stream that brings nothing new.
    if (emptyCycles > GiveUpCycles(pollSeconds) || (!everRemembered && emptyCycles > 4)) break;
    // 11.
    segments.clear();
    if (seenHashes.size() >= 61) seenHashes.erase(seenHashes.begin(), seenHashes.end() - 30);
    // 12. A VOD or ended playlist is fetched once.
    if (isVod) break;
  }

  RelayLog(r, "GetProc\\");
  {
    std::lock_guard lock(r.storeMutex);
    r.GetterDone = true;
  }
  r.storeChanged.notify_all();
}

void SenderThread(std::shared_ptr<StreamRelay> relay) {
  StreamRelay& r = *relay;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const int client = AcceptClient(r);
  if (client >= 0) {
    RelayLog(r, "Sock");
    int idle = 0;
    int idleLimit = 500;
    bool sentAny = false;
    for (;;) {
      if (r.stop) break;
      std::string chunk;
      bool took = false;
      bool getterDone = false;
      {
        std::unique_lock lock(r.storeMutex);
        // Nothing to send: wait up to 50 ms for the getter (woken early by a new chunk); each
        // empty wait counts towards the idle limit.
        if (r.SentIndex >= r.Store.size() && !r.GetterDone) {
          if (!r.storeChanged.wait_for(lock, std::chrono::milliseconds(50), [&] {
                return r.SentIndex < r.Store.size() || r.GetterDone.load() || r.stop.load();
              })) {
            if (++idle > idleLimit) break;
            continue;
          }
        }
        if (r.SentIndex < r.Store.size()) {
          chunk = std::move(r.Store[r.SentIndex]);
          r.Store[r.SentIndex] = std::string();
          ++r.SentIndex;
          took = true;
        }
        getterDone = r.GetterDone;
      }
      if (!took) {
        if (getterDone) break;
        continue;
      }
      idle = 0;
      if (r.GetterDone) RelayLog(r, "");
      if (!SendChunk(r, client, chunk, sentAny)) break;
      if (sentAny) idleLimit = 1000;
    }
  }
  CloseSockets(r);
  RelayLog(r, "Sock\\");
  r.SenderDone = true;
  NotifyStore(r);
}

void CleanupThread(std::shared_ptr<StreamRelay> relay, std::thread getter, std::thread sender) {
  // Both other threads end by themselves; joining them is the wait for both done flags.
  getter.join();
  sender.join();
  {
    std::lock_guard lock(relay->storeMutex);
    relay->Store.clear();
    relay->Store.shrink_to_fit();
    relay->SentIndex = 0;
  }
  RelayLog(*relay, "EndProc\\");
  relay->Finished = true;
}

// ---- RTMP -------------------------------------------------------------------------------------

struct Rtmp {
  void* module = nullptr;
  void* (*Alloc)() = nullptr;
  void (*Init)(void*) = nullptr;
  int (*SetupURL)(void*, char*) = nullptr;
  void (*SetBufferMS)(void*, int) = nullptr;
  int (*Connect)(void*, void*) = nullptr;
  int (*ConnectStream)(void*, int) = nullptr;
  int (*IsConnected)(void*) = nullptr;
  int (*Read)(void*, char*, int) = nullptr;
  void (*Close)(void*) = nullptr;
  void (*Free)(void*) = nullptr;
};

// The library beside the program first, then the system's librtmp.
void* LoadRtmpModule() {
  std::string exe = app::Profile().exePath;
  if (exe.empty()) exe = platform::ExecutablePath();
  if (void* m = dlopen((exe + ".Rtmp.so").c_str(), RTLD_NOW | RTLD_LOCAL)) return m;
  return dlopen("librtmp.so.1", RTLD_NOW | RTLD_LOCAL);
}

template <typename F>
bool Resolve(void* module, const char* name, F& fn) {
  fn = reinterpret_cast<F>(dlsym(module, name));
  return fn != nullptr;
}

bool LookUp(Rtmp& rt) {
  return Resolve(rt.module, "RTMP_Alloc", rt.Alloc) && Resolve(rt.module, "RTMP_Init", rt.Init) &&
         Resolve(rt.module, "RTMP_SetupURL", rt.SetupURL) &&
         Resolve(rt.module, "RTMP_SetBufferMS", rt.SetBufferMS) &&
         Resolve(rt.module, "RTMP_Connect", rt.Connect) &&
         Resolve(rt.module, "RTMP_ConnectStream", rt.ConnectStream) &&
         Resolve(rt.module, "RTMP_IsConnected", rt.IsConnected) &&
         Resolve(rt.module, "RTMP_Read", rt.Read) && Resolve(rt.module, "RTMP_Close", rt.Close) &&
         Resolve(rt.module, "RTMP_Free", rt.Free);
}

void RtmpThread(std::shared_ptr<StreamRelay> relay, void* module) {
  StreamRelay& r = *relay;
  Rtmp rt;
  rt.module = module;
  int client = -1;
  if (LookUp(rt)) {
    void* session = rt.Alloc();
    if (session) {
      rt.Init(session);
      // librtmp keeps pointers into the address text, so it lives as long as the session.
      const std::string url = RtmpSessionAddress(r.SourceUrl, r.RequestHeaders);
      std::vector<char> address(url.begin(), url.end());
      address.push_back('\0');
      if (rt.SetupURL(session, address.data())) {
        rt.SetBufferMS(session, RtmpBufferMs);
        client = AcceptClient(r);
        if (client >= 0) {
          RelayLog(r, "Sock");
          if (rt.Connect(session, nullptr) && rt.ConnectStream(session, 0)) {
            RelayLog(r, "Conn");
            char buf[1024];
            auto lastStatus = Clock::now();
            bool sendOk = true;
            while (!r.stop && sendOk && rt.IsConnected(session) == 1) {
              const int n = rt.Read(session, buf, sizeof buf);
              if (n > 0) {
                size_t offset = 0;
                while (offset < static_cast<size_t>(n)) {
                  const ssize_t s =
                      ::send(client, buf + offset, static_cast<size_t>(n) - offset, MSG_NOSIGNAL);
                  if (s < 0 && errno == EINTR) continue;
                  if (s <= 0) {
                    sendOk = false;
                    break;
                  }
                  r.BytesSent += s;
                  offset += static_cast<size_t>(s);
                }
              }
              if (Clock::now() - lastStatus >= std::chrono::seconds(2)) {
                lastStatus = Clock::now();
                RelayLog(r, "");
              }
            }
          }
        }
      }
      CloseSockets(r);
      RelayLog(r, "Sock\\");
      rt.Close(session);
      rt.Free(session);
    } else {
      CloseSockets(r);
    }
  } else {
    CloseSockets(r);
  }
  RelayLog(r, "End\\");
  dlclose(module);
  r.GetterDone = true;
  r.SenderDone = true;
  r.Finished = true;
}

}  // namespace

// ---- public -----------------------------------------------------------------------------------

RelayLogWindow::RelayLogWindow(TextCallback onText, LineCallback onLine)
    : onText_(std::move(onText)), onLine_(std::move(onLine)) {}

void RelayLogWindow::Add(const std::string& line) {
  std::string text;
  {
    std::lock_guard lock(mutex_);
    text_ = text_.empty() ? line : line + "\r" + text_;
    if (text_.size() > 1022) text_.resize(1022);
    text = text_;
  }
  if (onLine_) onLine_(line);
  if (onText_) onText_(text);
}

std::string RelayLogWindow::Text() const {
  std::lock_guard lock(mutex_);
  return text_;
}

size_t StreamRelay::WaitingChunks() {
  std::lock_guard lock(storeMutex);
  return Store.size() - SentIndex;
}

bool IsRelayAddress(const std::string& address) {
  const std::string lower = base::LowerAscii(address);
  if (lower.starts_with("hls:") || base::WildcardMatch(lower, "rtmp*:*")) return true;
  if (!lower.starts_with("http:") && !lower.starts_with("https:")) return false;
  return base::WildcardMatch(lower, "*.m3u8") || base::WildcardMatch(lower, "*.m3u8*");
}

std::string RtmpSessionAddress(const std::string& url, const std::string& requestHeaders) {
  if (base::LowerAscii(url).find(" pageurl=") != std::string::npos) return url;
  std::string referrer;
  for (const std::string& line : base::Split(requestHeaders, '\n')) {
    const std::string text = base::Trim(line);
    const size_t colon = text.find(':');
    if (colon == std::string::npos || !base::EqualsNoCase(text.substr(0, colon), "Referer")) {
      continue;
    }
    referrer = base::Trim(text.substr(colon + 1));
  }
  if (referrer.empty()) return url;
  std::string escaped;
  for (const char c : referrer) {
    if (c == ' ') {
      escaped += "\\20";
    } else if (c == '\\') {
      escaped += "\\5c";
    } else {
      escaped += c;
    }
  }
  return url + " pageUrl=" + escaped;
}

int StartRelay(const std::shared_ptr<StreamRelay>& relay, const std::string& address, int basePort,
               std::shared_ptr<RelayLogWindow> logWindow) {
  ReapFinished();
  if (!relay) return 0;
  relay->LogWindow = std::move(logWindow);
  relay->SourceUrl = base::StartsWithNoCase(address, "hls:") ? address.substr(4) : address;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  relay->RelayId =
      base::Md5Hex(
          address +
          std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()))
          .substr(0, 4);

  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  int port = 0;
  for (int candidate = basePort; candidate <= basePort + 100; ++candidate) {
    if (candidate <= 0 || candidate > 65535) continue;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(candidate));
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      port = candidate;
      break;
    }
  }
  if (port == 0 || listen(fd, 100) != 0) {
    ::close(fd);
    return 0;
  }
  relay->port = port;
  {
    std::lock_guard lock(relay->socketMutex);
    relay->listenFd = fd;
  }

  RelayRecord record;
  record.relay = relay;
  if (base::WildcardMatch(base::LowerAscii(relay->SourceUrl), "rtmp*:*")) {
    void* module = LoadRtmpModule();
    if (!module) {
      CloseSockets(*relay);
      return 0;
    }
    record.threads.emplace_back(RtmpThread, relay, module);
  } else {
    {
      std::lock_guard lock(relay->storeMutex);
      relay->Store.clear();
      relay->SentIndex = 0;
    }
    std::thread getter(GetterThread, relay);
    std::thread sender(SenderThread, relay);
    record.threads.emplace_back(CleanupThread, relay, std::move(getter), std::move(sender));
  }
  std::lock_guard lock(gRegistryMutex);
  gRegistry.push_back(std::move(record));
  return port;
}

bool StopRelay(const std::shared_ptr<StreamRelay>& relay, int timeoutMs) {
  if (!relay) return false;
  auto isThis = [&](const RelayRecord& r) { return r.relay == relay; };
  {
    std::lock_guard lock(gRegistryMutex);
    if (std::none_of(gRegistry.begin(), gRegistry.end(), isThis)) return false;
  }
  SignalStop(*relay);
  if (!WaitFinished(*relay, Clock::now() + std::chrono::milliseconds(timeoutMs))) return false;
  // Ended: join its threads here unless another caller has taken the record meanwhile.
  std::list<RelayRecord> record;
  {
    std::lock_guard lock(gRegistryMutex);
    const auto it = std::find_if(gRegistry.begin(), gRegistry.end(), isThis);
    if (it != gRegistry.end()) record.splice(record.end(), gRegistry, it);
  }
  for (auto& rec : record)
    for (auto& t : rec.threads) t.join();
  return true;
}

bool StopRelay(int port, int timeoutMs) {
  if (port <= 0) return false;
  std::shared_ptr<StreamRelay> relay;
  {
    std::lock_guard lock(gRegistryMutex);
    for (const RelayRecord& r : gRegistry)
      if (r.relay->port == port && !r.relay->Finished) relay = r.relay;
  }
  return StopRelay(relay, timeoutMs);
}

size_t StopAllRelays(int timeoutMs) {
  std::list<RelayRecord> all;
  {
    std::lock_guard lock(gRegistryMutex);
    all.swap(gRegistry);
  }
  size_t running = 0;
  for (auto& rec : all) {
    if (!rec.relay->Finished) ++running;
    SignalStop(*rec.relay);
  }
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (auto& rec : all) {
    if (WaitFinished(*rec.relay, deadline)) {
      for (auto& t : rec.threads) t.join();
    } else {
      // Still busy past the deadline: leave it running rather than block the shut-down.
      for (auto& t : rec.threads) t.detach();
    }
  }
  return running;
}

size_t RunningRelayCount() {
  std::lock_guard lock(gRegistryMutex);
  return static_cast<size_t>(std::count_if(
      gRegistry.begin(), gRegistry.end(), [](const RelayRecord& r) { return !r.relay->Finished; }));
}

// ---- playlist rules ---------------------------------------------------------------------------

std::vector<std::string> PlaylistLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  std::string_view line;
  while (base::NextLine(text, pos, line)) lines.emplace_back(line);
  return lines;
}

int PollSecondsFor(double targetDuration) {
  const int saved = std::fegetround();
  std::fesetround(FE_TONEAREST);
  const double rounded = std::nearbyint(targetDuration * TargetDurationFactor);
  std::fesetround(saved);
  if (!(rounded > -1e9 && rounded < 1e9)) return 0;
  return static_cast<int>(rounded);
}

int GiveUpCycles(int pollSeconds) {
  if (pollSeconds <= 0) return GiveUpBudget;
  return static_cast<int>(std::lround(static_cast<double>(GiveUpBudget) / pollSeconds));
}

int64_t NewSegmentCount(size_t segmentCount, int64_t mediaSequence, int64_t& lastSequenceEnd) {
  int64_t keep = -1;
  const int64_t count = static_cast<int64_t>(segmentCount);
  if (lastSequenceEnd >= 0 && mediaSequence >= 0) keep = count + mediaSequence - lastSequenceEnd;
  if (mediaSequence >= 0) lastSequenceEnd = count + mediaSequence;
  return keep < 0 ? -1 : keep;
}

namespace {

// The value of the BANDWIDTH attribute of a stream-information line.
int64_t BandwidthOf(const std::string& line) {
  std::string text = " " + base::ReplaceAll(base::ReplaceAll(line, ":", " "), ",", " ");
  const std::string lower = base::LowerAscii(text);
  const size_t pos = lower.find(" bandwidth=");
  if (pos == std::string::npos) return 0;
  size_t start = pos + 11;
  if (start < text.size() && text[start] == '"') {
    const size_t close = text.find('"', start + 1);
    return base::ReadNumber(
        text.substr(start + 1, close == std::string::npos ? std::string::npos : close - start - 1));
  }
  const size_t end = text.find(' ', start);
  return base::ReadNumber(
      text.substr(start, end == std::string::npos ? std::string::npos : end - start));
}

// The leading decimal number of a text ("10", "9.97", "6abc"); 0 when none.
double LeadingNumber(const std::string& text) {
  const std::string t = base::Trim(text);
  size_t end = 0;
  if (end < t.size() && (t[end] == '+' || t[end] == '-')) ++end;
  while (end < t.size() && (std::isdigit(static_cast<unsigned char>(t[end])) || t[end] == '.'))
    ++end;
  double value = 0;
  if (!base::TryParseFloat(t.substr(0, end), value)) return 0;
  return value;
}

}  // namespace

PlaylistScan ScanPlaylist(const std::vector<std::string>& lines, const std::string& url,
                          bool& isVod, bool& isVariantList, int& pollSeconds) {
  PlaylistScan scan;
  int64_t bandwidthOfLast = 0;
  int64_t bestBandwidth = 0;
  for (const std::string& raw : lines) {
    const std::string line = base::Trim(raw);
    if (base::WildcardMatch(line, "*#EXTM3U*")) {
      scan.sawHeader = true;
      continue;
    }
    if (base::WildcardMatch(line, "#EXT-X-PLAYLIST-TYPE*VOD*") ||
        base::StartsWithNoCase(line, "#EXT-X-ENDLIST")) {
      isVod = true;
      continue;
    }
    if (base::StartsWithNoCase(line, "#EXT-X-STREAM-INF")) {
      isVariantList = true;
      bandwidthOfLast = BandwidthOf(line);
      bestBandwidth = std::max(bestBandwidth, bandwidthOfLast);
      continue;
    }
    if (base::StartsWithNoCase(line, "#EXT-X-MEDIA-SEQUENCE:")) {
      scan.mediaSequence = base::ReadNumber(line.substr(22));
      continue;
    }
    if (base::StartsWithNoCase(line, "#EXT-X-TARGETDURATION:")) {
      pollSeconds = PollSecondsFor(LeadingNumber(line.substr(22)));
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    const std::string uri =
        base::StartsWithNoCase(line, "http:") || base::StartsWithNoCase(line, "https:")
            ? line
            : ResolveUrl(url, line);
    scan.segments.push_back(uri);
    if (isVariantList && bandwidthOfLast == bestBandwidth) scan.preferredVariant = uri;
    ++scan.uriCount;
  }
  return scan;
}

std::string FindEmbeddedPlaylist(const std::string& document) {
  const std::string lower = base::LowerAscii(document);
  const size_t first = lower.find(".m3u8");
  if (first == std::string::npos) return "";
  const size_t end = first + 5;
  std::string query;
  if (lower.find(".m3u8?") == first) {
    const size_t close = document.find_first_of("\"'", end);
    query = document.substr(end, close == std::string::npos ? std::string::npos : close - end);
    query = base::ReplaceAllNoCase(base::ReplaceAllNoCase(query, "&amp;", "&"), "\\u0026", "&");
  }
  const std::string head = lower.substr(0, end);
  size_t start = std::string::npos;
  const size_t httpPos = head.rfind("http:");
  const size_t httpsPos = head.rfind("https:");
  if (httpPos != std::string::npos) start = httpPos;
  if (httpsPos != std::string::npos && (start == std::string::npos || httpsPos > start))
    start = httpsPos;
  if (start == std::string::npos) return "";
  std::string address = base::ReplaceAll(document.substr(start, end - start), "\\/", "/") + query;
  if (start > 0 && document[start - 1] == '=') {
    const size_t amp = address.find('&');
    if (amp != std::string::npos) address.resize(amp);
  }
  return address;
}

}  // namespace strimora::net
