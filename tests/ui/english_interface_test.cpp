// The English interface: with the language "en" every window of the program is built on Qt's
// offscreen platform and every text it shows is walked; a text that still has a Cyrillic
// letter is untranslated. Test data (channel names, provider names) are Latin, so whatever is
// Cyrillic is the program's own text. Russian keeps the program's texts, and the language
// choice of the settings window is stored for the next start.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QTabWidget>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/profile.h"
#include "app/settings.h"
#include "app/settings_keys.h"
#include "base/datetime.h"
#include "channels/channel_table.h"
#include "channels/m3u_reader.h"
#include "channels/playlist_loader.h"
#include "guide/guide_display.h"
#include "guide/guide_update.h"
#include "playback/player_facade.h"
#include "recording/recording_names.h"
#include "support/test_support.h"
#include "ui/offscreen_app.h"
#include "ui/core_text.h"
#include "ui/guide_pane.h"
#include "ui/main_window.h"
#include "ui/playback_controller.h"
#include "ui/provider_dialog.h"
#include "ui/recorder_list_box.h"
#include "ui/scheduler_window.h"
#include "ui/services_page.h"
#include "ui/settings_window.h"
#include "ui/translations.h"

using namespace strimora;
using namespace std::chrono_literals;

namespace {

bool HasCyrillic(const QString& text) {
  // The range U+0400 to U+04FF is the Unicode Cyrillic block, so a single Cyrillic letter anywhere
  // in the text makes it count. The expression is static, so it is compiled once and then shared
  // by every call.
  static const QRegularExpression cyrillic(QString::fromUtf8("[\u0400-\u04FF]"));
  return text.contains(cyrillic);
}

// Collects every shown text with a Cyrillic letter, each with the widget it stands in.
class RussianTextFinder {
 public:
  // Walk fills this set with the language combo box. Widget skips any widget in it, so that
  // widget's tooltip and items are never reported.
  std::set<const QObject*> exempt;  // widgets whose texts are not the program's to translate
  std::vector<std::string> found;

  // Only texts with Cyrillic are recorded. Each entry names the widget by objectName, or by class
  // name when the object has no name, followed by the kind of text, so a failure message shows
  // where the text sits.
  void Text(const QObject* where, const char* what, const QString& text) {
    if (!HasCyrillic(text)) return;
    const QString name = where->objectName().isEmpty() ? where->metaObject()->className()
                                                       : where->objectName();
    found.push_back(name.toStdString() + " " + what + ": " + text.toStdString());
  }

  // The root is checked itself and then every widget that findChildren returns. That call searches
  // recursively, so nested pages, tabs and menus are covered too.
  void Walk(QWidget* root) {
    // The language names stand in their own language.
    if (auto* languages = root->findChild<QComboBox*>("language")) exempt.insert(languages);
    Widget(root);
    for (QWidget* child : root->findChildren<QWidget*>()) Widget(child);
  }

  void Strings(const char* where, const std::vector<QString>& texts) {
    for (const QString& text : texts) {
      if (HasCyrillic(text)) found.push_back(std::string(where) + ": " + text.toStdString());
    }
  }

