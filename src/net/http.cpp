// The HTTP client on libcurl's blocking easy interface: one handle per operation, the shared
// settings read under a lock, cookies kept in one process-wide store shared between handles.
#include "net/http.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "app/profile.h"
#include "base/mask.h"
#include "base/text.h"
#include "platform/files.h"
#include "platform/process.h"

namespace strimora::net {

namespace {

// A transfer that receives nothing for this long is given up (a stalled server must not hold
// a download, and with it a worker thread, forever).
constexpr long kStallSeconds = 60;
constexpr size_t kReadPiece = 1024;
constexpr long kReceiveBuffer = 256 * 1024;
constexpr size_t kHeldBodyLimit = 1 << 20;
// Redirects followed before a download fails.
constexpr long kMaxRedirects = 8;
// A result in memory reserves its announced length up to this size at once.
constexpr int64_t kReserveLimit = 256LL << 20;

std::mutex gSettingsMutex;
HttpSettings gSettings;

std::mutex gDialogMutex;
ErrorDialogCallback gDialog;

// The process-wide cookie store: one curl share object, locked per data kind.
struct CookieShare {
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
};

void LockShare(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<CookieShare*>(user)->locks[data].lock();
}
void UnlockShare(CURL*, curl_lock_data data, void* user) {
  static_cast<CookieShare*>(user)->locks[data].unlock();
}

CookieShare& Cookies() {
  static CookieShare* instance = [] {
    auto* c = new CookieShare;
    c->share = curl_share_init();
    if (c->share) {
      curl_share_setopt(c->share, CURLSHOPT_LOCKFUNC, LockShare);
      curl_share_setopt(c->share, CURLSHOPT_UNLOCKFUNC, UnlockShare);
      curl_share_setopt(c->share, CURLSHOPT_USERDATA, c);
      curl_share_setopt(c->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    }
    return c;
  }();
  return *instance;
}

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string LowerScheme(const std::string& url) {
  const size_t colon = url.find(':');
  if (colon == std::string::npos || colon < 2) return "http";
  return base::LowerAscii(url.substr(0, colon));
}

bool IsHttpAddress(const std::string& url) {
  return base::StartsWithNoCase(url, "http:") || base::StartsWithNoCase(url, "https:");
}

// The value for `scheme` from a per-scheme list "http=a:1;https=b:2", or "" when absent.
std::string PerSchemeProxy(const std::string& list, const std::string& scheme) {
  for (const std::string& entry : base::Split(list, ';')) {
    const size_t eq = entry.find('=');
    if (eq == std::string::npos) continue;
    if (base::EqualsNoCase(base::Trim(entry.substr(0, eq)), scheme))
      return base::Trim(entry.substr(eq + 1));
  }
  return "";
}

// The proxy of an explicit proxy list for one address.
std::string ProxyFromList(const std::string& list, const std::string& url) {
  if (list.find('=') != std::string::npos) return PerSchemeProxy(list, LowerScheme(url));
  std::string first = list.substr(0, list.find_first_of("; "));
  return base::Trim(first);
}

// Every request starts from these: the settings, with the request's own options on top.
struct Effective {
  HttpSettings settings;
  std::string userAgent;
  bool cookies = true;
  ErrorDialogCallback dialog;  // empty: no dialog for this request
};

Effective Resolve(const HttpOptions& options) {
  Effective e;
  e.userAgent = options.userAgent ? *options.userAgent : CurrentUserAgent();
  e.settings = GetHttpSettings();
  e.cookies = options.allowCookies.value_or(e.settings.AllowCookies);
  const bool show = options.showErrorDialog.value_or(e.settings.ShowErrorDialog);
  if (options.errorDialog) {
    e.dialog = options.errorDialog;
  } else if (show) {
    std::lock_guard lock(gDialogMutex);
    e.dialog = gDialog;
  }
  return e;
}

// One transfer, possibly repeated when the error dialog asks for it.
struct TransferPlan {
  std::string url;
  long port = 0;  // 0: the address's own or the scheme's default
  std::string verb = "GET";
  bool follow = true;
  bool headersOnly = false;
  std::string body;
  std::string headers;  // CR-LF separated lines
  std::string referrer;
  std::string userName, password;
  std::string proxy;  // what CURLOPT_PROXY gets ("" = none)
  const char* protocols = "http,https,ftp";
  long connectTimeout = 30;
  Effective eff;
  const std::atomic<bool>* cancel = nullptr;
  // Largest body accepted (0: no cap); a longer one ends the transfer with
  // CURLE_FILESIZE_EXCEEDED, refused at once when its announced length is already longer.
  int64_t maxBody = 0;
  // Called once before the first body byte (or at the end when there is no body) with the
  // status and the announced length (-1 unknown); false skips the body.
  std::function<bool(long, int64_t)> onStart;
  // Body bytes; false aborts the transfer as a failure.
  std::function<bool(const char*, size_t)> onData;
};

struct TransferOutcome {
  CURLcode code = CURLE_OK;
  long status = 0;
  int64_t contentLength = -1;
  std::string error;
  std::string headerBlock;  // the last response's raw header block
  bool skipped = false;     // onStart declined the body
  bool tooLarge = false;    // the body was longer than maxBody
};

struct CallbackState {
  TransferPlan* plan = nullptr;
  CURL* curl = nullptr;
  bool started = false;
  bool skipped = false;
  bool holding = false;  // a 401/407 body held back while the dialog decides
  bool tooLarge = false;
  int64_t bodyBytes = 0;
  long heldStatus = 0;
  std::string held;
  std::string headerBlock;
};

bool IsCertificateFailure(CURLcode code) {
  return code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CACERT_BADFILE ||
         code == CURLE_SSL_CERTPROBLEM || code == CURLE_SSL_ISSUER_ERROR ||
         code == CURLE_SSL_INVALIDCERTSTATUS || code == CURLE_SSL_PINNEDPUBKEYNOTMATCH;
}

int ProgressCheck(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* cancel = static_cast<const std::atomic<bool>*>(user);
  return cancel->load() ? 1 : 0;
}

size_t HeaderCallback(char* data, size_t size, size_t count, void* user) {
  auto* st = static_cast<CallbackState*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  // A new status line starts a new block (redirects, 100 Continue, authentication rounds).
  if (line.starts_with("HTTP/")) st->headerBlock.clear();
  st->headerBlock.append(line);
  return n;
}

size_t WriteCallback(char* data, size_t size, size_t count, void* user) {
  auto* st = static_cast<CallbackState*>(user);
  const size_t n = size * count;
  if (!st->started) {
    long status = 0;
    curl_easy_getinfo(st->curl, CURLINFO_RESPONSE_CODE, &status);
    if (st->plan->eff.dialog && (status == 401 || status == 407)) {
      st->holding = true;
      st->heldStatus = status;
    }
    st->started = true;
    if (!st->holding) {
      curl_off_t length = -1;
      curl_easy_getinfo(st->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      if (st->plan->onStart && !st->plan->onStart(status, length)) {
        st->skipped = true;
        return CURL_WRITEFUNC_ERROR;
      }
    }
  }
  if (st->holding) {
    if (st->held.size() < kHeldBodyLimit) st->held.append(data, std::min(n, kHeldBodyLimit));
    return n;
  }
  st->bodyBytes += static_cast<int64_t>(n);
  if (st->plan->maxBody > 0 && st->bodyBytes > st->plan->maxBody) {
    st->tooLarge = true;
    return CURL_WRITEFUNC_ERROR;
  }
  if (st->plan->onData && !st->plan->onData(data, n)) return CURL_WRITEFUNC_ERROR;
  return n;
}

curl_slist* BuildHeaderList(const std::string& headers) {
  curl_slist* list = curl_slist_append(nullptr, "Pragma: no-cache");
  list = curl_slist_append(list, "Cache-Control: no-cache");
  for (std::string line : base::Split(base::ReplaceAll(headers, "\r\n", "\n"), '\n')) {
    line = base::TrimRight(line);
    if (!line.empty()) list = curl_slist_append(list, line.c_str());
  }
  return list;
}

TransferOutcome RunTransfer(TransferPlan& plan) {
  GlobalInit();
  TransferOutcome out;
  std::string dialogUser, dialogPassword, proxyUser, proxyPassword;
  for (;;) {
    CURL* curl = curl_easy_init();
    if (!curl) {
      out.code = CURLE_FAILED_INIT;
      out.error = curl_easy_strerror(out.code);
      return out;
    }
    CallbackState st;
    st.plan = &plan;
    st.curl = curl;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_slist* headerList = BuildHeaderList(plan.headers);

    curl_easy_setopt(curl, CURLOPT_URL, plan.url.c_str());
    curl_easy_setopt(curl, CURLOPT_DEFAULT_PROTOCOL, "http");
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, plan.protocols);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Larger receive buffers: fewer callbacks and writes for big downloads.
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBuffer);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    if (plan.port > 0) curl_easy_setopt(curl, CURLOPT_PORT, plan.port);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, plan.follow ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    if (plan.maxBody > 0)
      curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(plan.maxBody));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, plan.connectTimeout);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, plan.eff.userAgent.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList);
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (!plan.referrer.empty()) curl_easy_setopt(curl, CURLOPT_REFERER, plan.referrer.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXY, plan.proxy.c_str());
    // Certificates are verified (libcurl's defaults, stated here so no change slips by).
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!plan.eff.settings.caFile.empty())
      curl_easy_setopt(curl, CURLOPT_CAINFO, plan.eff.settings.caFile.c_str());
    if (plan.eff.cookies && Cookies().share) {
      curl_easy_setopt(curl, CURLOPT_SHARE, Cookies().share);
      curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
    }
    const std::string& user = !dialogUser.empty() ? dialogUser : plan.userName;
    const std::string& pass = !dialogUser.empty() ? dialogPassword : plan.password;
    if (!user.empty()) {
      curl_easy_setopt(curl, CURLOPT_USERNAME, user.c_str());
      curl_easy_setopt(curl, CURLOPT_PASSWORD, pass.c_str());
      curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_ANY);
    }
    if (!proxyUser.empty()) {
      curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, proxyUser.c_str());
      curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, proxyPassword.c_str());
      curl_easy_setopt(curl, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
    }
    if (plan.verb == "POST") {
      curl_easy_setopt(curl, CURLOPT_POST, 1L);
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t)plan.body.size());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, plan.body.data());
    } else {
      curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }
    if (plan.cancel) {
      curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, ProgressCheck);
      curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(plan.cancel));
    }
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, HeaderCallback);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &st);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteCallback);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &st);

    CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    curl_easy_cleanup(curl);
    curl_slist_free_all(headerList);

    if (st.skipped && code == CURLE_WRITE_ERROR) code = CURLE_OK;
    if (st.tooLarge) code = CURLE_FILESIZE_EXCEEDED;
    out.tooLarge = code == CURLE_FILESIZE_EXCEEDED;
    out.code = code;
    out.status = status;
    out.contentLength = length;
    out.error = st.tooLarge      ? "body longer than " + std::to_string(plan.maxBody) + " bytes"
                : errorBuffer[0] ? errorBuffer
                                 : (code == CURLE_OK ? "" : curl_easy_strerror(code));
    out.headerBlock = std::move(st.headerBlock);
    out.skipped = st.skipped;

    // The error dialog: authentication requests and certificate failures are shown to the
    // user, who may give credentials and ask for the request to be sent again.
    const bool authAsk = plan.eff.dialog && (status == 401 || status == 407);
    const bool certAsk = plan.eff.dialog && IsCertificateFailure(code);
    if (plan.cancel && plan.cancel->load()) return out;
    if (authAsk || certAsk) {
      ErrorDialogRequest request;
      request.problem = certAsk
                            ? HttpProblem::Certificate
                            : (status == 407 ? HttpProblem::ProxyAuth : HttpProblem::ServerAuth);
      request.url = base::MaskCredentials(plan.url);
      request.status = certAsk ? 0 : status;
      request.message = out.error;
      request.cancel = plan.cancel;
      const ErrorDialogAnswer answer = plan.eff.dialog(request);
      if (answer.retry) {
        if (request.problem == HttpProblem::ServerAuth) {
          dialogUser = answer.userName;
          dialogPassword = answer.password;
        } else if (request.problem == HttpProblem::ProxyAuth) {
          proxyUser = answer.userName;
          proxyPassword = answer.password;
        }
        continue;
      }
    }
    // No retry: a held error page is delivered like any body.
    if (st.holding) {
      if (!plan.onStart || plan.onStart(st.heldStatus, length)) {
        if (plan.onData && !st.held.empty()) plan.onData(st.held.data(), st.held.size());
      } else {
        out.skipped = true;
      }
    } else if (!st.started && !out.skipped && plan.onStart && status > 0) {
      if (!plan.onStart(status, length)) out.skipped = true;
    }
    return out;
  }
}

