// The provider dialog in a real window (Qt's offscreen platform unless a display is given)
// against provider lists, documents and channel lists served from 127.0.0.1.
#include "ui/provider_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <map>
#include <memory>

#include "app/profile.h"
#include "app/settings.h"
#include "app/settings_keys.h"
#include "channels/channel_table.h"
#include "channels/playlist_loader.h"
#include "platform/files.h"
#include "support/http_test_server.h"
#include "support/test_support.h"
#include "ui/shared_app.h"

namespace strimora {
namespace {

using test::HttpTestServer;
using test::WriteFile;
using test::PumpUntil;
using ui::ProviderDialog;

// Bound for every pump loop below, so a dialog that never finishes fails its test after 20 seconds
// instead of hanging.
constexpr auto kWait = std::chrono::seconds(20);

// Builds a provider list in the "[List]" format, numbering entries from 1, with each entry's
// second string written as a key=value line after its number. For example {{"News", "um3u=X"}}
// gives "[List]\nCount=1\n1name=News\n1um3u=X\n".
std::string ProviderListText(const std::vector<std::pair<std::string, std::string>>& entries,
                             bool autoOk = false) {
  std::string text = "[List]\nCount=" + std::to_string(entries.size()) + "\n";
  // The auto-ok line is written only when asked for, so every other list leaves the dialog waiting
  // for OK.
  if (autoOk) text += "auto-ok=1\n";
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    text += n + "name=" + entries[i].first + "\n" + n + entries[i].second + "\n";
  }
  return text;
}

class ProviderDialogTest : public ::testing::Test {
 protected:
  // Each test gets a fresh profile and a server holding two channel lists, two documents and a
  // nested list. The shipped list has five entries in this order: direct address, document, nested
  // list, short document and an entry with an empty address.
  void SetUp() override {
    test::SharedApp();
    ASSERT_TRUE(server.ok());
    ASSERT_TRUE(app::InitProfile({}, exeDir.File("strimora")).ok);
    server.Body("/news.m3u",
                "#EXTM3U\n#EXTINF:-1,News One\nhttp://127.0.0.1:1/a\n"
                "#EXTINF:-1,News Two\nhttp://127.0.0.1:1/b\n");
    server.Body("/sport.m3u", "#EXTM3U\n#EXTINF:-1,Sport\nhttp://127.0.0.1:1/s\n");
    // A document whose 25th "|" field (from "?Globals" on) is the list's address.
    std::string globals = "header\n?Globals";
    // Appends f1 to f23 as fields 2 to 24, counting "?Globals" as field 1, so the URL appended
    // next is field 25.
    for (int i = 1; i < 24; ++i) globals += "|f" + std::to_string(i);
    server.Body("/provider.ini", globals + "|" + server.Url("/sport.m3u") + "|tail");
    // Only four fields, so this document has no 25th field and the "Short" entry yields no
    // address.
    server.Body("/short.ini", "?Globals|a|b|" + server.Url("/sport.m3u"));
    server.Body("/nested.lst", ProviderListText({{"Sport", "um3u=" + server.Url("/sport.m3u")}}));
    WriteFile(shipped, ProviderListText({{"News", "um3u=" + server.Url("/news.m3u")},
                                         {"Document", "uini=" + server.Url("/provider.ini")},
                                         {"More", "ulst=" + server.Url("/nested.lst")},
                                         {"Short", "uini=" + server.Url("/short.ini")},
                                         {"Empty", "um3u="}}));
    // Records each retry question and answers no, so a failed load is asked about once and then
    // given up.
    prompts.askRetry = [this](const QString& text) {
      asked.push_back(text.toStdString());
      return false;
    };
    // Records every message so tests can count them and check their text.
    prompts.inform = [this](const QString& text) { informed.push_back(text.toStdString()); };
  }

