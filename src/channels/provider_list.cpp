/*
 * Turns provider-list INI text into numbered entries and runs the first-start dialog's session
 * without a window. LoadList picks one source in a fixed order: the session's list address, then
 * "Provider.ini" when it holds a list, then the shipped list on the first attempt, then the home
 * site's list. It stores that text in the temporary list file and parses it back from there.
 * Choose turns one entry into a channel-list address or a nested list for the next LoadList call,
 * or it refuses. Confirm writes the chosen address into settings, and Close removes the temporary
 * file.
 */
#include "channels/provider_list.h"

#include <algorithm>
#include <ctime>

#include "app/ini.h"
#include "app/log.h"
#include "app/profile.h"
#include "app/settings.h"
#include "base/mask.h"
#include "base/text.h"
#include "channels/playlist_loader.h"
#include "net/http.h"
#include "platform/files.h"

namespace strimora::channels {
namespace {

constexpr const char* kListSection = "List";
// Upper bound for "Count", so a huge value cannot make the parser reserve or loop over more
// entries than this.
constexpr int64_t kMaxEntries = 10000;
// Timeout handed to HttpGet for every network fetch.
constexpr int kFetchSeconds = 5;

std::string ProviderIniPath() { return app::AppFile(app::AppFileKind::ProviderSettings); }
std::string ProvListPath() { return app::AppFile(app::AppFileKind::ProviderListFile); }

// A local list (absolute path or file:// address), read when it is at most `maxBytes` long.
std::string ReadLocalText(const std::string& address, int64_t maxBytes) {
  const std::string path = LocalFilePath(address);
  // An empty path means the address is not local; the file must exist and must not be a folder.
  if (path.empty() || !platform::FileExists(path) || platform::FolderExists(path)) return {};
  // The size is checked before reading, so an oversized file is never loaded into memory.
  if (platform::FileSize(path) > maxBytes) return {};
  auto text = platform::ReadWholeFile(path);
  // A failed read gives empty text, which StoreList treats as nothing to store.
  return text ? std::move(*text) : std::string();
}

// The list text into ".ProvList.ini"; false when there was nothing to store.
bool StoreList(const std::string& text) {
  // Empty text writes no file, so LoadList returns no entries.
  if (text.empty()) return false;
  return platform::WriteFileAtomic(ProvListPath(), text);
}

}  // namespace

ProviderList ParseProviderList(std::string_view iniText) {
  const app::IniDocument ini(iniText);
  ProviderList list;
  // Every key is read from section "List"; a missing key reads as "" and values are trimmed.
  auto value = [&](const std::string& key) {
    return base::Trim(ini.Get(kListSection, key).value_or(""));
  };
  // Clamped to 0…10000: "Count=25000" gives 10,000 entries, and a negative count gives none.
  const int64_t count = std::clamp<int64_t>(base::ReadNumber(value("Count")), 0, kMaxEntries);
  list.autoOk = base::ReadNumber(value("auto-ok")) != 0;
  list.entries.reserve(static_cast<size_t>(count));
  // Keys are numbered from 1, so vector index 0 holds the "1name"/"1um3u"/"1uini"/"1ulst" entry.
  // Entries whose keys are missing are still added with empty fields, which keeps indices in step
  // with numbers.
  for (int64_t n = 1; n <= count; ++n) {
    const std::string prefix = std::to_string(n);
    // Only the name goes through DecodeText; the three addresses are kept as trimmed text.
    list.entries.push_back({base::DecodeText(value(prefix + "name")), value(prefix + "um3u"),
                            value(prefix + "uini"), value(prefix + "ulst")});
  }
  return list;
}

std::string AddressFromGlobals(std::string_view document) {
  // Only the first "?Globals" counts, and everything before it is ignored.
  const size_t at = document.find("?Globals");
  if (at == std::string_view::npos) return {};
  // Splitting starts at the marker, so fields[0] begins with "?Globals" and the address is the
  // 25th field.
  const std::vector<std::string> fields = base::Split(document.substr(at), '|');
  if (fields.size() < 25) return {};
  std::string address = base::Trim(fields[24]);
  return net::IsWebAddress(address, true) ? address : std::string();
}

std::string FetchProviderText(const std::string& url, int64_t maxBytes,
                              const std::atomic<bool>& cancel) {
  // Anything that is not a web address is treated as a local path and read with the same size cap.
  if (!net::IsWebAddress(url)) return ReadLocalText(url, maxBytes);
  net::HttpOptions options;
  if (net::IsHomeSiteAddress(url)) options.userAgent = net::ExtendedUserAgent();
  options.cancel = &cancel;
  options.maxBytes = maxBytes;
  net::HttpResult result;
  // HttpGet fills `result`, and the status, size and cancel checks below read it.
  options.result = &result;
  // The header carries the local clock's current time as an HTTP date.
  const std::string headers = "Local-date: " + net::FormatHttpDate(std::time(nullptr), true);
  std::string text = net::HttpGet(url, "", kFetchSeconds, headers, options);
  // An error page is not a list.
  if (result.status >= 400 || result.tooLarge || cancel.load()) return {};
  return text;
}

std::string ShippedProviderListPath() {
  return platform::JoinPath(app::ResourceFolder("providers"), kShippedProviderList);
}

bool ProviderIniIsList() {
  return base::ReadNumber(app::IniReadString(ProviderIniPath(), kListSection, "count", "")) >= 1;
}

bool ShowProviderButton(const std::string& currentListAddress) {
  const int64_t count =
      base::ReadNumber(app::IniReadString(ProviderIniPath(), kListSection, "count", ""));
  const bool hasListUrl =
      !app::IniReadString(ProviderIniPath(), kListSection, "list-url", "").empty();
  // The button is hidden only when "Provider.ini" names at most one provider, has no "list-url",
  // and a channel-list address is already set. For example, count 1, no list-url and an address
  // set hides it; any other combination shows it.
  return !(count <= 1 && !hasListUrl && !currentListAddress.empty());
}

ProviderSession::ProviderSession(std::string shippedList)
    : shippedList_(std::move(shippedList)),
      listAddress_(
          base::Trim(app::IniReadString(ProviderIniPath(), kListSection, "list-url", ""))) {}

ProviderList ProviderSession::LoadList(int attempt, const std::atomic<bool>& cancel) {
  // Deleting first means a failed load leaves no earlier list file behind.
  platform::DeleteFile(ProvListPath());
  bool stored = false;
  // The first matching branch wins, and lastSource_ records which one ran.
  if (!listAddress_.empty()) {
    lastSource_ = ProviderListSource::ListAddress;
    stored = StoreList(FetchProviderText(listAddress_, kProviderListSizeCap, cancel));
  } else if (ProviderIniIsList()) {
    lastSource_ = ProviderListSource::ProviderIni;
    // "Provider.ini" is read whole and parsed like any other list.
    stored = StoreList(ReadLocalText(ProviderIniPath(), kProviderListSizeCap));
  } else if (attempt <= 1 && !shippedList_.empty()) {
    // The built-in list: the one shipped with the program first, then the home site's.
    lastSource_ = ProviderListSource::Shipped;
    stored = StoreList(ReadLocalText(shippedList_, kProviderListSizeCap));
  } else {
    // Reached from attempt 2 on, or on attempt 1 when there is no shipped list.
    lastSource_ = ProviderListSource::HomeSite;
    stored = StoreList(FetchProviderText(kHomeProviderListUrl, kProviderListSizeCap, cancel));
  }
  // After a cancel the stored file may remain, but no entries are returned.
  if (!stored || cancel.load()) return {};
  // The entries come from the stored file, not from the text in memory.
  auto text = platform::ReadWholeFile(ProvListPath());
  return text ? ParseProviderList(*text) : ProviderList{};
}

ProviderChoiceResult ProviderSession::Choose(const ProviderList& list, int index,
                                             const std::atomic<bool>& cancel) {
  // An index out of range, negative included, gives kind Nothing with an empty address.
  if (index < 0 || index >= static_cast<int>(list.entries.size())) return {};
  const ProviderEntry& entry = list.entries[static_cast<size_t>(index)];
  // "ulst" takes precedence over "um3u", which takes precedence over "uini".
  if (!entry.ulst.empty()) {
    // Every nested list is one hop; lists that point at each other end here.
    if (hops_ >= kProviderListHopLimit) return {ProviderChoice::HopLimit, {}};
    // hops_ is never reset within a session: hops 0 to 7 pass, so the ninth nested entry in one
    // dialog is refused.
    ++hops_;
    // Only the address changes; the caller must call LoadList to fetch the nested list.
    listAddress_ = entry.ulst;
    return {ProviderChoice::NestedList, {}};
  }
  if (!entry.um3u.empty()) return {ProviderChoice::Address, entry.um3u};
  if (entry.uini.empty()) return {ProviderChoice::Nothing, {}};
  // A failed fetch gives an empty document, which ends as NoAddress.
  const std::string document = FetchProviderText(entry.uini, kProviderDocumentSizeCap, cancel);
  std::string address = AddressFromGlobals(document);
  if (address.empty()) return {ProviderChoice::NoAddress, {}};
  return {ProviderChoice::Address, std::move(address)};
}

void ProviderSession::Confirm(const std::string& address) {
  {
    // The braces end the batch before the log line is written.
    app::SettingsBatch batch;
    app::WritePrefixedStr("url-m3u", address);
    app::WritePrefixedStr("url-tvg", "");
  }
  // Credentials in the address are masked before logging.
  app::WriteLog("provider chosen: " + base::MaskCredentials(address));
}

void ProviderSession::Close() {
  platform::DeleteFile(ProvListPath());
  // Only when the user settings file is absent does writing an empty "url-m3u" create it.
  if (!platform::FileExists(app::AppFile(app::AppFileKind::UserSettings))) {
    app::WritePrefixedStr("url-m3u", "");
  }
}

}  // namespace strimora::channels
