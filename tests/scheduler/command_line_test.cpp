/*
 * Checks the command side of command tasks. A line is split into words with shell-like quoting but
 * without a shell, placeholders are then substituted inside the words, and the program is started
 * directly. The hostile-name tests show a channel name full of shell syntax arriving as one
 * argument and running nothing.
 */
#include "scheduler/command_line.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/process.h"
#include "support/test_support.h"

namespace strimora::scheduler {
namespace {

using Words = std::vector<std::string>;

TEST(SplitCommandWords, Table) {
  struct Case {
    const char* line;
    std::optional<Words> words;
  };
  // Inside double quotes, a backslash escapes a quote, a backslash or a dollar and is kept before
  // other letters. Single quotes keep everything as written. Adjacent quoted pieces join into one
  // word, and shell operators are plain words. An unclosed quote or a trailing backslash yields
  // nullopt.
  const Case cases[] = {
      {"", Words{}},
      {"   \t ", Words{}},
      {"ls -l /tmp", Words{"ls", "-l", "/tmp"}},
      {"  a   b  ", Words{"a", "b"}},
      {R"("/opt/my prog/run" /bgrec "|x|ps|y|")", Words{"/opt/my prog/run", "/bgrec", "|x|ps|y|"}},
      {R"('single $(quoted) "x"')", Words{R"(single $(quoted) "x")"}},
      {R"("a \"b\" \\ \$HOME \n")", Words{R"(a "b" \ $HOME \n)"}},
      {R"(a\ b c\"d)", Words{"a b", "c\"d"}},
      {R"(pre"mid dle"'post')", Words{"premid dlepost"}},
      {R"("" x '')", Words{"", "x", ""}},
      {"x; rm -rf ~ && y | z", Words{"x;", "rm", "-rf", "~", "&&", "y", "|", "z"}},
      {R"("unclosed)", std::nullopt},
      {"'unclosed", std::nullopt},
      {"trailing\\", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitCommandWords(c.line), c.words) << c.line;
}

TEST(Placeholders, ReplacedInsideWordsInOnePass) {
  PlaceholderValues v;
  v.self = "/usr/bin/strimora";
  v.name = "x; touch /tmp/owned %self%";
  v.mrl = "http://h/$(id)";
  v.capdir = CaptureFolderPlaceholder("/rec");
  v.subfn = "s";
  v.dur = "45";
  v.date = "20261213";
  v.time = "213000";
  // Substitution happens after splitting and in one pass. The name's spaces and semicolon stay
  // inside its word, and the %self% it contains is not expanded again. %ip% has no value here and
  // becomes empty.
  auto words = BuildCommand(
      R"("%self%" /bgrec "|%mrl%|ps|%capdir%%subfn% - %name%-%date%-%time%.mpg|%dur%|%name%|%ip%|0|-1|")",
      v);
  ASSERT_TRUE(words);
  EXPECT_EQ(*words,
            (Words{"/usr/bin/strimora", "/bgrec",
                   "|http://h/$(id)|ps|/rec/s - x; touch /tmp/owned %self%-20261213-213000.mpg|45|"
                   "x; touch /tmp/owned %self%||0|-1|"}));
  PlaceholderValues mux;
  mux.mux = "ts";
  // Stray percent signs next to a known placeholder are kept as they are.
  EXPECT_EQ(SubstitutePlaceholders("100%%mux%%", mux), "100%ts%");
  EXPECT_FALSE(BuildCommand("   ", v));
  EXPECT_FALSE(BuildCommand("%subfn% x", {}));  // the program word ends up empty
}

TEST(Placeholders, FolderAndInterfaceValues) {
  // An empty folder becomes the current directory, and a trailing slash is added only when it is
  // missing.
  EXPECT_EQ(CaptureFolderPlaceholder(""), "./");
  EXPECT_EQ(CaptureFolderPlaceholder("/v"), "/v/");
  EXPECT_EQ(CaptureFolderPlaceholder("/v/"), "/v/");
  EXPECT_EQ(InterfacePlaceholder("192.168.1.5"), "192.168.1.5");
  // An address carrying a port becomes the any-address.
  EXPECT_EQ(InterfacePlaceholder("10.0.0.1:4022"), "0.0.0.0");
}

TEST(StartCommand, HostileChannelNameReachesTheProgramAsOneArgument) {
  test::TempDir dir;
  const std::string owned = dir.File("owned");
  const std::string out = dir.File("args");
  PlaceholderValues v;
  v.name = "x; touch " + owned + " $(touch " + owned + ") `touch " + owned + "` ' \"";
  // printf writes each argument on its own line into the file named by the shell-free
  // redirection below: the test runs /bin/sh only as the named program, with the name as $1.
  auto words = BuildCommand("/bin/sh -c 'printf \"%s\\n\" \"$1\" > \"$0\"' " + out + " %name%", v);
  ASSERT_TRUE(words);
  // Five words: the shell, -c, the script, the output path as $0 and the substituted name as $1.
  ASSERT_EQ(words->size(), 5u);
  EXPECT_EQ((*words)[4], v.name);
  const StartResult r = StartCommand(*words);
  ASSERT_GT(r.pid, 0);
  EXPECT_EQ(platform::WaitProcess(r.pid), 0);
  EXPECT_EQ(test::ReadFile(out), v.name + "\n");
  struct stat st {};
  // The owned file must not exist, which shows that none of the three command forms in the name
  // ran.
  EXPECT_NE(::stat(owned.c_str(), &st), 0) << "the channel name ran a command";
}

TEST(StartCommand, MissingProgramReportsItsError) {
  const StartResult r = StartCommand({"strimora-no-such-program-x", "a"});
  // A program that cannot be found gives pid -1 and the errno of the failed start.
  EXPECT_EQ(r.pid, -1);
  EXPECT_EQ(r.error, ENOENT);
  const StartResult found = StartCommand({"true"});  // looked up on PATH
  ASSERT_GT(found.pid, 0);
  EXPECT_EQ(platform::WaitProcess(found.pid), 0);
}

}  // namespace
}  // namespace strimora::scheduler