 private:
  // The window title is read only for top-level widgets, since a child's windowTitle is not shown.
  // Every other kind of text is read according to the widget's type, and one widget can match
  // several casts.
  void Widget(QWidget* w) {
    if (exempt.contains(w)) return;
    if (w->isWindow()) Text(w, "title", w->windowTitle());
    Text(w, "tooltip", w->toolTip());
    if (auto* label = qobject_cast<QLabel*>(w)) Text(w, "label", label->text());
    if (auto* button = qobject_cast<QAbstractButton*>(w)) Text(w, "button", button->text());
    if (auto* group = qobject_cast<QGroupBox*>(w)) Text(w, "group", group->title());
    if (auto* edit = qobject_cast<QLineEdit*>(w)) Text(w, "placeholder", edit->placeholderText());
    if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
      for (int i = 0; i < tabs->count(); ++i) {
        Text(w, "tab", tabs->tabText(i));
        Text(w, "tab tooltip", tabs->tabToolTip(i));
      }
    }
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
      for (int i = 0; i < combo->count(); ++i) Text(w, "item", combo->itemText(i));
    }
    if (auto* view = qobject_cast<QAbstractItemView*>(w)) ItemView(view);
    if (auto* menu = qobject_cast<QMenu*>(w)) Text(w, "menu title", menu->title());
    for (QAction* action : w->actions()) {
      Text(w, "action", action->text());
      Text(w, "action tooltip", action->toolTip());
    }
  }

  // Header captions and the rows (top level and one level down: groups and their channels).
  void ItemView(QAbstractItemView* view) {
    // A view with no model has nothing to show, so it is skipped.
    const QAbstractItemModel* model = view->model();
    if (!model) return;
    for (int c = 0; c < model->columnCount(); ++c) {
      Text(view, "header", model->headerData(c, Qt::Horizontal).toString());
    }
    for (int r = 0; r < model->rowCount(); ++r) {
      const QModelIndex row = model->index(r, 0);
      Text(view, "row", row.data().toString());
      Text(view, "row tooltip", row.data(Qt::ToolTipRole).toString());
      // A row's children are read one level deep, which covers group rows and their channels.
      // Deeper levels are not visited.
      for (int k = 0; k < model->rowCount(row); ++k) {
        Text(view, "row", model->index(k, 0, row).data().toString());
      }
    }
  }
};

// Events are processed before each check, so queued signals and timers (for example a dialog
// finishing its load) reach their objects while the wait goes on. Without this the condition could
// never change.
bool Pump(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  return test::WaitFor(
      [&] {
        QCoreApplication::processEvents();
        return condition();
      },
      limit);
}

class EnglishInterfaceTest : public ::testing::Test, protected test::OffscreenApp {
 protected:
  void SetUp() override {
    // The profile must exist before any window is built, because the windows read and write their
    // settings through it.
    ASSERT_TRUE(app::InitProfile({}, profile_.File("strimora")).ok);
    // Latin channel names in two groups (the group headers are data too).
    const std::string list =
        "#EXTM3U\n#EXTINF:-1 group-title=\"News\",World News\nhttp://127.0.0.1:9/1\n"
        "#EXTINF:-1 group-title=\"News\",Local News\nhttp://127.0.0.1:9/2\n"
        "#EXTINF:-1 group-title=\"Sport\",Sport One\nhttp://127.0.0.1:9/3\n";
    // The shared channel table is cleared first, so the parse yields exactly the three channels of
    // this list and nothing left over from another test.
    channels::ResetTable(channels::Channels());
    ASSERT_EQ(channels::ParsePlaylist(channels::Channels(), list).channelCount, 3);
  }
  // The playback controller is destroyed before the main window it was given by reference. The
  // language goes back to "ru" so a later test does not start in English.
  void TearDown() override {
    playback_.reset();
    window_.reset();
    ui::InstallTranslations("ru");
  }
  // The controller is built after the window and takes it by reference. The settings window used
  // by the tests is reached through this controller.
  void BuildMainWindow() {
    window_ = std::make_unique<ui::MainWindow>(settings_);
    playback_ = std::make_unique<ui::PlaybackController>(*window_, facade_, settings_);
    window_->RefreshChannelList();
    window_->RebuildChannelMenu();
    window_->SyncMenus();
  }
  std::unique_ptr<ui::SchedulerWindow> BuildScheduler() {
    ui::SchedulerWindowSetup setup;
    setup.channelNames = {"World News", "Local News", "Sport One"};
    // Every channel index returns no address, so nothing can be played from the scheduler.
    setup.channelAddress = [](int) -> std::optional<std::string> { return std::nullopt; };
    setup.userSettingsFile = profile_.File("tasks.ini");
    setup.olderTaskFile = profile_.File("older.ini");
    auto window = std::make_unique<ui::SchedulerWindow>(std::move(setup));
    // Clicking AddTask creates a task, so the editor's fields and their captions are filled in and
    // get walked.
    window->findChild<QAbstractButton*>("AddTask")->click();  // a task fills the editor
    return window;
  }

