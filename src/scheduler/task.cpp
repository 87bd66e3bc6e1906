/*
 * Stores scheduler tasks as fixed-size byte records in the "Tasks" section of an INI-style file.
 * PackTask and UnpackTask convert a task to and from a record, using little-endian integers and
 * doubles at fixed offsets and length-prefixed short strings. LoadStoredTasks and SaveStoredTasks
 * wrap the records with a count, an enabled flag and a "<index>_mrl" string per task.
 * LoadTasksFollowingChannels remaps each channel through that string. ReadOlderTaskFile reads a
 * flat binary file made of a 12-byte header followed by records.
 */
#include "scheduler/task.h"

#include <cstring>
#include <fstream>

#include "app/ini.h"

namespace strimora::scheduler {
namespace {

constexpr std::string_view kSection = "Tasks";

void PutInt32(TaskBytes& b, size_t at, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  // Byte i holds bits 8i to 8i+7, whatever the host byte order. For example, 258 is stored as 02
  // 01 00 00 and −1 as FF FF FF FF.
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(u >> (8 * i));
}
int32_t GetInt32(const uint8_t* b, size_t at) {
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(b[at + i]) << (8 * i);
  return static_cast<int32_t>(u);
}
void PutDouble(TaskBytes& b, size_t at, double v) {
  uint64_t u = 0;
  // memcpy takes the double's bit pattern without breaking aliasing rules, and the bytes are then
  // stored low byte first like PutInt32.
  std::memcpy(&u, &v, sizeof u);
  for (int i = 0; i < 8; ++i) b[at + i] = static_cast<uint8_t>(u >> (8 * i));
}
double GetDouble(const uint8_t* b, size_t at) {
  uint64_t u = 0;
  for (int i = 0; i < 8; ++i) u |= static_cast<uint64_t>(b[at + i]) << (8 * i);
  double v = 0;
  std::memcpy(&v, &u, sizeof v);
  return v;
}
void PutShortString(TaskBytes& b, size_t at, std::string_view text) {
  const std::string cut = CutToShortString(text);
  // The layout is one length byte followed by that many text bytes, with no terminator.
  b[at] = static_cast<uint8_t>(cut.size());
  std::memcpy(b.data() + at + 1, cut.data(), cut.size());
}
std::string GetShortString(const uint8_t* b, size_t at) {
  // The length comes from the stored byte, not from any terminator.
  return std::string(reinterpret_cast<const char*>(b + at + 1), b[at]);
}

}  // namespace

bool SchedulerTask::HasWeekdays() const {
  for (bool w : weekdays)
    if (w) return true;
  return false;
}

std::string CutToShortString(std::string_view text) {
  if (text.size() <= kShortStringMax) return std::string(text);
  size_t end = kShortStringMax;
  // Step back over continuation bytes so that no character is split.
  while (end > 0 && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

TaskBytes PackTask(const SchedulerTask& t) {
  // The record starts zeroed, so unused bytes and the space after each short string are stored as
  // zero.
  TaskBytes b{};
  b[offsets::kEnabled] = t.enabled ? 1 : 0;
  PutDouble(b, offsets::kStart, t.start);
  PutDouble(b, offsets::kDate, t.date);
  for (size_t i = 0; i < 7; ++i) b[offsets::kWeekdays + i] = t.weekdays[i] ? 1 : 0;
  // The kind is kept as three separate flag bytes, and exactly one of them is set.
  b[offsets::kKindSwitch] = t.kind == TaskKind::Switch;
  b[offsets::kKindRecord] = t.kind == TaskKind::Record;
  b[offsets::kKindCommand] = t.kind == TaskKind::Command;
  PutInt32(b, offsets::kChannel, t.channel);
  PutShortString(b, offsets::kSubFileName, t.subFileName);
  PutInt32(b, offsets::kActionLess1, t.actionLess1);
  PutShortString(b, offsets::kCommand, t.command);
  PutDouble(b, offsets::kEnd, t.end);
  PutInt32(b, offsets::kAtEnd, t.atEnd);
  PutShortString(b, offsets::kName, t.name);
  return b;
}

std::optional<SchedulerTask> UnpackTask(const uint8_t* b, size_t size) {
  if (size != kTaskRecordSize) return std::nullopt;
  const int kinds = (b[offsets::kKindSwitch] != 0) + (b[offsets::kKindRecord] != 0) +
                    (b[offsets::kKindCommand] != 0);
  // A record with no kind flag or with several is rejected, because its kind cannot be decided.
  if (kinds != 1) return std::nullopt;
  SchedulerTask t;
  t.enabled = b[offsets::kEnabled] != 0;
  t.start = GetDouble(b, offsets::kStart);
  t.date = GetDouble(b, offsets::kDate);
  for (size_t i = 0; i < 7; ++i) t.weekdays[i] = b[offsets::kWeekdays + i] != 0;
  t.kind = b[offsets::kKindSwitch]   ? TaskKind::Switch
           : b[offsets::kKindRecord] ? TaskKind::Record
                                     : TaskKind::Command;
  t.channel = GetInt32(b, offsets::kChannel);
  t.subFileName = GetShortString(b, offsets::kSubFileName);
  t.actionLess1 = GetInt32(b, offsets::kActionLess1);
  t.command = GetShortString(b, offsets::kCommand);
  t.end = GetDouble(b, offsets::kEnd);
  t.atEnd = GetInt32(b, offsets::kAtEnd);
  t.name = GetShortString(b, offsets::kName);
  return t;
}

StoredTasks LoadStoredTasks(const std::string& path) {
  StoredTasks out;
  const std::string countText = app::IniReadString(path, kSection, "count", "0");
  // atoi turns a missing or non-numeric count into 0, which returns an empty result.
  const int count = std::atoi(countText.c_str());
  if (count <= 0) return out;  // no tasks: the scheduler counts as off
  out.enabled = app::IniReadString(path, kSection, "enabled", "1") != "0";
  // The cap of 100000 bounds the loop for a huge count. Unreadable or invalid records are counted
  // and skipped, and the other records keep their own keys.
  for (int i = 0; i < count && i < 100000; ++i) {
    const std::string key = std::to_string(i);
    TaskBytes bytes{};
    if (!app::IniReadStruct(path, kSection, key, bytes.data(), bytes.size())) {
      ++out.unreadable;
      continue;
    }
    auto task = UnpackTask(bytes.data(), bytes.size());
    if (!task) {
      ++out.unreadable;
      continue;
    }
    // The companion "<index>_mrl" string defaults to empty when it is absent.
    out.tasks.push_back({*task, app::IniReadString(path, kSection, key + "_mrl", "")});
  }
  return out;
}

StoredTasks LoadTasksFollowingChannels(const std::string& path,
                                       const std::function<int(const std::string&)>& lookup) {
  StoredTasks out = LoadStoredTasks(path);
  if (!lookup) return out;
  for (auto& st : out.tasks) {
    if (st.mrlMd5.empty()) continue;
    const int index = lookup(st.mrlMd5);
    // A negative lookup result keeps the stored channel, and tasks with an empty string are never
    // looked up.
    if (index >= 0) st.task.channel = index;
  }
  return out;
}

bool SaveStoredTasks(const std::string& path, bool enabled, const std::vector<StoredTask>& tasks) {
  app::IniBatch batch(path);
  // The section is erased first, so keys left over from a longer earlier list do not remain past
  // the new count.
  app::IniEraseSection(path, kSection);
  bool ok = app::IniWriteString(path, kSection, "enabled", enabled ? "1" : "0");
  // With ok placed after the call, every write is attempted even after one fails. The result is
  // true only if all writes and the commit succeed.
  ok = app::IniWriteString(path, kSection, "count", std::to_string(tasks.size())) && ok;
  for (size_t i = 0; i < tasks.size(); ++i) {
    const TaskBytes bytes = PackTask(tasks[i].task);
    const std::string key = std::to_string(i);
    ok = app::IniWriteStruct(path, kSection, key, bytes.data(), bytes.size()) && ok;
    ok = app::IniWriteString(path, kSection, key + "_mrl", tasks[i].mrlMd5) && ok;
  }
  return batch.Commit() && ok;
}

std::optional<StoredTasks> ReadOlderTaskFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  uint8_t head[12];
  if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return std::nullopt;
  // The header holds three little-endian 32-bit values: a first value that must equal 17, an
  // enabled flag where only exactly 1 counts as on, and the record count.
  if (GetInt32(head, 0) != 17) return std::nullopt;
  StoredTasks out;
  out.enabled = GetInt32(head, 4) == 1;
  const int32_t count = GetInt32(head, 8);
  for (int32_t i = 0; i < count && i < 100000; ++i) {
    TaskBytes bytes{};
    // A short read ends the loop and keeps the tasks read so far. Invalid records are skipped
    // without being counted, and the channel string stays empty.
    if (!in.read(reinterpret_cast<char*>(bytes.data()), bytes.size())) break;
    if (auto task = UnpackTask(bytes.data(), bytes.size())) out.tasks.push_back({*task, {}});
  }
  return out;
}

}  // namespace strimora::scheduler
