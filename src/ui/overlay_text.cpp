/*
 * Builds the band's message strings and the label text, and reads messages back into what the band
 * paints. Each builder joins a tag and its fields with "|" and ends with "|", and BandContentOf
 * splits the same string back by position, with no escaping. ProgrammeMessage and StreamMessage
 * share the "$ch" layout, entry 0 standing for the played stream.
 */
#include "ui/overlay_text.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

namespace strimora::ui {

QString InfoMessage(const QString& text) { return "$info|" + text + "|"; }

QString LevelValueText(LevelKind kind, int percent) {
  switch (kind) {
    case LevelKind::Brightness:
    case LevelKind::Contrast: {
      const int offset = percent - 50;
      // 65 gives "+15", 50 gives "0", 30 gives "-15"; a zoom of 150 gives "+150%", a volume of 40
      // gives "40%".
      return (offset > 0 ? "+" : "") + QString::number(offset);
    }
    case LevelKind::Zoom:
      return "+" + QString::number(percent) + "%";
    case LevelKind::Volume:
      break;
  }
  return QString::number(percent) + "%";
}

QString LevelMessage(LevelKind kind, const QString& caption, int percent) {
  // The kind goes in as its enum number: volume 40 with caption X gives "$vol|0|X|40|40%|".
  return "$vol|" + QString::number(static_cast<int>(kind)) + "|" + caption + "|" +
         QString::number(percent) + "|" + LevelValueText(kind, percent) + "|";
}

QString ProgrammeMessage(int channel, int progress, const QString& start, const QString& stop,
                         const QString& title) {
  return "$ch|" + QString::number(channel) + "|" + QString::number(progress) + "|" + start + "|" +
         stop + "|" + title + "|";
}

QString ClockText(int64_t seconds) {
  // 3725 s gives "1:02:05"; 125 s gives "02:05", minutes padded even without hours.
  const int64_t h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
  const QString ms = QString("%1:%2").arg(m, 2, 10, QChar('0')).arg(s, 2, 10, QChar('0'));
  return h > 0 ? QString::number(h) + ":" + ms : ms;
}

QString StreamMessage(int64_t positionSeconds, int64_t lengthSeconds, const QString& name) {
  // Per mille, rounded: 90 s of 3600 gives 25. An unknown length or a position at or past it gives
  // no times and so no position bar.
  if (positionSeconds >= 0 && lengthSeconds > 0 && positionSeconds < lengthSeconds) {
    const auto progress = static_cast<int>(std::lround(
        static_cast<double>(positionSeconds) * 1000.0 / static_cast<double>(lengthSeconds)));
    return ProgrammeMessage(0, progress, ClockText(positionSeconds), ClockText(lengthSeconds),
                            name);
  }
  return "$ch|0|0|||" + name + "|";
}

bool ShowsPositionBar(const QString& message) {
  if (!message.startsWith("$ch|0|")) return false;
  const QStringList f = message.split('|');
  // "$ch|0|25|01:30|1:00:00|x|" splits into seven fields, the fourth and fifth being the two
  // times.
  return f.size() > 4 && !f[3].isEmpty() && !f[4].isEmpty();
}

BandContent BandContentOf(const QString& message) {
  const QStringList f = message.split('|');
  // A missing field reads as empty, so short messages need no length checks.
  auto field = [&f](int i) { return i < f.size() ? f[i] : QString(); };
  BandContent band;
  const QString kind = field(0);
  if (kind == "$vol") {
    // The percent becomes per mille; the text is "caption: value".
    band.progress = field(3).toInt() * 10;
    band.text = field(2) + ": " + field(4);
  } else if (kind == "$ch") {
    band.progress = field(2).toInt();
    band.left = field(3);
    band.right = field(4);
    const QString title = field(5);
    if (!field(2).isEmpty()) {
      // Per mille back to a rounded percent: 257 shows " 26% title".
      const auto percent = static_cast<int>(std::lround(band.progress / 10.0));
      band.text = " " + QString::number(percent) + "% " + title;
      // Entry 0 without a length shows its name alone instead of " 0% name".
      if (band.left.isEmpty() && band.text.startsWith(" 0% ")) band.text = band.text.mid(4);
    } else {
      band.text = title;
    }
  } else {
    // A message with fields shows its first one; a bare text is shown as it stands.
    band.text = f.size() > 1 ? field(1) : message;
  }
  // Malformed or large values can never overfill the band.
  band.progress = std::clamp(band.progress, 0, 1000);
  return band;
}

QString ChannelLabelText(int channel, const QString& name, const QString& clock) {
  // 5, "News" and "21:30" give " 5. News | 21:30  ".
  return " " + QString::number(channel) + ". " + name + (clock.isEmpty() ? "" : " | " + clock) +
         "  ";
}

bool IsTypedNumber(const QString& label) {
  // Trimming drops the spaces around typed digits such as " 12 "; a channel label fails on its
  // ".".
  const QString t = label.trimmed();
  if (t.isEmpty()) return false;
  for (const QChar c : t) {
    if (!c.isDigit()) return false;
  }
  return true;
}

}  // namespace strimora::ui
