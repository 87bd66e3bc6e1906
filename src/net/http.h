// The program's one HTTP(S) client and the small network utilities the rest of the program
// shares. Every download (channel lists, provider lists, guides, logos, the relay's playlists
// and segments, reports, update checks) goes through HttpRequest, HttpGet or HttpGetChunks.
//
// All operations are blocking, open their own libcurl handle and may be called from any thread.
// None throws: failure shows as an empty result (details in the optional HttpResult).
// The process-wide HttpSettings are read under a lock; what one caller changes for a single
// request (user agent, cookies, error dialog, progress) is passed in HttpOptions instead, so
// no request ever sees another thread's temporary change.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace strimora::net {

// Size caps for bodies read into memory (HttpOptions.maxBytes). Each caller passes the one
// that suits what it reads; a body past its cap stops the transfer, which then counts as failed.
inline constexpr int64_t kListSizeCap = 64LL << 20;  // channel lists, the relay's playlists
inline constexpr int64_t kLogoSizeCap = 4LL << 20;   // channel logos
inline constexpr int64_t kPageSizeCap = 1LL << 20;   // small answers and pages (the default)

// Access types of HttpSettings.AccessType (and of HttpRequest's accessType argument).
inline constexpr int kAccessPreconfig = 0;        // the system's configuration (proxy environment)
inline constexpr int kAccessDirect = 1;           // no proxy at all
inline constexpr int kAccessProxy = 3;            // the proxy list given in Proxy
inline constexpr int kAccessFromSettings = 1024;  // HttpRequest: use HttpSettings.AccessType

struct HttpSettings {
  bool ShowErrorDialog = false;  // offer failed requests to the installed error dialog
  bool AllowCookies = true;      // requests share the process-wide cookie store
  std::string UserAgent;         // empty until built (BuildUserAgent on first use)
  int AccessType = kAccessPreconfig;
  std::string Proxy;        // "host:port" or "http=host:port;https=host:port"
  int TimeoutSeconds = 30;  // connect time-out
  // Extra: a PEM file of certificate authorities to trust in place of the system's (tests,
  // private deployments). Empty: the system's store.
  std::string caFile;
};

// A snapshot of the process-wide settings, and a locked read-modify-write of them.
HttpSettings GetHttpSettings();
void UpdateHttpSettings(const std::function<void(HttpSettings&)>& change);

// What the error dialog is asked about.
enum class HttpProblem {
  ServerAuth,   // 401: the server wants credentials
  ProxyAuth,    // 407: the proxy wants credentials
  Certificate,  // the server's certificate failed verification
};
struct ErrorDialogRequest {
  HttpProblem problem = HttpProblem::ServerAuth;
  std::string url;      // credentials masked
  long status = 0;      // HTTP status, 0 for certificate problems
  std::string message;  // libcurl's description of the failure
  // The request's stop flag (may be null): a dialog that waits for the user gives up when it
  // becomes true, so that a worker being stopped never waits for a busy user interface.
  const std::atomic<bool>* cancel = nullptr;
};
struct ErrorDialogAnswer {
  bool retry = false;    // send the request again
  std::string userName;  // for 401/407: the credentials to send with the retry
  std::string password;
};
// Shows the problem to the user and returns their answer (runs on the requesting thread; the
// user interface marshals to its own thread).
using ErrorDialogCallback = std::function<ErrorDialogAnswer(const ErrorDialogRequest&)>;
// (received bytes, expected bytes or 0 when unknown); called at start with (0, expected),
// after every received piece, and once more at the end.
using ProgressCallback = std::function<void(int64_t received, int64_t expected)>;

// The user interface installs the error dialog once; requests use it when
// HttpSettings.ShowErrorDialog is on or HttpOptions.showErrorDialog says so.
void SetErrorDialogHandler(ErrorDialogCallback handler);

// Outcome details for callers and tests that need to know why a result is empty.
struct HttpResult {
  long status = 0;        // last HTTP status seen (0: none)
  int curlCode = 0;       // CURLcode of the last attempt (0: ok)
  std::string error;      // libcurl's text for curlCode
  int64_t received = 0;   // body bytes of the last attempt
  int64_t expected = 0;   // Content-Length of the last attempt, 0 when unknown/not asked
  int attempts = 0;       // HttpGet: attempts made
  bool toFile = false;    // HttpGet: the download replaced the target file
  bool tooLarge = false;  // the body was longer than HttpOptions.maxBytes
};

// Per-request options: the temporary changes that used to be made to the shared settings.
struct HttpOptions {
  std::optional<std::string> userAgent;       // replaces HttpSettings.UserAgent for this request
  std::optional<bool> allowCookies;           // replaces HttpSettings.AllowCookies
  std::optional<bool> showErrorDialog;        // replaces HttpSettings.ShowErrorDialog
  ErrorDialogCallback errorDialog;            // this request's dialog (else the installed one)
  ProgressCallback progress;                  // HttpGet: the progress receiver
  const std::atomic<bool>* cancel = nullptr;  // when it becomes true the transfer stops
  HttpResult* result = nullptr;               // filled when given
  // Largest body read into memory (HttpRequest, HttpGet without a target file, the list form of
  // HttpGetChunks). A longer body, announced or received, stops the transfer, which fails: the
  // result is empty and HttpResult.tooLarge is set. Downloads into a file are not capped.
  int64_t maxBytes = kPageSizeCap;
};

// The one-NUL text that means "not given" for HttpRequest's proxy argument.
inline const std::string kUnsetText(1, '\0');