// The proxy for one request under an access type and proxy list.
std::string ProxyForRequest(int accessType, const std::string& proxyList, const std::string& url) {
  if (accessType == kAccessDirect) return "";
  if (accessType == kAccessProxy) return ProxyFromList(proxyList, url);
  return SystemProxyFor(url);
}

long ConnectTimeout(int timeoutSeconds, const HttpSettings& settings) {
  const int seconds = timeoutSeconds < 0 ? settings.TimeoutSeconds : timeoutSeconds;
  return seconds > 0 ? seconds : 0;  // 0: libcurl's own default
}

// The address as libcurl gets it, with the default path and the TLS rule applied.
std::string RequestAddress(const std::string& url, int port, const std::string& defaultPath,
                           long& portOut) {
  std::string address = url;
  std::string scheme;
  size_t rest = 0;
  const size_t sep = url.find("://");
  if (sep != std::string::npos) {
    scheme = base::LowerAscii(url.substr(0, sep));
    rest = sep + 3;
  } else {
    scheme = port == 443 ? "https" : "http";
    address = scheme + "://" + url;
    rest = scheme.size() + 3;
  }
  const size_t slash = address.find('/', rest);
  const std::string hostPart =
      address.substr(rest, slash == std::string::npos ? std::string::npos : slash - rest);
  if (slash == std::string::npos) {
    std::string path = defaultPath.empty() ? "/" : defaultPath;
    if (path[0] != '/') path = "/" + path;
    address += path;
  }
  // The caller's port applies to plain HTTP when the address names none; an https address
  // always uses TLS, on 443 unless it names its own port.
  portOut = 0;
  const size_t at = hostPart.rfind('@');
  const std::string hostOnly = at == std::string::npos ? hostPart : hostPart.substr(at + 1);
  const bool hasPort = hostOnly.find(':') != std::string::npos && hostOnly.back() != ']';
  if (!hasPort && scheme == "http" && port > 0 && port != 443) portOut = port;
  return address;
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// A download into a file: the body goes to a new temporary file beside the target (same
// folder, so the rename below cannot cross file systems), which replaces the target only on
// Commit. Dropped without Commit, the temporary file is removed and the target stays as it was.
class DownloadFile {
 public:
  explicit DownloadFile(const std::string& target) : target_(target) {}
  ~DownloadFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!temp_.empty()) ::unlink(temp_.c_str());
  }
  DownloadFile(const DownloadFile&) = delete;
  DownloadFile& operator=(const DownloadFile&) = delete;

  bool Open() {
    std::string name = target_ + ".part-XXXXXX";
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) return false;
    temp_ = std::move(name);
    return true;
  }
  // libcurl hands the body over in pieces of at most 16 KiB; they are gathered into writes of
  // kWriteBlock bytes (fewer system calls for the same bytes).
  bool Write(const char* data, size_t size) {
    if (pending_.capacity() < kWriteBlock) pending_.reserve(kWriteBlock);
    if (pending_.size() + size > kWriteBlock && !Flush()) return false;
    if (size >= kWriteBlock) return WriteAll(fd_, data, size);
    pending_.append(data, size);
    return true;
  }
  bool Commit() {
    const bool flushed = Flush();
    const bool closed = ::close(fd_) == 0 && flushed;
    fd_ = -1;
    if (!closed || ::rename(temp_.c_str(), target_.c_str()) != 0) return false;
    temp_.clear();
    return true;
  }

 private:
  bool Flush() {
    const bool ok = WriteAll(fd_, pending_.data(), pending_.size());
    pending_.clear();
    return ok;
  }

  static constexpr size_t kWriteBlock = 1 << 20;
  std::string target_;
  std::string temp_;  // set while the temporary file exists
  std::string pending_;
  int fd_ = -1;
};

