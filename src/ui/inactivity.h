// The inactivity stop of the status tick: after the set time without pointer movement or key
// presses, playback stops; in the last 30 seconds a warning counts down.
#pragma once

#include <QPoint>
#include <QString>
#include <cstdint>

namespace strimora::ui {

struct InactivityVerdict {
  enum Kind { None, Warn, Stop } kind = None;
  QString message;  // the overlay message of a warning or a stop
};

class InactivityWatch {
 public:
  // Any key press or pointer movement counts as activity.
  void Activity(int64_t nowSeconds) { lastActivity_ = nowSeconds; }
  // One tick while a stream plays: `limitSeconds` is the option's time (at least 60 is used),
  // `label` the option's label text ("часов неактивности").
  InactivityVerdict Check(QPoint pointer, int64_t nowSeconds, int64_t limitSeconds,
                          const QString& label);

 private:
  QPoint lastPointer_{-1, -1};
  int64_t lastActivity_ = -1;
};

// "HH:mm" of a number of seconds.
QString HoursMinutes(int64_t seconds);

}  // namespace strimora::ui
