// File names of recordings and the background recorder's argument string.
#include "recording/recording_names.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/datetime.h"
#include "platform/files.h"
#include "recording/recorder_args.h"
#include "recording/recorder_list.h"
#include "support/test_support.h"

namespace strimora::recording {
namespace {

TEST(RecordingNames, ChannelNamesBecomeSafeFileNameParts) {
  struct Case {
    std::string name, expected;
  } cases[] = {
      {"News: 24/7", "News_ 24_7"},
      {"A|B \"C\" <D> *E? \\F", "A_B _C_ _D_ _E_ _F"},
      {"../../etc/passwd", ".._.._etc_passwd"},
      {"..", "__"},
      {"Первый канал HD", "Первый канал HD"},
      {"tab\there\nnew", "tab_here_new"},
  };
  for (const auto& c : cases) EXPECT_EQ(SafeFileNamePart(c.name), c.expected) << c.name;

  // A very long name is cut to the limit at a character boundary (two-byte letters here).
  std::string longName;
  // 200 copies of the two-byte letter "Ж" give 400 bytes; the cut must land within one byte of the
  // limit and on an even length, so no letter is split.
  for (int i = 0; i < 200; ++i) longName += "Ж";
  const std::string cut = SafeFileNamePart(longName);
  EXPECT_LE(cut.size(), kMaxNamePartBytes);
  EXPECT_GE(cut.size(), kMaxNamePartBytes - 1);
  EXPECT_EQ(cut.size() % 2, 0u) << "no half letter at the end";
}

TEST(RecordingNames, FileNameInTheFolderWithPrefixDateTimeAndExtension) {
  const base::DateTime when = base::EncodeDate(2026, 3, 9) + base::EncodeTime(7, 5, 2);
  // A slash joins folder and name whether or not the folder ends with one; an empty prefix drops
  // the prefix and its separator, while the time always follows a plain "-".
  EXPECT_EQ(RecordingFileName("/rec", "", "-", "News: 24/7", "ts", when),
            "/rec/News_ 24_7-20260309-070502.ts");
  // Mux "ps" gives ".mpg", and "DUMP" in capitals gives ".dump.ts".
  EXPECT_EQ(RecordingFileName("/rec/", "Вечер", "-", "Кино", "ps", when),
            "/rec/Вечер-Кино-20260309-070502.mpg");
  EXPECT_EQ(RecordingFileName("/rec", "A/B", " - ", "C|D", "DUMP", when),
            "/rec/A_B - C_D-20260309-070502.dump.ts");
  // An empty folder becomes "./".
  EXPECT_EQ(RecordingFileName("", "", "-", "X", "mkv", when), "./X-20260309-070502.mkv");
  // Whatever the name, the file stays directly in the folder.
  const std::string evil = RecordingFileName("/rec", "../..", "-", "../../../tmp/x", "ts", when);
  // The last slash at index 4 is the one after "/rec", so neither the prefix nor the name added a
  // directory.
  EXPECT_EQ(evil.rfind('/'), 4u) << evil;
}

TEST(RecordingNames, FolderCheckNamesMissingAndReadOnlyFolders) {
  test::TempDir dir;
  // An empty message means the folder can be used; any other text explains the refusal.
  EXPECT_EQ(CheckRecordingFolder(dir.path()), "");
  EXPECT_NE(CheckRecordingFolder(dir.path() + "/missing"), "");
  // A file is not a folder; /proc takes no new files, not even from the administrator.
  test::WriteFile(dir.File("plain"), "x");
  EXPECT_NE(CheckRecordingFolder(dir.File("plain")), "");
  ASSERT_TRUE(platform::CreateFolder(dir.File("say \"hi\"")));
  // A folder name holding a double quote is refused even though the folder exists and can be
  // written.
  EXPECT_NE(CheckRecordingFolder(dir.File("say \"hi\"")), "") << "a quote would break the chain";
  const std::string message = CheckRecordingFolder("/proc");
  // The refusal for /proc names the folder with a trailing slash.
  EXPECT_NE(message.find("/proc/"), std::string::npos) << message;
  // Only "plain" and the quoted folder are left, so the write check removed whatever it created.
  EXPECT_EQ(platform::ListFolder(dir.path()).size(), 2u) << "the write test leaves nothing behind";
}

TEST(RecorderArgs, BuildAndParseKeepEveryFieldInPlace) {
  RecorderArgs args;
  args.address = "http://h/live?a=1|b=2";
  args.mux = "ts";
  args.file = "/rec/x.ts";
  args.duration = "90";
  args.name = "A|B";
  args.iface = "0.0.0.0";
  args.audio = "rus";
  args.endAction = "4";
  const std::string text = args.Build();
  // The fields run address, mux, file, duration, name, interface, audio, end action between bars;
  // a bar in the address becomes %7C and one in the name becomes "_".
  EXPECT_EQ(text, "|http://h/live?a=1%7Cb=2|ts|/rec/x.ts|90|A_B|0.0.0.0|rus|4|");
  const auto back = ParseRecorderArgs(text);
  ASSERT_TRUE(back);
  // Parsing keeps %7C as it is; it does not decode it.
  EXPECT_EQ(back->address, "http://h/live?a=1%7Cb=2");
  EXPECT_EQ(back->name, "A_B");
  EXPECT_EQ(back->DurationMinutes(), 90);
  EXPECT_EQ(back->audio, "rus");
  EXPECT_EQ(back->endAction, "4");
  EXPECT_FALSE(back->Preview());

  // The mux is lowered to "ps", the file "0" means preview and the duration "0" gives 0 minutes.
  const auto scheduler = ParseRecorderArgs("|udp://@239.1.1.1:1234|PS|0|0|Кино|Auto|0|-1|");
  ASSERT_TRUE(scheduler);
  EXPECT_EQ(scheduler->mux, "ps");
  EXPECT_TRUE(scheduler->Preview());
  EXPECT_EQ(scheduler->DurationMinutes(), 0);

  // An empty address, mux or file makes the parse fail; these are the cases checked here.
  for (const char* incomplete : {"", "|", "||ts|/f|", "|http://h||/f|", "|http://h|ts||5|"}) {
    EXPECT_FALSE(ParseRecorderArgs(incomplete)) << incomplete;
  }
}

TEST(RecorderArgs, RequestOptionsTravelInFieldNineAndTheCookieInTheEnvironment) {
  RecorderArgs args;
  args.address = "http://h/live.ts";
  args.mux = "ts";
  args.file = "/rec/x.ts";
  // Values holding the argument string's separator, the encoding's own separators, blanks and
  // non-ASCII text.
  args.stream.Set("http-user-agent", "Player/1.0 (a|b; c=d&e)");
  args.stream.Set("http-referrer", "http://portal.example/?a=1&b=|2|");
  args.stream.Set("http-origin", "http://портал.example");
  args.stream.Set("http-cookie", "session=s3cr3t|x; other=1");
  const std::string text = args.Build();
  EXPECT_TRUE(text.starts_with("|http://h/live.ts|ts|/rec/x.ts|0||Auto|0|-1|")) << text;
  // Ten bars are the leading one plus one after each of nine fields: the eight above and the
  // options field, so bars inside option values must be encoded.
  EXPECT_EQ(std::count(text.begin(), text.end(), '|'), 10) << text;
  // The cookie never enters the command line; Environment() alone carries it.
  EXPECT_EQ(text.find("s3cr3t"), std::string::npos) << "a command line is readable by all";
  EXPECT_EQ(text.find("cookie"), std::string::npos) << text;
  EXPECT_EQ(text.find(' '), std::string::npos) << text;
  EXPECT_EQ(args.Environment(),
            std::vector<std::string>{"StrimoraStreamCookie=session=s3cr3t|x; other=1"});

  // With the cookie given back as the second argument, the parsed options equal the built ones;
  // without it, the cookie is empty.
  const auto back = ParseRecorderArgs(text, "session=s3cr3t|x; other=1");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->stream, args.stream);
  EXPECT_EQ(back->endAction, "-1");
  EXPECT_EQ(ParseRecorderArgs(text)->stream.Value("http-cookie"), "");