// A transfer that delivered its whole body: no error, and for HTTP(S) a 2xx status (an error
// page must not replace a file the caller keeps).
bool TransferSucceeded(const TransferOutcome& t, bool httpAddress) {
  if (t.code != CURLE_OK || t.skipped) return false;
  return !httpAddress || (t.status >= 200 && t.status < 300);
}

void FillResult(const HttpOptions& options, const TransferOutcome& t) {
  if (!options.result) return;
  options.result->status = t.status;
  options.result->curlCode = t.code;
  options.result->error = t.error;
  options.result->tooLarge = t.tooLarge;
}

}  // namespace

std::string ProxyForUrl(const std::string& url) {
  const HttpSettings settings = GetHttpSettings();
  return ProxyForRequest(settings.AccessType, settings.Proxy, url);
}

HttpSettings GetHttpSettings() {
  std::lock_guard lock(gSettingsMutex);
  return gSettings;
}

void UpdateHttpSettings(const std::function<void(HttpSettings&)>& change) {
  std::lock_guard lock(gSettingsMutex);
  change(gSettings);
}

void SetErrorDialogHandler(ErrorDialogCallback handler) {
  std::lock_guard lock(gDialogMutex);
  gDialog = std::move(handler);
}

std::string BuildUserAgent() {
  std::string machine = "x86_64";
  utsname info{};
  if (uname(&info) == 0 && info.machine[0]) machine = info.machine;
  return "Mozilla/5.0 (X11; Linux " + machine + ")";
}