  app::FormSettings settings_;
  playback::PlayerFacade facade_;
  std::unique_ptr<ui::MainWindow> window_;
  std::unique_ptr<ui::PlaybackController> playback_;
};

// Every window, page, menu and core message the user sees, in English.
TEST_F(EnglishInterfaceTest, EveryWindowShowsNoRussianText) {
  // If the .qm file cannot be installed, the whole test stops here, because every later check
  // would be meaningless without it.
  ASSERT_TRUE(ui::InstallTranslations("en"))
      << "bin/lang/strimora_en.qm is built from data/lang/strimora_en.ts";
  struct Case {
    const char* what;
    std::function<void(RussianTextFinder&)> walk;
  };
  // The cases run in list order, and the settings case uses playback_, which the first case
  // creates. Reordering them would leave that pointer null.
  const std::vector<Case> cases = {
      {"main window, its menus and the channel-list menu",
       [&](RussianTextFinder& f) {
         BuildMainWindow();
         f.Walk(window_.get());
         ASSERT_NE(window_->findChild<QMenu*>(), nullptr);
       }},
      {"settings window, every page",
       [&](RussianTextFinder& f) {
         ui::SettingsWindow* settings = playback_->settingsWindow();
         ASSERT_NE(settings, nullptr);
         // Captions are set so the window's title area carries the default core caption, which is
         // then checked as well.
         settings->SetCaptions(QString(), ui::CoreText(playback::kDefaultSettingsCaption));
         // These two calls make the update and report parts of the services page show their texts,
         // so those texts are walked too.
         settings->servicesPage()->ShowUpdate("9.9");
         settings->servicesPage()->ShowReports("http://127.0.0.1/stat", "http://127.0.0.1/log");
         f.Walk(settings);
         EXPECT_EQ(settings->findChild<QTabWidget*>()->count(), 3);
       }},
      {"scheduler window with a task and the recorder list",
       [&](RussianTextFinder& f) { f.Walk(BuildScheduler().get()); }},
      {"recorder list on its own",
       [&](RussianTextFinder& f) {
         ui::RecorderListBox box;
         f.Walk(&box);
       }},
      {"provider dialog with its list loaded",
       [&](RussianTextFinder& f) {
         const std::string shipped = profile_.File("ProvList.ini");
         // The provider list has one entry with a Latin name, so any Cyrillic found in the dialog
         // comes from the program.
         test::WriteFile(shipped, "[List]\nCount=1\n1name=Home TV\n1um3u=http://127.0.0.1:9/a\n");
         ui::ProviderDialog::Prompts prompts;
         // Refusing every retry and ignoring every notice means a failed load cannot open a modal
         // box that would block the test.
         prompts.askRetry = [](const QString&) { return false; };
         prompts.inform = [](const QString&) {};
         ui::ProviderDialog dialog(false, shipped, prompts);
         // The dialog loads its list asynchronously. The walk starts only after loading ends, and
         // the wait is limited to 20 seconds.
         ASSERT_TRUE(Pump([&] { return !dialog.loading(); }, 20s));
         f.Walk(&dialog);
       }},
      {"guide pane with no guide",
       [&](RussianTextFinder& f) {
         ui::GuidePane pane;
         // A null guide with zero entries still yields one line, and the count check confirms that
         // line is there to be checked.
         pane.ShowListing(guide::BuildDayListing(nullptr, 0, base::Now()));
         ASSERT_EQ(pane.count(), 1);
         f.Walk(&pane);
       }},
      {"messages of the core as shown",
       [&](RussianTextFinder& f) {
         // Each core message, including the two dated day headers, goes through CoreText exactly
         // as shown on screen. An empty message would prove nothing, so each one must be
         // non-empty.
         std::vector<QString> shown;
         for (const std::string& text :
              {std::string(guide::kNoGuideInfo), std::string(guide::kGuideUpdateStarted),
               std::string(guide::kGuideUnchanged), std::string(guide::kGuideUpdateFailed),
               guide::GuideUpdatedMessage("1.5"), std::string(channels::kReloadFailedMessage),
               std::string(channels::kReloadUnchangedMessage),
               channels::ReloadSuccessMessage(4096), channels::ChannelsLeftOutMessage(7),
               recording::CheckRecordingFolder(profile_.File("no such folder")),
               std::string(channels::kEntryZeroName), std::string(playback::kOpenFileTitle),
               std::string(" Понедельник, 13 декабря"), std::string(" Воскресенье, 1 мая")}) {
           ASSERT_FALSE(text.empty());
           shown.push_back(ui::CoreText(text));
         }
         f.Strings("core text", shown);
         // Data after a translated beginning stays as it was.
         EXPECT_EQ(ui::CoreText(guide::GuideUpdatedMessage("1.5")), "TV guide updated (1.5 Mb)");
         // Day and month names are translated, while the leading space and the day number stay as
         // they were.
         EXPECT_EQ(ui::CoreText(" Понедельник, 13 декабря"), " Monday, 13 December");
         // A text that has no translation, such as a channel name, comes back unchanged.
         EXPECT_EQ(ui::CoreText("Первый канал"), QString::fromUtf8("Первый канал"));
       }},
  };
  // Each case gets a fresh finder, so reports do not carry over from one case to the next.
  // SCOPED_TRACE labels any failure with the case's description.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RussianTextFinder finder;
    c.walk(finder);
    std::string list;
    for (const std::string& text : finder.found) list += "\n  " + text;
    // EXPECT rather than ASSERT lets the remaining cases run after one fails. Every untranslated
    // text is listed, one per line.
    EXPECT_TRUE(finder.found.empty()) << finder.found.size() << " untranslated:" << list;
  }
}

