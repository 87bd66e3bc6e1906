// The provider list of the first-start dialog: an INI file whose section "List" names providers
// ("Count", N+"name", N+"um3u", N+"uini", N+"ulst", "auto-ok"). The session below holds the
// dialog's state without any window: which list to load next (a "list-url" of "Provider.ini",
// a nested entry's "ulst", "Provider.ini" itself, the list shipped with the program, the home
// site's list), the loaded entries, and what choosing an entry means. Loading and resolving an
// entry block on the network and run on the dialog's worker thread; the session's own state is
// only touched by the thread that owns the dialog.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace strimora::channels {

// Largest provider list and "uini" document read from the network.
inline constexpr int64_t kProviderListSizeCap = 1LL << 20;
inline constexpr int64_t kProviderDocumentSizeCap = 1LL << 20;
// Nested lists ("ulst") opened one after another in one dialog, at most.
inline constexpr int kProviderListHopLimit = 8;
// The home site's provider list, tried when the shipped list gives no entry.
inline constexpr const char* kHomeProviderListUrl = "https://strimora.org/iptv/list";
// The file name of the shipped list inside the "providers" resource folder.
inline constexpr const char* kShippedProviderList = "ProvList.ini";

struct ProviderEntry {
  std::string name;
  std::string um3u;  // the channel list's address
  std::string uini;  // a document holding the address after "?Globals"
  std::string ulst;  // a further provider list
};

struct ProviderList {
  std::vector<ProviderEntry> entries;
  bool autoOk = false;
};

// Reads a provider list's text (entries 1 … "Count"; a "Count" above 10,000 reads as 10,000).
ProviderList ParseProviderList(std::string_view iniText);
// Field 24 of the "|"-separated text from "?Globals" on ("?Globals" being field 0) when it is a
// web address (ftp allowed); empty otherwise.
std::string AddressFromGlobals(std::string_view document);

// Where the current list came from.
enum class ProviderListSource { None, ListAddress, ProviderIni, Shipped, HomeSite };

// What choosing an entry (or the typed address) leads to.
enum class ProviderChoice {
  Address,     // `address` is the channel list to use: confirm
  NestedList,  // the entry opened a further list: load it (LoadList) and stay open
  Nothing,     // an empty entry: stay open
  NoAddress,  // the "uini" document had no usable address: "Адрес списка каналов не найден!"
  HopLimit,   // the nested list would be the ninth in a row: refused
};

struct ProviderChoiceResult {
  ProviderChoice kind = ProviderChoice::Nothing;
  std::string address;
};

class ProviderSession {
 public:
  // Reads "list-url" of "Provider.ini". `shippedList`: the path of the list shipped with the
  // program (empty: none).
  explicit ProviderSession(std::string shippedList);

  // Loads the list for the current attempt into ".ProvList.ini" and reads it (network; worker
  // thread). `attempt` 1 or 2: the second try of the built-in lists uses the home site's list.
  // Returns the entries (none on failure); `cancel` ends a download early.
  ProviderList LoadList(int attempt, const std::atomic<bool>& cancel);
  ProviderListSource lastSource() const { return lastSource_; }

  // What the entry at `index` (from 0) of `list` means; a "uini" document is fetched (network;
  // worker thread). A "ulst" entry makes that list the one LoadList loads next.
  ProviderChoiceResult Choose(const ProviderList& list, int index, const std::atomic<bool>& cancel);

  bool HasListAddress() const { return !listAddress_.empty(); }
  const std::string& listAddress() const { return listAddress_; }
  int hops() const { return hops_; }

  // Confirmed: "url-m3u" = address, "url-tvg" cleared.
  static void Confirm(const std::string& address);
  // Closing either way: ".ProvList.ini" goes; without a user settings file an empty "url-m3u"
  // creates it.
  static void Close();

 private:
  std::string shippedList_;
  std::string listAddress_;
  int hops_ = 0;
  ProviderListSource lastSource_ = ProviderListSource::None;
};

// The list shipped with the program ("providers/ProvList.ini" among the resources).
std::string ShippedProviderListPath();
// "Provider.ini" has "count" ≥ 1: it is the provider list itself.
bool ProviderIniIsList();
// The settings page shows the button that reopens the dialog.
bool ShowProviderButton(const std::string& currentListAddress);
// Fetches a provider list or document into memory: 5 s, "Local-date" header, the extended user
// agent for the home site, at most `maxBytes`. Empty on failure or when too large.
std::string FetchProviderText(const std::string& url, int64_t maxBytes,
                              const std::atomic<bool>& cancel);

}  // namespace strimora::channels