std::string CurrentUserAgent() {
  std::lock_guard lock(gSettingsMutex);
  if (gSettings.UserAgent.empty()) gSettings.UserAgent = BuildUserAgent();
  return gSettings.UserAgent;
}

std::string ExtendedUserAgent() {
  return CurrentUserAgent() + " " + app::kProductName + "/" + STRIMORA_VERSION;
}

bool IsHomeSiteAddress(const std::string& url) {
  return base::StartsWithNoCase(url, kHomeSiteBase);
}

void ApplyStartupUserAgent() {
  std::string exe = app::Profile().exePath;
  if (exe.empty()) exe = platform::ExecutablePath();
  if (!platform::FileExists(exe + ".Plugin.Morvane.so")) return;
  const std::string current = CurrentUserAgent();
  const std::string rewritten =
      base::ReplaceAll(current, "/5.0 (", "/4.0 (compatible; MSIE 6.0; ") + " " +
      app::kProductName + "/" + STRIMORA_VERSION;
  UpdateHttpSettings([&](HttpSettings& s) { s.UserAgent = rewritten; });
}

std::string HttpRequest(const std::string& url, int port, const std::string& verb,
                        int timeoutSeconds, const std::string& referrer, const std::string& proxy,
                        int accessType, const std::string& body, const std::string& headers,
                        const std::string& userName, const std::string& password,
                        const std::string& defaultPath, const HttpOptions& options) {
  TransferPlan plan;
  plan.eff = Resolve(options);
  plan.cancel = options.cancel;
  if (url.empty()) return "";
  const std::string proxyList = proxy == kUnsetText ? plan.eff.settings.Proxy : proxy;
  const int access = accessType == kAccessFromSettings ? plan.eff.settings.AccessType : accessType;

  long portOverride = 0;
  plan.url = RequestAddress(url, port, defaultPath, portOverride);
  plan.port = portOverride;
  plan.proxy = ProxyForRequest(access, proxyList, plan.url);
  plan.connectTimeout = ConnectTimeout(timeoutSeconds, plan.eff.settings);
  plan.referrer = referrer;
  plan.headers = headers;
  plan.body = body;
  plan.userName = userName;
  plan.password = password;
  plan.protocols = "http,https";
  const bool head = base::EqualsNoCase(verb, "HEAD");
  plan.verb = head ? "GET" : base::UpperText(verb);
  plan.follow = !head;
  plan.maxBody = head ? 0 : options.maxBytes;

  std::string result;
  // The body in 1,024-byte pieces, each taken up to its first NUL byte.
  std::string piece;
  auto flushPiece = [&] {
    result.append(piece.data(), strnlen(piece.data(), piece.size()));
    piece.clear();
  };
  if (head) {
    plan.onStart = [](long, int64_t) { return false; };
  } else {
    plan.onData = [&](const char* data, size_t size) {
      while (size > 0) {
        const size_t take = std::min(size, kReadPiece - piece.size());
        piece.append(data, take);
        data += take;
        size -= take;
        if (piece.size() == kReadPiece) flushPiece();
      }
      return true;
    };
  }
  const TransferOutcome t = RunTransfer(plan);
  FillResult(options, t);
  if (head) return t.status > 0 ? t.headerBlock : "";
  if (t.tooLarge) return "";
  if (!piece.empty()) flushPiece();
  return result;
}

