// The logo library with pictures: generated images in logo folders, the pictures the channel
// rows get by the choice rules, and web logos served from 127.0.0.1.
#include "ui/logo_strip.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <atomic>

#include "channels/channel_table.h"
#include "channels/logo_loader.h"
#include "support/http_test_server.h"
#include "support/test_support.h"
#include "ui/channel_list_view.h"

using namespace strimora;
using namespace std::chrono_literals;

namespace {

QImage Filled(QColor color, int side) {
  QImage image(side, side, QImage::Format_RGB32);
  image.fill(color);
  return image;
}

void SaveImage(const std::string& path, QColor color, int side, const char* format) {
  ASSERT_TRUE(Filled(color, side).save(QString::fromStdString(path), format)) << path;
}

std::string PngBytes(QColor color) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  Filled(color, 32).save(&buffer, "PNG");
  return bytes.toStdString();
}

// The colour in the middle of a picture; invalid for a null picture.
QColor Middle(const QImage& image) {
  if (image.isNull()) return {};
  return image.pixelColor(image.width() / 2, image.height() / 2);
}

// Equal within the rounding of a lossy format.
bool Near(QColor a, QColor b) {
  return a.isValid() && std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24 &&
         std::abs(a.blue() - b.blue()) < 24;
}

// Settings string whose logo field (19) is `logo`.
std::string WithLogo(const std::string& logo) { return std::string(19, '|') + logo + "|"; }

class LogoStripTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QDir().mkpath(QString::fromStdString(logos.path()));
    QDir().mkpath(QString::fromStdString(guide.path()));
    // A 48-pixel square is scaled down; "-TV" replaces the generic logo; a file that is no
    // picture still takes its name; the guide folder gives only bitmaps.
    SaveImage(logos.File("Discovery.png"), Qt::red, 48, "PNG");
    SaveImage(logos.File("-TV.png"), Qt::green, 24, "PNG");
    SaveImage(logos.File("Первый.jpg"), Qt::blue, 24, "JPG");
    test::WriteFile(logos.File("broken.png"), "no picture");
    SaveImage(guide.File("Guide.bmp"), Qt::yellow, 24, "BMP");
    SaveImage(guide.File("Ignored.png"), Qt::cyan, 24, "PNG");
    strip.Load({{logos.path(), false}, {guide.path(), true}});
  }

  // Adds a channel row with `name`, logo field `logo` and a stream address.
  int AddChannel(const std::string& name, const std::string& logo) {
    const int index = ++table.lastIndex;
    table.EnsureEntry(index);
    table[index].name = name;
    table[index].mrl = "http://127.0.0.1:9/" + std::to_string(index);
    table[index].settings = WithLogo(logo);
    return index;
  }
  QColor RowColour(ui::ChannelListModel& model, int index) {
    return Middle(
        model.data(model.index(model.RowOfChannel(index)), Qt::DecorationRole).value<QImage>());
  }

  test::EnvGuard qpa{"QT_QPA_PLATFORM", "offscreen"};
  int argc = 1;
  char name[9] = "ui_tests";
  char* argv[2] = {name, nullptr};
  QApplication qapp{argc, argv};
  test::TempDir logos, guide;
  ui::LogoStrip strip;
  channels::ChannelTable table;
};

TEST_F(LogoStripTest, FoldersReplaceAndAppendLogosInSortedOrder) {
  EXPECT_EQ(strip.Names(), (QStringList{"-TV", "Discovery", "broken", "Первый", "Guide"}));
  const auto& library = strip.library();
  EXPECT_EQ(Middle(strip.Image(library.IndexOf("-TV"))), QColor(Qt::green));
  const QImage discovery = strip.Image(library.IndexOf("discovery"));
  EXPECT_EQ(discovery.size(), QSize(24, 24));
  EXPECT_EQ(Middle(discovery), QColor(Qt::red));
  EXPECT_TRUE(Near(Middle(strip.Image(library.IndexOf("Первый"))), Qt::blue));  // JPEG
  EXPECT_EQ(strip.Image(library.IndexOf("broken")).size(), QSize(24, 24));
  EXPECT_EQ(Middle(strip.Image(library.IndexOf("Guide"))), QColor(Qt::yellow));
  EXPECT_EQ(library.IndexOf("Ignored"), 0);
  // A later folder (the guide's after an update) replaces by name and appends new names.
  test::TempDir more;
  SaveImage(more.File("Discovery.bmp"), Qt::magenta, 24, "BMP");
  SaveImage(more.File("New.bmp"), Qt::white, 24, "BMP");
  EXPECT_EQ(strip.AddFolder({more.path(), true}), 2);
  EXPECT_EQ(Middle(strip.Image(library.IndexOf("Discovery"))), QColor(Qt::magenta));
  EXPECT_EQ(strip.Names().last(), "New");
}

TEST_F(LogoStripTest, RowsShowTheLogoTheRulesChoose) {
  struct Case {
    const char* name;
    const char* logo;
    QColor want;
  } cases[] = {
      {"Discovery HD", "", Qt::red},         // suffix " HD" cut
      {"Discovery", "Auto", Qt::red},        // whole name
      {"Discovery (UA)", "auto", Qt::red},   // bracketed addition cut
      {"Somebody", "Guide", Qt::yellow},     // explicit name
      {"Discovery TV", "Missing", Qt::red},  // unknown explicit name: by the channel's name
      {"Nobody", "", Qt::green},             // nothing matches: the generic logo
  };
  std::vector<int> indexes;
  for (const auto& c : cases) indexes.push_back(AddChannel(c.name, c.logo));
  ui::ChannelListModel model(table);
  model.SetLogoLibrary(&strip);
  model.Refresh();
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(RowColour(model, indexes[i]), cases[i].want) << cases[i].name;
  }
  // Without a library the rows have no picture.
  model.SetLogoLibrary(nullptr);
  EXPECT_FALSE(RowColour(model, indexes[0]).isValid());
}

TEST_F(LogoStripTest, WebLogoIsFetchedOnceAndA404KeepsThePlaceholder) {
  test::HttpTestServer server;
  ASSERT_TRUE(server.ok());
  server.Body("/shared.png", PngBytes(Qt::magenta));
  server.Status("/gone.png", 404, "not here");
  const int first = AddChannel("One", server.Url("/shared.png"));
  const int second = AddChannel("Two", server.Url("/shared.png"));
  const int gone = AddChannel("Discovery", server.Url("/gone.png"));
  ui::ChannelListModel model(table);
  model.SetLogoLibrary(&strip);
  model.Refresh();
  // Until the download arrives the rows hold the generic logo.
  EXPECT_EQ(RowColour(model, first), QColor(Qt::green));

  channels::LogoLoader loader;
  std::atomic<bool> done{false};
  loader.Start(table, 100, [&] { done = true; });
  ASSERT_TRUE(test::WaitFor([&] { return done.load(); }, 20s));
  loader.Wait();
  for (const int index : {first, second, gone}) {
    if (auto image = loader.Image(index)) {
      model.SetLogo(index, ui::DecodeLogo(image->bytes, loader.PixelSize()));
    }
  }
  EXPECT_EQ(server.Count("/shared.png"), 1);
  EXPECT_EQ(server.Count("/gone.png"), 1);
  EXPECT_EQ(RowColour(model, first), QColor(Qt::magenta));
  EXPECT_EQ(RowColour(model, second), QColor(Qt::magenta));
  // The error page is no logo: the placeholder stays (not the library's "Discovery").
  EXPECT_EQ(loader.Image(gone), nullptr);
  EXPECT_EQ(RowColour(model, gone), QColor(Qt::green));
}

}  // namespace
