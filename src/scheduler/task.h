// Scheduler tasks: the 832-byte task record, its stored form in the user settings ("Tasks"
// section, hex-and-checksum structure encoding) and the older binary ".Shed.ini" file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/datetime.h"

namespace strimora::scheduler {

inline constexpr size_t kTaskRecordSize = 832;
using TaskBytes = std::array<uint8_t, kTaskRecordSize>;

// Byte positions of the stored record.
namespace offsets {
inline constexpr size_t kEnabled = 0, kStart = 8, kDate = 16, kWeekdays = 24, kKindSwitch = 31,
                        kKindRecord = 32, kKindCommand = 33, kChannel = 36, kSubFileName = 40,
                        kActionLess1 = 296, kCommand = 300, kEnd = 560, kAtEnd = 568, kName = 572;
}  // namespace offsets

enum class TaskKind { Switch, Record, Command };

// Action index less one: -1 switch, 0 recording in the player, 1..4 background variants,
// 5 command.
inline constexpr int kActionSwitch = -1, kActionRecord = 0, kActionBackground = 1,
                     kActionBackgroundAndSwitch = 2, kActionBackgroundStopTray = 3,
                     kActionBackgroundStandby = 4, kActionCommand = 5;

// At-end actions of recording tasks.
enum class AtEnd : int32_t {
  PressStop = 0,
  KeepWatching = 1,
  Standby = 2,
  Exit = 3,
  PowerOff = 4,
  Nothing = 5
};

struct SchedulerTask {
  bool enabled = true;
  base::DateTime start = 0;  // hours and minutes used
  base::DateTime date = 0;   // calendar date used when no weekday flag is set
  // Flags in the order of the boxes "Пн" … "Вс"; flag k-1 is tested on weekday k (1 = Sunday).
  std::array<bool, 7> weekdays{};
  TaskKind kind = TaskKind::Record;
  int32_t channel = 0;      // channel list index less one
  std::string subFileName;  // "%subfn%"
  int32_t actionLess1 = kActionRecord;
  std::string command;
  base::DateTime end = 0;  // hours and minutes used
  int32_t atEnd = 2;
  std::string name;

  bool HasWeekdays() const;
};

// The longest text a short string holds, in bytes.
inline constexpr size_t kShortStringMax = 255;
// UTF-8 text cut to at most 255 bytes at a character boundary.
std::string CutToShortString(std::string_view text);

TaskBytes PackTask(const SchedulerTask& task);
// Fails on a record whose kind bytes do not name exactly one kind.
std::optional<SchedulerTask> UnpackTask(const uint8_t* bytes, size_t size);

// Storage in the user settings file (section "Tasks").
struct StoredTask {
  SchedulerTask task;
  std::string mrlMd5;  // "_mrl" key: MD5 of the channel's address, empty for none
};
struct StoredTasks {
  bool enabled = false;
  std::vector<StoredTask> tasks;
  int unreadable = 0;  // positions whose record was missing or had a wrong checksum
};
StoredTasks LoadStoredTasks(const std::string& userIniPath);
bool SaveStoredTasks(const std::string& userIniPath, bool enabled,
                     const std::vector<StoredTask>& tasks);
// Loads the tasks and lets each follow its channel through the "_mrl" key: `lookup` gives the
// channel index less one whose address has that MD5, or -1.
StoredTasks LoadTasksFollowingChannels(const std::string& userIniPath,
                                       const std::function<int(const std::string&)>& lookup);

// The older ".Shed.ini": 32-bit 17, 32-bit enabled, 32-bit count, records.
std::optional<StoredTasks> ReadOlderTaskFile(const std::string& path);

}  // namespace strimora::scheduler