std::string HttpGet(const std::string& url, const std::string& targetFile, int timeoutSeconds,
                    const std::string& headers, const HttpOptions& options) {
  const Effective eff = Resolve(options);
  std::string result;
  if (url.empty()) return result;
  const bool httpAddress = IsHttpAddress(url);
  const bool toFile = !targetFile.empty();
  HttpResult info;

  for (int attempt = 1; attempt <= 3; ++attempt) {
    TransferPlan plan;
    plan.eff = eff;
    plan.cancel = options.cancel;
    plan.url = url;
    plan.headers = headers;
    plan.connectTimeout = ConnectTimeout(timeoutSeconds, eff.settings);
    plan.proxy = ProxyForRequest(eff.settings.AccessType, eff.settings.Proxy, url);
    plan.maxBody = toFile ? 0 : options.maxBytes;

    // Each attempt starts a new body: in memory, or in a fresh temporary file.
    std::string buffer;
    DownloadFile file(targetFile);
    bool fileFailed = toFile && !file.Open();
    int64_t received = 0;
    int64_t expected = 0;
    plan.onStart = [&](long, int64_t length) {
      if (options.progress && httpAddress && length > 0) expected = length;
      if (options.progress) options.progress(0, expected);
      if (!toFile && length > 0 && length <= kReserveLimit)
        buffer.reserve(static_cast<size_t>(length));
      return true;
    };
    plan.onData = [&](const char* data, size_t size) {
      received += static_cast<int64_t>(size);
      if (options.progress) options.progress(received, expected);
      if (!toFile) {
        buffer.append(data, size);
        return true;
      }
      if (!file.Write(data, size)) {
        fileFailed = true;
        return false;
      }
      return true;
    };
    const TransferOutcome t = fileFailed ? TransferOutcome{} : RunTransfer(plan);
    if (toFile && !fileFailed && TransferSucceeded(t, httpAddress) &&
        !(expected > 0 && received != expected)) {
      fileFailed = !file.Commit();
      info.toFile = !fileFailed;
    }
    if (!toFile) result = t.tooLarge ? std::string() : std::move(buffer);
    info.status = t.status;
    info.curlCode = fileFailed && t.code == CURLE_OK ? CURLE_WRITE_ERROR : t.code;
    info.error = fileFailed ? "cannot write " + targetFile : t.error;
    info.received = received;
    info.expected = expected;
    info.attempts = attempt;
    info.tooLarge = t.tooLarge;
    if (options.progress) options.progress(received, expected);
    // Only a download that announced more than 512 bytes and ended short is tried again.
    if (!(expected > 512 && expected != received) || fileFailed || t.tooLarge) break;
    if (options.cancel && options.cancel->load()) break;
  }
  if (options.result) *options.result = info;
  return result;
}

