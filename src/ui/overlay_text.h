// The texts of the on-screen display: the band's message ("$info", "$vol", "$ch" and their
// fields separated by "|"), what the band prints for a message, and the channel label.
#pragma once

#include <QString>
#include <cstdint>

namespace strimora::ui {

// What the level band shows: volume, a picture adjustment or the zoom.
enum class LevelKind { Volume = 0, Brightness = 1, Contrast = 2, Zoom = 3 };

// "$info|text|"
QString InfoMessage(const QString& text);
// "$vol|kind|caption|percent|value|": the value text follows the level's kind (percent for the
// volume, percent − 50 with its sign for brightness and contrast, "+percent%" for the zoom).
QString LevelMessage(LevelKind kind, const QString& caption, int percent);
QString LevelValueText(LevelKind kind, int percent);
// "$ch|N|progress|start|stop|title|" for a programme on air of channel N.
QString ProgrammeMessage(int channel, int progress, const QString& start, const QString& stop,
                         const QString& title);
// The message of list entry 0: with a known length and a position before it the progress and
// the two times, otherwise "$ch|0|0|||name|".
QString StreamMessage(int64_t positionSeconds, int64_t lengthSeconds, const QString& name);
// The message is entry 0's position bar: a file or stream with a known length, its position and
// length at the ends.
bool ShowsPositionBar(const QString& message);
// "m:ss" / "h:mm:ss": minutes and seconds with two digits, hours only when there are any.
QString ClockText(int64_t seconds);

// The band as painted: the elapsed part (per mille), the centred text and the texts at the ends.
struct BandContent {
  int progress = 0;
  QString text;
  QString left;
  QString right;
};
BandContent BandContentOf(const QString& message);

// " N. name  " or, with the clock, " N. name | HH:mm  ".
QString ChannelLabelText(int channel, const QString& name, const QString& clock);
// The label holds a channel number being typed: digits only (no ".").
bool IsTypedNumber(const QString& label);

}  // namespace strimora::ui