// One request. `port`: 80 or 0 for the protocol's default; an "https:" address uses TLS and 443
// unless the address names a port. `verb`: "GET", "POST" or "HEAD" ("HEAD" is sent as GET without
// following redirects and returns the raw response header block). The body is read in 1,024-byte
// pieces, each taken up to its first NUL byte. `timeoutSeconds` < 0: the settings' time-out.
// `proxy` == kUnsetText: the settings' proxy. `accessType` == kAccessFromSettings: the settings'.
// `headers`: CR-LF separated lines. `defaultPath`: the path when the address has none.
std::string HttpRequest(const std::string& url, int port = 0, const std::string& verb = "GET",
                        int timeoutSeconds = -1, const std::string& referrer = "",
                        const std::string& proxy = kUnsetText, int accessType = kAccessFromSettings,
                        const std::string& body = "", const std::string& headers = "",
                        const std::string& userName = "", const std::string& password = "",
                        const std::string& defaultPath = "/", const HttpOptions& options = {});

// Downloads `url` following redirects (at most 8). Without `targetFile` the body bytes are the
// result (up to HttpOptions.maxBytes); HTTP error statuses are not failures there: the error
// page is returned like any body. With a target file the result is empty and the body is
// streamed into a new temporary file in the target's folder, which replaces the target only
// when the download succeeded (complete, and for HTTP(S) a 2xx status); otherwise the old file
// stays as it was and the temporary file is removed. With a progress receiver an HTTP(S)
// download that ends short of its Content-Length (above 512 bytes) is tried again, three
// attempts in all.
std::string HttpGet(const std::string& url, const std::string& targetFile = "",
                    int timeoutSeconds = -1, const std::string& headers = "",
                    const HttpOptions& options = {});

// Reads the body into buffers of `chunkSize` bytes (the last shorter) appended to `chunkList`.
// Only status 200 or 206 delivers buffers; a failed read drops the partly filled buffer, and
// so does a body past HttpOptions.maxBytes. Returns the number of buffers appended.
size_t HttpGetChunks(const std::string& url, std::vector<std::string>& chunkList, size_t chunkSize,
                     int timeoutSeconds = -1, const std::string& headers = "",
                     const HttpOptions& options = {});
// The same, handing each finished buffer to `onChunk` as soon as it is full (the relay streams
// segments this way). `onChunk` returning false stops the transfer.
size_t HttpGetChunks(const std::string& url, const std::function<bool(std::string&&)>& onChunk,
                     size_t chunkSize, int timeoutSeconds = -1, const std::string& headers = "",
                     const HttpOptions& options = {});

// "Mozilla/5.0 (X11; Linux x86_64)".
std::string BuildUserAgent();
// The settings' user agent, built and stored on first use.
std::string CurrentUserAgent();
// " Strimora/<four-part version>" appended to the current user agent: the per-request user agent
// for requests to the program's own web site and for the update check.
std::string ExtendedUserAgent();
// The program's own web site; addresses starting with it get ExtendedUserAgent().
inline constexpr const char* kHomeSiteBase = "https://strimora.org/";
bool IsHomeSiteAddress(const std::string& url);
// Start-up: when the decryption plugin file is present beside the program, the user agent is
// rewritten once to the compatible form with the product version appended.
void ApplyStartupUserAgent();

// "Sun, 6 Dec 2026 17:33:24 +0300" (local time and offset, daylight saving included), or with
// withLocalOffset false the same fields of the UTC time followed by "GMT".
std::string FormatHttpDate(std::time_t time, bool withLocalOffset);

// The proxy ("host:port") that the proxy environment (http_proxy, https_proxy, no_proxy) gives
// for the address's scheme, or empty when none applies (localhost and bypassed hosts included).
std::string SystemProxyFor(const std::string& url);
// The proxy ("host:port") a request to `url` would go through under the current settings
// (access type and proxy list, or the proxy environment); empty for a direct connection.
std::string ProxyForUrl(const std::string& url);

// Local IPv4 addresses of the interfaces that are up. The result text begins with `separator`
// and has one after every address; `targetList` (when given) receives the addresses too.
std::string LocalAddresses(std::vector<std::string>* targetList, bool skipLoopback,
                           const std::string& separator);
// `subnet` with "*": a wildcard pattern over the dotted address; otherwise "network/mask" in
// dotted form ("192.168.1.0/255.255.255.0").
bool AddressInSubnet(const std::string& address, const std::string& subnet);
// The entry at `defaultIndex`, or with a subnet the first entry from the second on inside it.
std::string PickLocalAddress(const std::vector<std::string>& list, const std::string& subnet,
                             int defaultIndex);
// Sends up to `count` ICMP echo requests (3 s each); returns the number of replies.
int PingHost(const std::string& host, int count, bool stopAtFirstReply);

// Letters, digits and "_*-." stay, a space becomes "+" (or "%20" with spaceAsPercent), every
// other byte "%XX".
std::string UrlEncode(const std::string& text, bool spaceAsPercent = false);
// "+" becomes a space and "%XX" that byte.
std::string UrlDecode(const std::string& text);
// "=" → "%3D" and "|" → "%7C", for values inside "|"-separated key=value option strings.
std::string EscapeOptionValue(const std::string& text);
// A text beginning with "http://" or "https://" (or "ftp://" when allowed), any case.
bool IsWebAddress(const std::string& text, bool allowFtp = false);

// RFC 3986 reference resolution of `reference` against the absolute address `base`.
std::string ResolveUrl(const std::string& base, const std::string& reference);
// "host[:port]" of an address (credentials removed), for log lines.
std::string HostOfUrl(const std::string& url);

}  // namespace strimora::net
