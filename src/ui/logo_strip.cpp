#include "ui/logo_strip.h"

#include <QBuffer>
#include <QImageReader>

#include "app/log.h"
#include "app/profile.h"
#include "net/http.h"
#include "ui/app_icon.h"

namespace strimora::ui {
namespace {

QImage Square(const QImage& image) {
  QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (out.width() == LogoStrip::kSide && out.height() == LogoStrip::kSide) return out;
  return out.scaled(LogoStrip::kSide, LogoStrip::kSide, Qt::IgnoreAspectRatio,
                    Qt::SmoothTransformation);
}

}  // namespace

std::vector<LogoFolder> DefaultLogoFolders() {
  return {{app::ResourceFolder("Icons"), false},
          {app::ResourceFolder("Logos"), false},
          {app::AppFile(app::AppFileKind::GuideFolder), true}};
}

void LogoStrip::Load(const std::vector<LogoFolder>& folders) {
  library_ = {};
  images_.clear();
  // No logo set is built in: the library starts with the generic logo, the program's icon.
  Put(library_.Add(channels::kGenericLogo), AppIcon(kSide).pixmap(kSide, kSide).toImage());
  app::WriteLog("internal chlogos loaded count=" + std::to_string(library_.Count()));
  for (const LogoFolder& folder : folders) AddFolder(folder);
  app::WriteLog("external chlogos loaded count=" + std::to_string(library_.Count()));
}

int LogoStrip::AddFolder(const LogoFolder& folder) {
  if (folder.path.empty()) return 0;
  int read = 0;
  // The names are taken in sorted order; a file that is no picture keeps its name's old logo
  // (or an empty square for a new name), so numbers stay in step with the names.
  for (const auto& file : library_.AddFolder(folder.path, folder.guideFolder)) {
    QImage image(QString::fromStdString(file.path));
    if (!image.isNull()) ++read;
    if (!image.isNull() || Image(file.index).isNull()) Put(file.index, image);
  }
  return read;
}

void LogoStrip::Put(int k, const QImage& image) {
  if (k < 1) return;
  if (images_.size() < static_cast<size_t>(k)) images_.resize(static_cast<size_t>(k));
  QImage& slot = images_[static_cast<size_t>(k - 1)];
  if (image.isNull()) {
    slot = QImage(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    slot.fill(Qt::transparent);
  } else {
    slot = Square(image);
  }
}

QImage LogoStrip::Image(int k) const {
  if (k < 1 || static_cast<size_t>(k) > images_.size()) return {};
  return images_[static_cast<size_t>(k - 1)];
}

QStringList LogoStrip::Names() const {
  QStringList names;
  for (int k = 1; k <= library_.Count(); ++k) names << QString::fromStdString(library_.Name(k));
  return names;
}

QImage LogoStrip::ForChannel(const channels::TChannelRec& channel) const {
  if (channel.mrl == "?") return {};
  return ForChoice(channels::SettingsField(channel.settings, channels::kFieldLogo), channel.name);
}

QImage LogoStrip::ForChoice(const std::string& logoField, std::string_view name) const {
  // A web logo not downloaded (yet, or at all) keeps the generic logo in the row's box.
  if (net::IsWebAddress(logoField)) return Image(library_.IndexOf(channels::kGenericLogo));
  return Image(library_.Choose(logoField, name, true));
}

QImage DecodeLogo(const std::string& bytes, int height) {
  QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  QImage image = reader.read();
  if (image.isNull()) return image;
  // Palette and one-bit pictures are scaled in full colour (scaled as they are, they dither).
  return image.convertToFormat(QImage::Format_ARGB32_Premultiplied)
      .scaled(height * 3 / 2, height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

}  // namespace strimora::ui
