/*
 * Decides on each tick whether the idle time has passed the limit (stop), is within its last 30
 * seconds (warn), or neither, and formats the limit as hours and minutes.
 */
#include "ui/inactivity.h"

#include <algorithm>

#include "ui/ui_text.h"

namespace strimora::ui {

// Hours do not wrap at 24: 5400 gives "01:30" and 90000 gives "25:00".
QString HoursMinutes(int64_t seconds) {
  return QString("%1:%2")
      .arg(seconds / 3600, 2, 10, QChar('0'))
      .arg(seconds / 60 % 60, 2, 10, QChar('0'));
}

InactivityVerdict InactivityWatch::Check(QPoint pointer, int64_t nowSeconds, int64_t limitSeconds,
                                         const QString& label) {
  // A moved pointer or the first call, when lastActivity_ is still -1, counts as activity.
  if (pointer != lastPointer_ || lastActivity_ < 0) {
    lastPointer_ = pointer;
    lastActivity_ = nowSeconds;
  }
  const int64_t limit = std::max<int64_t>(60, limitSeconds);
  const int64_t idle = nowSeconds - lastActivity_;
  if (idle > limit) {
    // Resetting here means the next stop needs another full limit of idleness.
    lastActivity_ = nowSeconds;
    return {InactivityVerdict::Stop,
            UiText(QT_TRANSLATE_NOOP("strimora", "Произошла остановка из-за ")) +
                HoursMinutes(limit) + " " + label};
  }
  // With a limit of 3600, idle times 3570 to 3600 warn, counting down 30 to 0 seconds; 3601 stops.
  if (idle >= limit - 30) {
    return {InactivityVerdict::Warn,
            UiText(QT_TRANSLATE_NOOP("strimora", "Остановка из-за ")) + HoursMinutes(limit) + " " +
                label + UiText(QT_TRANSLATE_NOOP("strimora", " через ")) +
                QString::number(limit - idle) + UiText(QT_TRANSLATE_NOOP("strimora", " секунд"))};
  }
  return {};
}

}  // namespace strimora::ui
