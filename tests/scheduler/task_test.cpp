/*
 * Checks the scheduler's fixed-size task record and how it is stored. A record built by hand at
 * known byte offsets must unpack to the expected fields and pack back to the same bytes. Records
 * without exactly one kind, or of the wrong length, are refused, and names too long for their
 * length byte are cut where a two-byte UTF-8 character ends. Saved tasks go into an ini file as
 * hex text under their position plus a count, and load back with their channel looked up again by
 * MD5. A record whose checksum fails is skipped but counted, and a binary task file is read only
 * when its leading marker matches.
 */
#include "scheduler/task.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "app/ini.h"
#include "support/test_support.h"

namespace strimora::scheduler {
namespace {

// A record built byte by byte from the stored layout, independent of PackTask.
TaskBytes HandBuiltRecord() {
  // Each string field is a length byte followed by its bytes: 3 at offset 40 then "abc", 5 at 300
  // then the command, the name's byte count at 572 then its UTF-8 bytes; every other byte stays
  // zero.
  TaskBytes b{};
  b[0] = 1;
  const double start = base::EncodeDate(2026, 12, 13) + base::EncodeTime(21, 30, 0);
  const double date = base::EncodeDate(2026, 12, 14);
  const double end = base::EncodeTime(23, 15, 0);
  std::memcpy(&b[8], &start, 8);  // little-endian host
  std::memcpy(&b[16], &date, 8);
  b[24 + 2] = 1;  // third box, "Ср"
  b[32] = 1;      // recording
  // The int32 fields go to 36 (channel), 296 (action) and 568 (the value read back as atEnd),
  // copied in host byte order like the doubles.
  const int32_t channel = 41, action = 2, atEnd = 4;
  std::memcpy(&b[36], &channel, 4);
  b[40] = 3;
  std::memcpy(&b[41], "abc", 3);
  std::memcpy(&b[296], &action, 4);
  b[300] = 5;
  std::memcpy(&b[301], "$ls x", 5);
  std::memcpy(&b[560], &end, 8);
  std::memcpy(&b[568], &atEnd, 4);
  // Six Cyrillic letters of two bytes each, so the length byte is 12.
  const std::string name = "Запись";
  b[572] = static_cast<uint8_t>(name.size());
  std::memcpy(&b[573], name.data(), name.size());
  return b;
}

TEST(TaskRecord, ReadsHandBuiltLayoutAndWritesItBackByteForByte) {
  const TaskBytes b = HandBuiltRecord();
  auto t = UnpackTask(b.data(), b.size());
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->enabled);
  EXPECT_DOUBLE_EQ(t->start, base::EncodeDate(2026, 12, 13) + base::EncodeTime(21, 30, 0));
  EXPECT_DOUBLE_EQ(t->date, base::EncodeDate(2026, 12, 14));
  EXPECT_EQ(t->weekdays, (std::array<bool, 7>{false, false, true, false, false, false, false}));
  EXPECT_EQ(t->kind, TaskKind::Record);
  EXPECT_EQ(t->channel, 41);
  EXPECT_EQ(t->subFileName, "abc");
  EXPECT_EQ(t->actionLess1, 2);
  EXPECT_EQ(t->command, "$ls x");
  EXPECT_DOUBLE_EQ(t->end, base::EncodeTime(23, 15, 0));
  EXPECT_EQ(t->atEnd, 4);
  EXPECT_EQ(t->name, "Запись");
  // Packing must reproduce every byte, so the bytes no field covers have to come out zero as well.
  EXPECT_EQ(PackTask(*t), b);
}

// The kind is chosen by the two flag bytes at 32 and 33: both set or both clear is refused, as is
// a buffer one byte shorter than the record.
TEST(TaskRecord, RejectsRecordsWithoutExactlyOneKind) {
  TaskBytes b = HandBuiltRecord();
  b[33] = 1;  // recording and command
  EXPECT_FALSE(UnpackTask(b.data(), b.size()));
  b[32] = b[33] = 0;
  EXPECT_FALSE(UnpackTask(b.data(), b.size()));
  EXPECT_FALSE(UnpackTask(b.data(), b.size() - 1));
}

TEST(TaskRecord, LongCyrillicNameIsCutAtACharacterBoundary) {
  std::string name;
  for (int i = 0; i < 150; ++i) name += "Ж";  // 300 bytes, two per character
  SchedulerTask t;
  t.name = name;
  const TaskBytes b = PackTask(t);
  EXPECT_EQ(b[572], 254);  // 127 whole characters; 255 would split the 128th
  auto back = UnpackTask(b.data(), b.size());
  ASSERT_TRUE(back);
  // The unpacked name is exactly the first 254 bytes, that is the first 127 whole characters.
  EXPECT_EQ(back->name, name.substr(0, 254));
  EXPECT_EQ(CutToShortString("Жa" + name).size(), 255u);  // odd start: 255 fits exactly
  EXPECT_EQ(CutToShortString("abc"), "abc");
}

TEST(TaskStorage, SavedTasksLoadBackAndFollowTheirChannel) {
  test::TempDir dir;
  const std::string ini = dir.File("strimora.User.ini");
  SchedulerTask a;
  a.name = "первая";
  a.channel = 4;
  SchedulerTask b;
  b.kind = TaskKind::Command;
  b.actionLess1 = kActionCommand;
  b.command = "$updatem3u";
  // The false argument is read back as the scheduler's enabled flag; each task is saved with a
  // channel MD5, empty for the command task.
  ASSERT_TRUE(SaveStoredTasks(ini, false, {{a, "0123456789abcdef0123456789abcdef"}, {b, ""}}));

  // The stored form: hex bytes and a checksum byte under the position.
  const std::string text = app::IniReadString(ini, "Tasks", "0", "");
  // kTaskRecordSize bytes give twice as many hex digits, and the checksum byte adds two more.
  EXPECT_EQ(text.size(), kTaskRecordSize * 2 + 2);
  EXPECT_EQ(app::IniReadString(ini, "Tasks", "count", ""), "2");

  // The list was reordered: the channel with that MD5 now sits at index 9.
  auto loaded = LoadTasksFollowingChannels(ini, [](const std::string& md5) {
    return md5 == "0123456789abcdef0123456789abcdef" ? 9 : -1;
  });
  EXPECT_FALSE(loaded.enabled);
  ASSERT_EQ(loaded.tasks.size(), 2u);
  EXPECT_EQ(loaded.tasks[0].task.name, "первая");
  // Channel 4 as saved becomes 9, the index the callback returns for the stored MD5.
  EXPECT_EQ(loaded.tasks[0].task.channel, 9);
  EXPECT_EQ(loaded.tasks[1].task.command, "$updatem3u");
  EXPECT_EQ(loaded.tasks[1].task.kind, TaskKind::Command);
}

TEST(TaskStorage, DamagedRecordIsSkippedButCounted) {
  test::TempDir dir;
  const std::string ini = dir.File("strimora.User.ini");
  SchedulerTask a;
  // Two identical default tasks with the scheduler on; only the first record is damaged below.
  ASSERT_TRUE(SaveStoredTasks(ini, true, {{a, ""}, {a, ""}}));
  std::string text = app::IniReadString(ini, "Tasks", "0", "");
  text[0] = text[0] == '0' ? '1' : '0';  // the checksum no longer matches
  ASSERT_TRUE(app::IniWriteString(ini, "Tasks", "0", text));
  auto loaded = LoadStoredTasks(ini);
  EXPECT_TRUE(loaded.enabled);
  EXPECT_EQ(loaded.tasks.size(), 1u);
  EXPECT_EQ(loaded.unreadable, 1);
  // No tasks at all: the scheduler counts as off.
  EXPECT_FALSE(LoadStoredTasks(dir.File("none.ini")).enabled);
}

TEST(TaskStorage, OlderBinaryFileIsReadOnlyWithItsMarker) {
  test::TempDir dir;
  SchedulerTask t;
  t.name = "old";
  const TaskBytes rec = PackTask(t);
  auto write = [&](int32_t marker) {
    std::ofstream out(dir.File("strimora.Shed.ini"), std::ios::binary);
    // Three int32 values (the marker, then two ones) come before one packed record.
    const int32_t head[3] = {marker, 1, 1};
    out.write(reinterpret_cast<const char*>(head), sizeof head);
    out.write(reinterpret_cast<const char*>(rec.data()), rec.size());
  };
  write(17);
  auto older = ReadOlderTaskFile(dir.File("strimora.Shed.ini"));
  ASSERT_TRUE(older);
  EXPECT_TRUE(older->enabled);
  ASSERT_EQ(older->tasks.size(), 1u);
  EXPECT_EQ(older->tasks[0].task.name, "old");
  write(16);
  // The same file with marker 16 gives no result at all.
  EXPECT_FALSE(ReadOlderTaskFile(dir.File("strimora.Shed.ini")));
}

}  // namespace
}  // namespace strimora::scheduler
