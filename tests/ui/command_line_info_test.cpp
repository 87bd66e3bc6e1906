// "--help" and "--version" print to the terminal and exit, without a window and without making
// a profile folder: the built program run as a user would run it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "support/test_support.h"

using namespace strimora;

namespace {

struct ProgramRun {
  int status = -1;
  std::string out;
};

// The program with one argument, stopped by `timeout` should it ever open a window instead.
ProgramRun RunProgram(const std::string& profile, const std::string& argument) {
  const std::string command = "env StrimoraProfile='" + profile + "' QT_QPA_PLATFORM=offscreen " +
                              "timeout 20 '" + test::BinDir() + "/strimora' '" + argument + "'";
  ProgramRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[512];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) run.out.append(buffer, n);
  run.status = ::pclose(pipe);
  return run;
}

}  // namespace

TEST(CommandLineInfo, HelpAndVersionPrintAndExit) {
  test::TempDir root;
  const std::string profile = root.File("profile");
  struct Case {
    const char* argument;
    const char* expected;
  };
  const Case cases[] = {{"--help", "/ch N - включить N-ный канал"},
                        {"-h", "--version"},
                        {"/?", "/fs или /fs N"},
                        {"--version", "Strimora "}};
  for (const Case& c : cases) {
    const ProgramRun run = RunProgram(profile, c.argument);
    ASSERT_TRUE(WIFEXITED(run.status)) << c.argument;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << c.argument << ": timed out or failed";
    EXPECT_NE(run.out.find(c.expected), std::string::npos) << c.argument << ": " << run.out;
  }
  struct stat st {};
  EXPECT_NE(::stat(profile.c_str(), &st), 0) << "asking for help made a profile folder";
}
