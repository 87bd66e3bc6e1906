// The engine on the installed libvlc without playback: its arguments, the pending-option
// mechanism, rate and volume rules, and the facade's settings.
#include <sys/resource.h>
#include <unistd.h>

#include "playback/player_facade.h"
#include "playback/vlc_plugin.h"
#include "playback_fixture.h"

namespace strimora::playback {
namespace {

using testing::kDummyOutputs;
using testing::LoggedProfile;

class EngineTest : public ::testing::Test {
 protected:
  LoggedProfile profile;
  // Members initialise in declaration order, so profile exists before its folder is used here.
  std::string config = profile.dir().File("strimora.Vlc.ini");
};

TEST_F(EngineTest, ArgumentsAndUnknownExtraOptionRetry) {
  {
    TVLCPlugin vlc(0, kDummyOutputs, config);
    ASSERT_EQ(vlc.status(), 0);
    // The config, the three fixed switches, then each extra option with "--" prepended.
    EXPECT_EQ(vlc.EngineArguments(),
              (std::vector<std::string>{"--config=" + config, "--no-osd", "--no-media-library",
                                        "--no-video-title-show", "--aout=dummy", "--vout=dummy"}));
  }
  // libvlc refuses options it does not know; the engine then starts without the extras.
  int boxes = 0;
  SetVlcErrorHandler([&](uint32_t, const std::string&, const std::string&) { ++boxes; });
  {
    // libvlc refuses the unknown option. The engine retries without extras, keeping only the four
    // base arguments, and shows no error box.
    TVLCPlugin vlc(0, "aout=dummy,no-such-option-here", config);
    EXPECT_EQ(vlc.status(), 0);
    EXPECT_EQ(vlc.EngineArguments().size(), 4u);
  }
  SetVlcErrorHandler(nullptr);
  EXPECT_EQ(boxes, 0);
  EXPECT_EQ(profile.CountLines("vlc engine failed, retry without extra options"), 1);
}

TEST_F(EngineTest, PendingOptionRules) {
  TVLCPlugin vlc(0, kDummyOutputs, config);
  ASSERT_EQ(vlc.status(), 0);
  using V = std::vector<std::string>;
  // Each step sets one variable and gives the full list of media options expected afterwards, in
  // order.
  struct Step {
    const char* name;
    std::string value;
    V options;  // the media options after the step
  } steps[] = {
      {"deinterlace", "1", {":deinterlace=1"}},
      {"deinterlace", "0", {}},            // "0" switches an ordinary option off
      {"contrast", "0", {":contrast=0"}},  // but is a value for the picture options
      {"conf::gamma", "0", {":contrast=0", ":conf::gamma=0"}},
      {"sout",
       "#std{access=file,mux=ts,dst=/tmp/x.ts}",
       {":contrast=0", ":conf::gamma=0", ":sout=#std{access=file,mux=ts,dst=/tmp/x.ts}"}},
      {"sout", "", {":contrast=0", ":conf::gamma=0"}},
      {"network-caching", "300", {":contrast=0", ":conf::gamma=0", ":network-caching=300"}},
      {"network-caching", "1000", {":contrast=0", ":conf::gamma=0", ":network-caching=1000"}},
      {"never-set", "off", {":contrast=0", ":conf::gamma=0", ":network-caching=1000"}},
      {"contrast", "off", {":conf::gamma=0", ":network-caching=1000"}},
      {"no-sout-file-append",
       "1",
       {":conf::gamma=0", ":network-caching=1000", ":no-sout-file-append"}},
  };
  for (const Step& s : steps) {
    // Options are not sent at once; they are kept pending and read back through MediaOptions.
    vlc.SetVar(s.name, s.value);
    EXPECT_EQ(vlc.MediaOptions(), s.options) << s.name << "=" << s.value;
  }
  // A name with or without the "conf::" prefix finds the same option, whichever form stored it.
  EXPECT_EQ(vlc.GetVar("gamma"), "0");
  EXPECT_EQ(vlc.GetVar("conf::network-caching"), "1000");
  EXPECT_EQ(vlc.GetVar("no-sout-file-append"), "1");
  // An empty value removed sout, so reading it gives the empty string.
  EXPECT_EQ(vlc.GetVar("sout"), "");
  // The video window is not an option: it goes to the player at once.
  vlc.SetVar("drawable", "4242");
  // drawable is passed to the player as its window at once; it is not stored, so GetVar returns
  // nothing.
  EXPECT_EQ(vlc.ParentWindow(), 4242u);
  EXPECT_EQ(vlc.GetVar("drawable"), "");
  vlc.SetVar("http-user-agent", std::string(300, 'a'));
  // Values are cut to 255 characters: 300 set, 255 read back.
  EXPECT_EQ(vlc.GetVar("http-user-agent"), std::string(255, 'a'));
}

// ChangeRate adds delta, but a slowdown stops at 1.0. Starting at 1.0, -0.5 stays at 1.0; +1 gives
// 2.0; -0.5 gives 1.5; and -0.75 would give 0.75 but yields 1.0.
TEST_F(EngineTest, RateNeverDropsBelowNormalWhenSlowingDown) {
  TVLCPlugin vlc(0, kDummyOutputs, config);
  ASSERT_EQ(vlc.status(), 0);
  struct Step {
    float delta;
    float rate;
  } steps[] = {{-0.5f, 1.0f}, {1.0f, 2.0f}, {-0.5f, 1.5f}, {-0.75f, 1.0f}};
  for (const Step& s : steps) {
    vlc.ChangeRate(s.delta);
    EXPECT_FLOAT_EQ(vlc.GetRate(), s.rate) << s.delta;
  }
}

TEST_F(EngineTest, VersionKeepsTheFirstWord) {
  TVLCPlugin vlc(0, kDummyOutputs, config);
  ASSERT_EQ(vlc.status(), 0);
  const std::string full = ProcessVlcLoader().libraryVersion();
  ASSERT_NE(full.find(' '), std::string::npos) << full;
  // The engine's version is the loader's version text up to the first space, for example "3.0.24"
  // from "3.0.24 Vetinari".
  EXPECT_EQ(vlc.GetVersion(), full.substr(0, full.find(' ')));
  // Empty because the installed system library has no folder of its own.
  EXPECT_EQ(vlc.GetVlcDir(), "");
}

TEST_F(EngineTest, FacadeVolumeMuteAndSetVarLogLines) {
  PlayerFacade facade;
  ASSERT_TRUE(facade.LoadEngine(0, kDummyOutputs, config));
  std::string agent;
  facade.SetUserAgentHook([&](const std::string& value) { agent = value; });
  facade.player_togglemute(1);
  EXPECT_TRUE(facade.primary()->GetMute());
  // The facade's volume reads back as 100 after 50 is set, and setting it clears mute.
  facade.player_setvolume(50);
  EXPECT_EQ(facade.player_getvolume(), 100);
  EXPECT_FALSE(facade.primary()->GetMute()) << "setting the volume unmutes";
  // From the unmuted state, -1 mutes again as 1 did at the start.
  facade.player_togglemute(-1);
  EXPECT_TRUE(facade.primary()->GetMute());
  // The facade passes the value to the user-agent hook as well as to the engine.
  facade.player_setvar("http-user-agent", "Strimora/1");
  EXPECT_EQ(agent, "Strimora/1");
  EXPECT_EQ(facade.primary()->GetVar("http-user-agent"), "Strimora/1");

  // A secondary player receives every option as well.
  facade.SetSecondary(std::make_unique<TVLCPlugin>(0, kDummyOutputs, config));
  // With a secondary player set, player_setvar reaches it as well.
  facade.player_setvar("network-caching", "1500");
  EXPECT_EQ(facade.secondary()->GetVar("network-caching"), "1500");

  const std::string log = profile.Log();
  const std::vector<std::string> ordered = {"begin loading vlc",
                                            "vlc loaded br=12 ver=3.",
                                            " dir=/",
                                            "player_togglemute",
                                            "player_setvolume 50",
                                            "player_setvar http-user-agent=Strimora/1",
                                            "player_setvar network-caching=1500"};
  // Each line is searched from where the previous one was found, so the lines must appear in this
  // order.
  size_t at = 0;
  for (const std::string& line : ordered) {
    const size_t found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << log;
    at = found;
  }
}

TEST_F(EngineTest, PriorityNamesChangeSchedulingAndWriteNoLine) {
  PlayerFacade facade;
  // getpriority can return -1 as a valid value, so errno is cleared first to tell that apart from
  // an error.
  errno = 0;
  const int before = ::getpriority(PRIO_PROCESS, 0);
  // Priority names act on the process without an engine; "0" for realtime-priority leaves the
  // priority unchanged.
  facade.player_setvar("realtime-priority", "0");
  EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), before);
  facade.player_setvar("high-priority", "1");
  const int after = ::getpriority(PRIO_PROCESS, 0);
  if (::geteuid() == 0) {
    EXPECT_EQ(after, -10);
    // Restores the nice value read before, so later tests run at the usual priority.
    RaiseProcessPriority(before);  // put the test process back
  } else {
    EXPECT_EQ(after, before) << "raising the priority needs the right to";
  }
  // The priority names change scheduling only and write no player_setvar line.
  EXPECT_EQ(profile.CountLines("player_setvar"), 0);
}

}  // namespace
}  // namespace strimora::playback