  // Without options the string has its eight fields as before; a cookie alone adds none.
  args.stream = {};
  // Without options, or with only a cookie, no ninth field is written.
  EXPECT_EQ(args.Build(), "|http://h/live.ts|ts|/rec/x.ts|0||Auto|0|-1|");
  EXPECT_TRUE(args.Environment().empty());
  args.stream.Set("http-cookie", "a=b");
  EXPECT_EQ(args.Build(), "|http://h/live.ts|ts|/rec/x.ts|0||Auto|0|-1|");
  // A cookie written into field 9 by hand is not taken: only the environment gives one.
  const auto forged = ParseRecorderArgs("|http://h/|ts|/f.ts|0|n|Auto|0|-1|http-cookie=x&a=b|");
  ASSERT_TRUE(forged);
  EXPECT_EQ(forged->stream.Value("http-cookie"), "");
  EXPECT_EQ(forged->stream.Value("a"), "b");
}

}  // namespace
}  // namespace strimora::recording

namespace strimora::recording {

// The scheduler window's row of a recorder's status text, whether its lines arrive with their
// breaks or joined by blanks (as the message channel carries them).
TEST(RecorderListRows, StatusTextBecomesTheListedRow) {
  // The cases cover status lines split by "\r" and joined by blanks; a blank inside a value ("A
  // b") stays part of it.
  struct Case {
    std::string status;
    std::string channelAndFile;
    std::string sizeAndTime;
    bool recording;
  };
  // The planned "/00:00:00" is dropped but "/01:30:00" is kept; the row counts as recording only
  // with the status "Идёт запись"; an empty status gives an empty row that is not recording.
  const std::vector<Case> cases = {
      {"Статус\t: Идёт запись [TS]\rКанал\t: Первый\rАдрес\t: http://h/a\rФайл\t: rec.ts\r"
       "Размер\t: 3 Mb (00:01:10/00:00:00)",
       "(Первый) rec.ts", "3 Mb (00:01:10)", true},
      {"Статус\t: Идёт запись [PS] Канал\t: News Адрес\t: udp://@239.0.0.1:1234 Файл\t: "
       "News-2026.ps Размер\t: 0 Mb (00:00:05/01:30:00)",
       "News-2026.ps", "0 Mb (00:00:05/01:30:00)", true},
      {"Статус\t: Остановлено Канал\t: A b Адрес\t: x Файл\t: f.ts Размер\t: 1 Mb "
       "(00:00:01/00:00:00)",
       "(A b) f.ts", "1 Mb (00:00:01)", false},
      {"", "", "", false},
  };
  for (const auto& c : cases) {
    const RecorderListRow row = RecorderRowFromStatus(c.status);
    EXPECT_EQ(row.channelAndFile, c.channelAndFile) << c.status;
    EXPECT_EQ(row.sizeAndTime, c.sizeAndTime) << c.status;
    EXPECT_EQ(row.recording, c.recording) << c.status;
  }
}

}  // namespace strimora::recording