  std::unique_ptr<ProviderDialog> Open(bool withArgument = false) {
    auto dialog = std::make_unique<ProviderDialog>(withArgument, shipped, prompts);
    dialog->show();
    return dialog;
  }
  // Pumps Qt events until the dialog stops loading; returns false if kWait runs out first.
  static bool WaitLoaded(ProviderDialog& d) {
    return PumpUntil([&] { return !d.loading(); }, kWait);
  }
  // Picks entry `index`, presses OK and waits until the dialog is no longer busy.
  static void Choose(ProviderDialog& d, int index) {
    ASSERT_TRUE(WaitLoaded(d));
    d.providers()->setCurrentIndex(index);
    d.Ok();
    // A pick can either start another load or close the dialog with a response, so either
    // condition ends the wait.
    ASSERT_TRUE(PumpUntil([&] { return !d.loading() || d.response() != 0; }, kWait));
  }
  static std::string UrlM3u() { return app::ReadPrefixedStr("url-m3u", "<none>"); }
  // Loads the chosen list as start-up does after a confirmed dialog; the channel names.
  std::vector<std::string> LoadChosenList() {
    auto table = std::make_unique<channels::ChannelTable>();
    channels::PlaylistLoader loader(*table, {});
    app::FormSettings form;
    form.urlM3u = app::ReadPrefixedStr("url-m3u", "");
    loader.ReloadPlaylist(channels::FirstLoadRequest(2, false, false), form);
    std::vector<std::string> names;
    for (int i = 1; i <= table->Count(); ++i) names.push_back((*table)[i].name);
    return names;
  }