// Russian keeps the program's own texts.
TEST_F(EnglishInterfaceTest, RussianKeepsTheOwnTexts) {
  // With Russian installed, the program's own texts must pass through untouched. Tabs 1 and 2 and
  // the scheduler title are sampled.
  ASSERT_TRUE(ui::InstallTranslations("ru"));
  BuildMainWindow();
  const auto* tabs = playback_->settingsWindow()->findChild<QTabWidget*>();
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(tabs->tabText(1), QString::fromUtf8("Воспроизведение"));
  EXPECT_EQ(tabs->tabText(2), QString::fromUtf8("Сервис"));
  EXPECT_EQ(BuildScheduler()->windowTitle(), QString::fromUtf8("Планировщик"));
  // The core text keeps its leading spaces when it is returned.
  EXPECT_EQ(ui::CoreText(std::string(guide::kNoGuideInfo)), QString::fromUtf8("   Нет информации"));
}

// The language choice is stored at once and said to take effect at the next start.
TEST_F(EnglishInterfaceTest, LanguageChoiceIsStoredForTheNextStart) {
  // The user settings file preselects "ru", so InterfaceLanguage reads it and the running language
  // is Russian.
  test::WriteFile(profile_.File("strimora.User.ini"), "[Settings]\nlanguage=ru\n");
  ASSERT_TRUE(ui::InstallTranslations(ui::InterfaceLanguage()));
  BuildMainWindow();
  ui::SettingsWindow* settings = playback_->settingsWindow();
  auto* box = settings->findChild<QComboBox*>("language");
  auto* note = settings->findChild<QLabel*>("languageNote");
  ASSERT_NE(box, nullptr);
  ASSERT_NE(note, nullptr);
  // The combo box starts on the running language, and the restart note stays hidden.
  EXPECT_EQ(box->currentData().toString(), "ru");
  EXPECT_TRUE(note->isHidden());
  // Choosing "en" is written to the settings right away. The note appears because the chosen
  // language differs from the running one.
  box->setCurrentIndex(box->findData("en"));
  EXPECT_EQ(app::ReadStr("language", ""), "en");
  EXPECT_EQ(ui::InterfaceLanguage(), "en");
  EXPECT_FALSE(note->isHidden());
  EXPECT_EQ(note->text(), QString::fromUtf8("Язык интерфейса сменится при следующем запуске"));
  // Returning to the running language stores "ru" again and hides the note once more.
  box->setCurrentIndex(box->findData("ru"));  // back to the running language
  EXPECT_EQ(app::ReadStr("language", ""), "ru");
  EXPECT_TRUE(note->isHidden());
}

}  // namespace
