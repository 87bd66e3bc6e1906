// The course of the engine install without a bus: which PackageKit call comes next for each
// answer, which ids are installed, and when the apt command has to take over.
#include "playback/engine_install.h"

#include <gtest/gtest.h>

#include <functional>

namespace strimora::playback {
namespace {

// Info value the tests pass for a package that is offered but not installed; the only other info
// value used is pk::kInfoInstalled.
constexpr uint32_t kAvailable = 2;

// The package list fixes the order of the apt command, and PackageNameOfId keeps the text before
// the first ';', or the whole id when it has none.
TEST(EngineInstall, PackagesAndAptCommand) {
  EXPECT_EQ(EnginePackages(),
            (std::vector<std::string>{"libvlc5", "vlc-plugin-base", "vlc-plugin-video-output"}));
  EXPECT_EQ(AptInstallCommand(),
            "sudo apt install libvlc5 vlc-plugin-base vlc-plugin-video-output");
  EXPECT_EQ(PackageNameOfId("libvlc5;3.0.21-1;amd64;debian"), "libvlc5");
  EXPECT_EQ(PackageNameOfId("bare"), "bare");
}

// A look-up transaction resolves the names, then a new transaction installs what was offered.
TEST(EngineInstall, LookUpThenInstallInASecondTransaction) {
  EngineInstallCourse course;
  EXPECT_EQ(course.Start(), InstallStep::CreateTransaction);
  EXPECT_EQ(course.OnTransaction("/1"), InstallStep::Resolve);
  EXPECT_EQ(course.transaction(), "/1");
  // The look-up asks Resolve with bits 16 and 18 set; the test pins the value and nothing else.
  EXPECT_EQ(course.resolveFilter(), (uint64_t{1} << 16) | (uint64_t{1} << 18));
  // Installed names are skipped, other packages ignored, a second offer of a name dropped.
  course.OnPackage(pk::kInfoInstalled, "libvlc5;3.0;amd64;installed:debian");
  course.OnPackage(kAvailable, "vlc-plugin-base;3.0;amd64;debian");
  // The first offer of a name wins, so the 3.0 id stays and the 2.9 id is not added.
  course.OnPackage(kAvailable, "vlc-plugin-base;2.9;amd64;debian");
  course.OnPackage(kAvailable, "vlc;3.0;amd64;debian");
  course.OnPackage(kAvailable, "vlc-plugin-video-output;3.0;amd64;debian");
  // The look-up fills only the first tenth of the bar: 50 percent of it shows as 5.
  EXPECT_EQ(course.OnPercentage(50), 5);
  // A successful look-up that found something to install asks for a second transaction and forgets
  // the first path.
  EXPECT_EQ(course.OnFinished(pk::kExitSuccess), InstallStep::CreateTransaction);
  EXPECT_TRUE(course.transaction().empty());
  EXPECT_EQ(course.OnTransaction("/2"), InstallStep::Install);
  // The ids come in the order they were offered, without the installed libvlc5 and the unrelated
  // vlc.
  EXPECT_EQ(course.installIds(),
            (std::vector<std::string>{"vlc-plugin-base;3.0;amd64;debian",
                                      "vlc-plugin-video-output;3.0;amd64;debian"}));
  EXPECT_EQ(course.installFlags(), uint64_t{1} << 1);
  // The install's own Package signals change nothing; its percentage fills the rest.
  course.OnPackage(kAvailable, "libvlc5;3.0;amd64;debian");
  EXPECT_EQ(course.installIds().size(), 2u);
  // The install takes the remaining 90: unknown shows the 10 already reached, and 50 gives 10 + 50
  // * 90 / 100 = 55.
  EXPECT_EQ(course.OnPercentage(pk::kPercentUnknown), 10);
  EXPECT_EQ(course.OnPercentage(50), 55);
  EXPECT_EQ(course.outcome(), InstallOutcome::Running);
  EXPECT_EQ(course.OnFinished(pk::kExitSuccess), InstallStep::Done);
  EXPECT_EQ(course.outcome(), InstallOutcome::Installed);
  EXPECT_EQ(course.percent(), 100);
  // Late signals after the end change nothing.
  EXPECT_EQ(course.OnFinished(2), InstallStep::Done);
  EXPECT_EQ(course.OnDeadline(), InstallStep::Done);
}

TEST(EngineInstall, EverythingInstalledNeedsNoInstall) {
  EngineInstallCourse course;
  course.Start();
  course.OnTransaction("/1");
  for (const auto& name : EnginePackages())
    course.OnPackage(pk::kInfoInstalled, name + ";1;amd64;x");
  // An available newer version of an installed package is not an install.
  course.OnPackage(kAvailable, "libvlc5;2;amd64;debian");
  // With every name installed the look-up ends the course at once, with no second transaction.
  EXPECT_EQ(course.OnFinished(pk::kExitSuccess), InstallStep::Done);
  EXPECT_EQ(course.outcome(), InstallOutcome::AlreadyInstalled);
}

TEST(EngineInstall, FailuresEndTheCourseWithAReason) {
  // Each case starts from a fresh course after Start; run drives it and returns the last step, and
  // reason is the text the course must report.
  struct Case {
    const char* what;
    std::function<InstallStep(EngineInstallCourse&)> run;
    const char* reason;
  } cases[] = {
      {"no service",
       [](EngineInstallCourse& c) {
         // A failed bus call ends the course with the error text kept verbatim as the reason.
         return c.OnCallError("org.freedesktop.DBus.Error.ServiceUnknown: not there");
       },
       "org.freedesktop.DBus.Error.ServiceUnknown: not there"},
      {"empty path", [](EngineInstallCourse& c) { return c.OnTransaction("/"); },
       "no transaction was created"},
      {"unknown package",
       [](EngineInstallCourse& c) {
         c.OnTransaction("/1");
         // Only libvlc5 is offered, so the reason lists the other names in package-list order,
         // separated by spaces.
         c.OnPackage(kAvailable, "libvlc5;1;amd64;d");
         return c.OnFinished(pk::kExitSuccess);
       },
       "packages not found: vlc-plugin-base vlc-plugin-video-output"},
      {"refused install",
       [](EngineInstallCourse& c) {
         c.OnTransaction("/1");
         for (const auto& n : EnginePackages()) c.OnPackage(kAvailable, n + ";1;amd64;d");
         c.OnFinished(pk::kExitSuccess);
         c.OnTransaction("/2");
         // The error code and its text are kept and quoted in the reason once the install finishes
         // with a non-success exit.
         c.OnErrorCode(49, "Not authorized");
         return c.OnFinished(2);
       },
       "install failed (error 49: Not authorized)"},
      {"cancelled look-up",
       [](EngineInstallCourse& c) {
         c.OnTransaction("/1");
         return c.OnFinished(pk::kExitCancelled);
       },
       "look-up cancelled"},
      {"deadline",
       [](EngineInstallCourse& c) {
         c.OnTransaction("/1");
         return c.OnDeadline();
       },
       "the package service did not finish in time"},
  };
  // A new course for each case, so no state leaks from one failure into the next.
  for (const auto& c : cases) {
    EngineInstallCourse course;
    course.Start();
    EXPECT_EQ(c.run(course), InstallStep::Failed) << c.what;
    EXPECT_EQ(course.outcome(), InstallOutcome::Failed) << c.what;
    EXPECT_EQ(course.reason(), c.reason) << c.what;
  }
}

}  // namespace
}  // namespace strimora::playback