namespace {

// Both forms of HttpGetChunks; `maxBody` caps the whole body (0: no cap).
size_t GetChunks(const std::string& url, const std::function<bool(std::string&&)>& onChunk,
                 size_t chunkSize, int timeoutSeconds, const std::string& headers,
                 const HttpOptions& options, int64_t maxBody) {
  if (url.empty() || chunkSize == 0) return 0;
  TransferPlan plan;
  plan.eff = Resolve(options);
  plan.cancel = options.cancel;
  plan.url = url;
  plan.headers = headers;
  plan.connectTimeout = ConnectTimeout(timeoutSeconds, plan.eff.settings);
  plan.proxy = ProxyForRequest(plan.eff.settings.AccessType, plan.eff.settings.Proxy, url);
  plan.maxBody = maxBody;
  const bool httpAddress = IsHttpAddress(url);

  size_t count = 0;
  bool stopped = false;
  std::string current;
  current.reserve(chunkSize);
  int64_t received = 0;
  plan.onStart = [&](long status, int64_t) {
    // Only a full or partial content answer delivers buffers.
    return !httpAddress || status == 200 || status == 206;
  };
  plan.onData = [&](const char* data, size_t size) {
    received += static_cast<int64_t>(size);
    while (size > 0) {
      const size_t take = std::min(size, chunkSize - current.size());
      current.append(data, take);
      data += take;
      size -= take;
      if (current.size() == chunkSize) {
        ++count;
        if (!onChunk(std::move(current))) {
          stopped = true;
          return false;
        }
        current = std::string();
        current.reserve(chunkSize);
      }
    }
    return true;
  };
  const TransferOutcome t = RunTransfer(plan);
  // A failed read drops the partly filled buffer; a complete body hands over its tail.
  if (t.code == CURLE_OK && !t.skipped && !stopped && !current.empty()) {
    ++count;
    onChunk(std::move(current));
  }
  if (options.result) {
    options.result->status = t.status;
    options.result->curlCode = t.code;
    options.result->error = t.error;
    options.result->received = received;
    options.result->tooLarge = t.tooLarge;
  }
  return count;
}

}  // namespace

size_t HttpGetChunks(const std::string& url, const std::function<bool(std::string&&)>& onChunk,
                     size_t chunkSize, int timeoutSeconds, const std::string& headers,
                     const HttpOptions& options) {
  // The consumer holds the chunks and decides how many it keeps.
  return GetChunks(url, onChunk, chunkSize, timeoutSeconds, headers, options, 0);
}

size_t HttpGetChunks(const std::string& url, std::vector<std::string>& chunkList, size_t chunkSize,
                     int timeoutSeconds, const std::string& headers, const HttpOptions& options) {
  return GetChunks(
      url,
      [&](std::string&& chunk) {
        chunkList.push_back(std::move(chunk));
        return true;
      },
      chunkSize, timeoutSeconds, headers, options, options.maxBytes);
}

}  // namespace strimora::net