  test::TempDir profile;
  // Points the profile at the temporary folder. It is declared after `profile`, so that folder
  // already exists when its path is read.
  test::EnvGuard profileEnv{"StrimoraProfile", profile.path().c_str()};
  test::TempDir exeDir;
  std::string shipped = exeDir.File("ProvList.ini");
  HttpTestServer server;
  ProviderDialog::Prompts prompts;
  std::vector<std::string> asked, informed;
};

// Starting from a state with no settings and no cache, each case checks that the picks end with
// response 2, the expected url-m3u, no provider list file kept and the expected channels.
TEST_F(ProviderDialogTest, EachEntryKindEndsWithTheListAddressSetAndLoaded) {
  struct Case {
    const char* what;
    std::vector<int> picks;  // entries chosen one after another (nested lists)
    std::string expected;
    std::vector<std::string> channels;
  };
  const std::vector<Case> cases = {
      {"direct address", {0}, server.Url("/news.m3u"), {"News One", "News Two"}},
      {"document with the address", {1}, server.Url("/sport.m3u"), {"Sport"}},
      {"nested list", {2, 0}, server.Url("/sport.m3u"), {"Sport"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Settings and cache are deleted so one case cannot reuse the address or cached channels of
    // the case before it.
    platform::DeleteFile(app::AppFile(app::AppFileKind::UserSettings));
    platform::DeleteFile(app::AppFile(app::AppFileKind::PlaylistCache));
    auto dialog = Open();
    ASSERT_TRUE(WaitLoaded(*dialog));
    EXPECT_EQ(dialog->providers()->count(), 5);
    EXPECT_EQ(dialog->countLabel()->text(), "(5)");
    for (int pick : c.picks) Choose(*dialog, pick);
    EXPECT_EQ(dialog->response(), 2);
    EXPECT_EQ(UrlM3u(), c.expected);
    EXPECT_FALSE(platform::FileExists(app::AppFile(app::AppFileKind::ProviderListFile)));
    EXPECT_EQ(LoadChosenList(), c.channels);
  }
  EXPECT_TRUE(informed.empty());
}

// Neither entry gives an address, so the dialog stays open with OK enabled. Only the short
// document raises a message; the empty entry raises nothing more.
TEST_F(ProviderDialogTest, EntriesWithoutAnAddressKeepTheDialogOpen) {
  auto dialog = Open();
  Choose(*dialog, 3);  // "?Globals" with fewer than 25 fields
  EXPECT_EQ(dialog->response(), 0);
  ASSERT_EQ(informed.size(), 1u);
  EXPECT_EQ(informed[0], "Адрес списка каналов не найден!");
  Choose(*dialog, 4);  // nothing at all
  EXPECT_EQ(dialog->response(), 0);
  EXPECT_EQ(informed.size(), 1u);
  EXPECT_TRUE(dialog->okButton()->isEnabled());
}

// Each block has its own scope, so its dialog is destroyed before the next one opens.
TEST_F(ProviderDialogTest, TypedAddressAndLocalFile) {
  {
    auto dialog = Open();
    ASSERT_TRUE(WaitLoaded(*dialog));
    dialog->PressAddressButton();
    dialog->address()->setText(QString::fromStdString(server.Url("/sport.m3u")));
    dialog->Ok();
    EXPECT_EQ(dialog->response(), 2);
    EXPECT_EQ(UrlM3u(), server.Url("/sport.m3u"));
  }
  {
    const std::string local = exeDir.File("my list.m3u");
    WriteFile(local, "#EXTM3U\n#EXTINF:-1,Local\nhttp://127.0.0.1:1/l\n");
    // The file picker is replaced so that Browse gets this path without showing a dialog.
    prompts.pickFile = [&] { return QString::fromStdString(local); };
    auto dialog = Open();
    ASSERT_TRUE(WaitLoaded(*dialog));
    dialog->Browse();  // confirms by itself after a moment
    ASSERT_TRUE(PumpUntil([&] { return dialog->response() != 0; }, kWait));
    EXPECT_EQ(UrlM3u(), local);
    EXPECT_EQ(LoadChosenList(), std::vector<std::string>{"Local"});
  }
  {
    // The profile's own cached list is refused: the field is emptied.
    const std::string cache = app::AppFile(app::AppFileKind::PlaylistCache);
    prompts.pickFile = [&] { return QString::fromStdString(cache); };
    auto dialog = Open();
    ASSERT_TRUE(WaitLoaded(*dialog));
    dialog->Browse();
    // The refused path is cleared at once, before the automatic confirmation.
    EXPECT_TRUE(dialog->address()->text().isEmpty());
    ASSERT_TRUE(PumpUntil([&] { return dialog->response() != 0; }, kWait));
    EXPECT_EQ(UrlM3u(), "");
  }
}

// A Provider.ini with entries in the profile becomes the list itself, so the server gets zero
// requests.
TEST_F(ProviderDialogTest, ProviderIniWithEntriesIsTheListWithoutDownload) {
  WriteFile(profile.File("Provider.ini"),
            ProviderListText({{"A", "um3u=" + server.Url("/news.m3u")},
                              {"B", "um3u=" + server.Url("/sport.m3u")},
                              {"C", "um3u=" + server.Url("/none.m3u")}}));
  auto dialog = Open();
  ASSERT_TRUE(WaitLoaded(*dialog));
  ASSERT_EQ(dialog->providers()->count(), 3);
  EXPECT_EQ(dialog->providers()->currentIndex(), 0);  // a provider's own list: first selected
  EXPECT_EQ(server.Requests().size(), 0u);
  Choose(*dialog, 1);
  EXPECT_EQ(UrlM3u(), server.Url("/sport.m3u"));
}

TEST_F(ProviderDialogTest, NestedListsEndAfterEightHops) {
  // A list whose one entry points at the list itself, named by Provider.ini's "list-url".
  server.Body("/loop.lst", ProviderListText({{"Again", "ulst=" + server.Url("/loop.lst")}}));
  WriteFile(profile.File("Provider.ini"), "[List]\nlist-url=" + server.Url("/loop.lst") + "\n");
  auto dialog = Open();
  // Nine picks each follow the one looping entry. The server sees the first fetch plus one per
  // allowed hop; the last pick is refused with a single message and the dialog stays open.
  for (int hop = 0; hop < 9; ++hop) Choose(*dialog, 0);
  EXPECT_EQ(server.Count("/loop.lst"), 1 + channels::kProviderListHopLimit);
  ASSERT_EQ(informed.size(), 1u);
  EXPECT_EQ(informed[0], "Слишком много вложенных списков провайдеров!");
  EXPECT_EQ(dialog->response(), 0);
}

TEST_F(ProviderDialogTest, ListPastItsSizeCapIsNotLoaded) {
  std::string big = ProviderListText({{"Big", "um3u=" + server.Url("/news.m3u")}});
  // A comment line of exactly the cap's length makes the list larger than the cap, while its one
  // entry stays valid.
  big += "; " + std::string(channels::kProviderListSizeCap, 'x') + "\n";
  server.Body("/big.lst", big);
  WriteFile(profile.File("Provider.ini"), "[List]\nlist-url=" + server.Url("/big.lst") + "\n");
  auto dialog = Open();
  ASSERT_TRUE(WaitLoaded(*dialog));
  // The list is fetched twice but the question is asked once; after the no answer the dialog
  // switches to typed-address mode and hides the list button.
  EXPECT_EQ(server.Count("/big.lst"), 2);  // tried twice
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], "Cписок не загружен! Повторить попытку?");
  EXPECT_TRUE(dialog->addressButton()->isChecked());
  EXPECT_TRUE(dialog->listButton()->isHidden());
}

// With a launch argument the single auto-ok entry waits for the user; without one it confirms
// itself and stores its address.
TEST_F(ProviderDialogTest, SingleAutoOkEntryConfirmsItselfOnlyWithoutArgument) {
  WriteFile(profile.File("Provider.ini"),
            ProviderListText({{"Only", "um3u=" + server.Url("/news.m3u")}}, true));
  auto waiting = Open(true);
  ASSERT_TRUE(WaitLoaded(*waiting));
  EXPECT_EQ(waiting->response(), 0);
  // The first dialog is destroyed before the second one opens.
  waiting.reset();
  auto dialog = Open(false);
  ASSERT_TRUE(PumpUntil([&] { return dialog->response() != 0; }, kWait));
  EXPECT_EQ(dialog->response(), 2);
  EXPECT_EQ(UrlM3u(), server.Url("/news.m3u"));
}

// Cancel gives response 1. It creates the settings file and stores url-m3u as empty, not absent.
TEST_F(ProviderDialogTest, CancelLeavesAnEmptyAddressInANewSettingsFile) {
  auto dialog = Open();
  ASSERT_TRUE(WaitLoaded(*dialog));
  ASSERT_FALSE(platform::FileExists(app::AppFile(app::AppFileKind::UserSettings)));
  dialog->reject();
  EXPECT_EQ(dialog->response(), 1);
  EXPECT_TRUE(platform::FileExists(app::AppFile(app::AppFileKind::UserSettings)));
  EXPECT_EQ(UrlM3u(), "");
}

TEST_F(ProviderDialogTest, CancelWhileLoadingLeavesTheTypedAddress) {
  // A list that arrives slowly: Cancel ends the load and leaves the address entry.
  server.Route("/slow.lst", [](const HttpTestServer::Request&) {
    // 4096 bytes sent 16 at a time every 200 ms is 256 pieces, about 51 seconds, far longer than
    // kWait, so the load is still running when Cancel comes.
    HttpTestServer::Response r;
    r.body = std::string(4096, ';');
    r.pieceBytes = 16;
    r.pieceDelayMs = 200;
    return r;
  });
  WriteFile(profile.File("Provider.ini"), "[List]\nlist-url=" + server.Url("/slow.lst") + "\n");
  auto dialog = Open();
  ASSERT_TRUE(PumpUntil([&] { return server.Count("/slow.lst") > 0; }, kWait));
  EXPECT_TRUE(dialog->loading());
  dialog->reject();
  // Cancelling during a load only stops the load: the dialog stays open with response 0 and
  // switches to typed-address mode.
  EXPECT_EQ(dialog->response(), 0);
  EXPECT_FALSE(dialog->loading());
  EXPECT_TRUE(dialog->addressButton()->isChecked());
  EXPECT_TRUE(dialog->listButton()->isHidden());
}

TEST(ShippedProviderList, NamesPublicListsByCountryLanguageAndCategory) {
  // Reads the list that ships with the source tree and checks that it has at least ten entries.
  // Every address must lie under the same public prefix, and two countries are checked by name; a
  // repeated name keeps its last address.
  const auto text = platform::ReadWholeFile(test::SourceDir() + "/data/providers/ProvList.ini");
  ASSERT_TRUE(text.has_value());
  const channels::ProviderList list = channels::ParseProviderList(*text);
  ASSERT_GE(list.entries.size(), 10u);
  std::map<std::string, std::string> byName;
  for (const auto& e : list.entries) {
    EXPECT_TRUE(e.um3u.starts_with("https://iptv-org.github.io/iptv/")) << e.name;
    byName[e.name] = e.um3u;
  }
  EXPECT_EQ(byName["Россия"], "https://iptv-org.github.io/iptv/countries/ru.m3u");
  EXPECT_EQ(byName["United Kingdom"], "https://iptv-org.github.io/iptv/countries/uk.m3u");
}

}  // namespace
}  // namespace strimora
