// The libvlc loader: search order and pointer file, generations, the entry-point table, and
// engine creation failures. Real libvlc is used where it is installed; old or broken libraries
// are small stand-ins compiled by the test.
#include "playback/vlc_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <set>

#include "base/text.h"
#include "playback/vlc_plugin.h"
#include "playback_fixture.h"

namespace strimora::playback {
namespace {

using testing::LoggedProfile;

// Used only when dladdr cannot name the file a symbol came from; then SystemLibrary returns this
// folder joined with the soname.
const char* kSystemLibDir = "/usr/lib/x86_64-linux-gnu";

// Opens the library by soname through the system loader, looks up one symbol it must export and
// asks dladdr which file that symbol lives in. This gives the resolved real file, not the soname
// link. Returns empty when dlopen fails.
std::string SystemLibrary(const std::string& name) {
  // Where the system loader finds libvlc; the links below point at the real files.
  Dl_info info{};
  // RTLD_LOCAL keeps the library's symbols out of the global namespace while it is probed.
  void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return {};
  // dladdr works on an address inside a mapped object, not on a handle, so a known export is
  // needed: var_Set for libvlccore, libvlc_new otherwise.
  void* sym = ::dlsym(handle, name.starts_with("libvlccore") ? "var_Set" : "libvlc_new");
  std::string path;
  // The name is copied into a std::string before dlclose, so the result does not depend on the
  // library staying mapped.
  if (sym && ::dladdr(sym, &info) && info.dli_fname) path = info.dli_fname;
  ::dlclose(handle);
  if (path.empty()) path = std::string(kSystemLibDir) + "/" + name;
  return path;
}

// A folder that holds the installed libvlc under its own name (as a copy shipped with the
// program would).
void LinkRealVlcInto(const std::string& folder) {
  // An ASSERT inside a void helper only returns from the helper; the calling test records the
  // failure but carries on.
  ASSERT_TRUE(platform::CreateFolders(folder));
  for (const char* name : {"libvlc.so.5", "libvlccore.so.9"}) {
    const std::string target = SystemLibrary(name);
    ASSERT_FALSE(target.empty()) << name;
    // symlink fails when the link already exists, so each folder must be filled only once. The
    // pointer-file test removes and recreates its folders for each case.
    ASSERT_EQ(::symlink(target.c_str(), (folder + "/" + name).c_str()), 0) << folder;
  }
}

// Compiles stand-in libraries into `folder`: libvlc.so.5 that reports `version`, exports
// every table name except `omit` (for "a,b" rows only the last name, to exercise the
// fallback), whose libvlc_new records its arguments and fails (or, with FAKE_VLC_SUCCEED set,
// succeeds) and whose libvlc_release overwrites the configuration file; and libvlccore.so.9
// with the core names when `withCore`.
bool BuildFakeVlc(const std::string& folder, const std::string& version, bool withCore,
                  const std::string& omit = "") {
  // Without a C compiler this returns false, and every caller asserts with "needs a C compiler".
  if (!test::HaveProgram("cc")) return false;
  // The result is not checked; a missing folder makes the cc step below fail instead.
  platform::CreateFolders(folder);
  // libvlc_new appends each argument and the current VLC_PLUGIN_PATH to the file named by
  // FAKE_VLC_ARGS, closing each call with "--end--", so a test can see every creation attempt in
  // order. On success it keeps the --config= value so that libvlc_release can overwrite that file.
  std::string lib =
      "#include <stdio.h>\n#include <stdlib.h>\n#include <string.h>\n"
      "static char config[4096]; static int root; static void* instance[2] = {&root, 0};\n"
      "const char* libvlc_get_version(void) { return \"" +
      version +
      "\"; }\n"
      "void* libvlc_new(int argc, const char* const* argv) {\n"
      "  const char* f = getenv(\"FAKE_VLC_ARGS\"); FILE* o = f ? fopen(f, \"a\") : 0;\n"
      "  if (o) { for (int i = 0; i < argc; i++) fprintf(o, \"%s\\n\", argv[i]);\n"
      "    const char* p = getenv(\"VLC_PLUGIN_PATH\");\n"
      "    fprintf(o, \"plugins=%s\\n--end--\\n\", p ? p : \"\"); fclose(o); }\n"
      "  if (!getenv(\"FAKE_VLC_SUCCEED\")) return 0;\n"
      "  for (int i = 0; i < argc; i++)\n"
      "    if (!strncmp(argv[i], \"--config=\", 9)) snprintf(config, sizeof config, \"%s\", "
      "argv[i] + 9);\n"
      "  return instance; }\n"
      // The real library may save its configuration when it is released.
      "void libvlc_release(void* i) { FILE* o = config[0] ? fopen(config, \"w\") : 0;\n"
      "  if (o) { fputs(\"written at release\", o); fclose(o); } }\n";
  std::string core;
  // Pre-seeded with the three functions already written above, so the loop below does not define
  // them a second time, which would break the compile.
  std::set<std::string> done = {"libvlc_get_version", "libvlc_new", "libvlc_release"};
  for (const VlcEntryRow& row : VlcEntryRows()) {
    // Only the last name of a row is exported. For a row "x, y", Split gives "x" and " y", and
    // Trim turns the second into "y", so the loader must fall back to y.
    const std::vector<std::string> names = base::Split(row.names, ',');
    const std::string name = base::Trim(names.back());
    // insert().second is false when a name was already emitted, so rows that share a name yield
    // one definition.
    if (name == omit || !done.insert(name).second) continue;
    (row.core ? core : lib) += "void* " + name + "(void) { return 0; }\n";
  }
  // Both sources are written even when withCore is false; the core source is then simply not
  // compiled.
  test::WriteFile(folder + "/fake_vlc.c", lib);
  test::WriteFile(folder + "/fake_core.c", core);
  // The folder is single-quoted so that paths with spaces survive the shell.
  const std::string cc = "cc -shared -fPIC -o '" + folder + "/";
  // The -soname matches the real library's, so the loader sees the same name it would for an
  // installed copy.
  if (test::RunShell(cc + "libvlc.so.5' -Wl,-soname,libvlc.so.5 '" + folder + "/fake_vlc.c'") !=
      0) {
    return false;
  }
  // Without libvlccore the library is treated as the oldest generation (branch 8, as the table
  // below shows), whatever version it reports.
  if (withCore && test::RunShell(cc + "libvlccore.so.9' -Wl,-soname,libvlccore.so.9 '" + folder +
                                 "/fake_core.c'") != 0) {
    return false;
  }
  return true;
}

// Only major.minor decides the branch: 0.9 and 1.0 give 9, 1.1 gives 11, and 2.x and 3.x give 12.
// The codename after the number is ignored. Without a core library the branch is 8 even for
// "3.0.24".
TEST(VlcLoaderTest, GenerationFollowsTheVersion) {
  struct Case {
    const char* version;
    bool core;
    int branch;
  } cases[] = {
      {"1.0.5 Goldeneye", true, 9},  {"1.1.11 The Luggage", true, 11},
      {"2.0.8 Twoflower", true, 12}, {"3.0.24 Vetinari", true, 12},
      {"0.9.10", true, 9},           {"3.0.24", false, 8},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BranchFromVersion(c.version, c.core), c.branch) << c.version;
}

TEST(VlcLoaderTest, InstalledLibraryResolvesTheWholeTable) {
  test::TempDir program;
  // The program folder is empty, so this load can only succeed because the true flag lets the
  // loader fall back to the system library. Compare the missing-library test, where false fails.
  VlcLoader loader({program.path(), true});
  ASSERT_TRUE(loader.Load()) << "libvlc 3 must be installed (libvlc5)";
  EXPECT_EQ(loader.apiBranch(), 12);
  EXPECT_EQ(loader.missingCount(), 0) << base::Join(loader.missingNames(), "; ");
  EXPECT_TRUE(loader.vlcDir().empty()) << "the system copy has no folder of its own";
  EXPECT_TRUE(loader.libraryVersion().starts_with("3.")) << loader.libraryVersion();
  // Each row gives the byte offset of its slot in the api table. memcpy reads the function pointer
  // as a void* without aliasing the struct, and every slot must be filled.
  for (const VlcEntryRow& row : VlcEntryRows()) {
    void* slot = nullptr;
    std::memcpy(&slot, reinterpret_cast<const char*>(&loader.api()) + row.offset, sizeof slot);
    EXPECT_NE(slot, nullptr) << row.names;
  }
  // libvlc 3 has no libvlc_video_set_parent: the row falls back to its second name.
  void* handle = ::dlopen("libvlc.so.5", RTLD_NOW | RTLD_NOLOAD);
  // RTLD_NOLOAD only returns an already mapped library, so this also proves Load left libvlc.so.5
  // loaded.
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(::dlsym(handle, "libvlc_video_set_parent"), nullptr);
  EXPECT_EQ(reinterpret_cast<void*>(loader.api().video_set_parent),
            ::dlsym(handle, "libvlc_media_player_set_hwnd"));
  ::dlclose(handle);
}

// The pointer file libvlc.so.5.path beside the program names the library folder. An absolute path
// is used as given, with its trailing newline dropped. A relative one is resolved against the
// program folder. The result always ends with a slash.
TEST(VlcLoaderTest, PointerFileNamesTheFolderAbsoluteOrRelative) {
  test::TempDir root;
  const std::string program = root.path() + "/prog";
  struct Case {
    std::string content;
    std::string expected;
  } cases[] = {
      {root.path() + "/elsewhere/vlc\n", root.path() + "/elsewhere/vlc/"},
      {"vlc2", program + "/vlc2/"},
  };
  for (const Case& c : cases) {
    // Clears the previous case's pointer file and links so that each case starts from an empty
    // program folder.
    platform::RemoveFolderTree(program);
    ASSERT_TRUE(platform::CreateFolders(program));
    // The expected value minus its trailing slash is the folder that must hold the libraries.
    LinkRealVlcInto(c.expected.substr(0, c.expected.size() - 1));
    test::WriteFile(program + "/libvlc.so.5.path", c.content);
    // With the system fallback off, a successful load proves that the pointer file was followed.
    VlcLoader loader({program, false});
    EXPECT_TRUE(loader.Load()) << c.content;
    EXPECT_EQ(loader.vlcDir(), c.expected);
    EXPECT_EQ(loader.apiBranch(), 12);
    EXPECT_EQ(loader.missingCount(), 0);
  }
}

TEST(VlcLoaderTest, SearchOrderBesideTheProgram) {
  test::TempDir root;
  const std::string program = root.path() + "/app/bin";
  ASSERT_TRUE(platform::CreateFolders(program));
  VlcLoader loader({program, false});
  // Empty while no candidate folder holds libvlc.so.5.
  EXPECT_EQ(loader.FindFolder(), "");
  // Later candidates first, so that each step shows the earlier one winning.
  const std::vector<std::pair<std::string, std::string>> steps = {
      {root.path() + "/app/lib/vlc", program + "/../lib/vlc/"},
      {root.path() + "/app/vlc", program + "/../vlc/"},
      {program + "/vlc", program + "/vlc/"},
      {program, program + "/"},
  };
  // Each step adds the library to a folder that ranks higher than all earlier ones, which are
  // kept. The expected value is therefore the new folder: program, then program/vlc, then
  // program/../vlc, then program/../lib/vlc. The ".." stays unnormalised.
  for (const auto& [folder, expected] : steps) {
    platform::CreateFolders(folder);
    // An empty file is enough, because FindFolder only checks that the file exists and does not
    // load it.
    test::WriteFile(folder + "/libvlc.so.5", "");
    EXPECT_EQ(loader.FindFolder(), expected);
  }
  // A pointer file wins over all of them; one naming a folder without the library is skipped.
  test::WriteFile(program + "/libvlc.so.5.path", "nowhere");
  // "nowhere" holds no library, so the pointer is skipped and the program folder found above still
  // wins.
  EXPECT_EQ(loader.FindFolder(), program + "/");
  platform::CreateFolders(program + "/other");
  test::WriteFile(program + "/other/libvlc.so.5", "");
  test::WriteFile(program + "/libvlc.so.5.path", "other");
  EXPECT_EQ(loader.FindFolder(), program + "/other/");
}

// The log line is expected twice. The failed Load is not remembered: building the plug-in on the
// same loader tries and logs again, unlike the single line after a successful load.
TEST(VlcLoaderTest, MissingLibraryGivesStatusMinusOneWithoutMessage) {
  LoggedProfile profile;
  test::TempDir program;
  int boxes = 0;
  SetVlcErrorHandler([&](uint32_t, const std::string&, const std::string&) { ++boxes; });
  VlcLoader loader({program.path(), false});
  EXPECT_FALSE(loader.Load());
  EXPECT_TRUE(loader.vlcDir().empty());
  {
    TVLCPlugin vlc(0, "", program.File("cfg.ini"), loader);
    // -1 marks a plug-in without an engine; 0 means the engine was created.
    EXPECT_EQ(vlc.status(), -1);
    // Every operation is safe without an engine.
    EXPECT_EQ(vlc.Play("/nonexistent.mkv"), 0);
    vlc.Stop();
    vlc.Pause();
    EXPECT_EQ(vlc.GetTime(), 0);
    EXPECT_FALSE(vlc.IsPlaying());
    EXPECT_FALSE(vlc.TakeSnapshot(program.File("x.jpg")));
    EXPECT_EQ(vlc.ReadLog(), "");
  }
  // The handler is process-wide and captures a local, so it is cleared before the local goes out
  // of scope.
  SetVlcErrorHandler(nullptr);
  EXPECT_EQ(boxes, 0);
  EXPECT_EQ(profile.CountLines("vlc not found"), 2);
}

TEST(VlcLoaderTest, SecondCallDoesNotLoadAgain) {
  LoggedProfile profile;
  test::TempDir program;
  VlcLoader loader({program.path(), true});
  ASSERT_TRUE(loader.Load());
  const VlcApi first = loader.api();
  EXPECT_TRUE(loader.Load());
  // Compares the raw bytes of the whole table, so any slot rewritten by the second Load would
  // show.
  EXPECT_EQ(std::memcmp(&first, &loader.api(), sizeof first), 0);
  EXPECT_EQ(profile.CountLines("vlc modules loaded ver=3."), 1) << profile.Log();
}

TEST(VlcLoaderTest, OldGenerationsAreRefusedWithTheirVersion) {
  LoggedProfile profile;
  struct Case {
    const char* version;
    bool core;
    const char* line;
  } cases[] = {
      {"1.1.11 The Luggage", true,
       "vlc version 1.1.11 The Luggage br=11 is not supported, need 2.0 or newer"},
      {"1.0.5 Goldeneye", true,
       "vlc version 1.0.5 Goldeneye br=9 is not supported, need 2.0 or newer"},
      {"0.8.6i Janus", false, "vlc version 0.8.6i Janus br=8 is not supported, need 2.0 or newer"},
  };
  for (const Case& c : cases) {
    test::TempDir program;
    ASSERT_TRUE(BuildFakeVlc(program.path(), c.version, c.core)) << "needs a C compiler";
    VlcLoader loader({program.path(), false});
    EXPECT_FALSE(loader.Load()) << c.version;
    EXPECT_TRUE(loader.vlcDir().empty());
    // The refusal line carries the full version text and the branch computed for it.
    EXPECT_EQ(profile.CountLines(c.line), 1) << profile.Log();
  }
}

TEST(VlcLoaderTest, OneMissingEntryPointFailsTheLoad) {
  LoggedProfile profile;
  test::TempDir program;
  // Omitting libvlc_log_open, a single-name row, leaves exactly one unresolved entry point.
  ASSERT_TRUE(BuildFakeVlc(program.path(), "3.0.0 Fake", true, "libvlc_log_open"));
  VlcLoader loader({program.path(), false});
  EXPECT_FALSE(loader.Load());
  EXPECT_EQ(loader.missingCount(), 1);
  EXPECT_EQ(loader.missingNames(), std::vector<std::string>{"libvlc_log_open"});
  // A failed load leaves no folder behind, even though the library was found there.
  EXPECT_TRUE(loader.vlcDir().empty());
  EXPECT_EQ(profile.CountLines("vlc entry points missing: 1 (libvlc_log_open)"), 1);

  // The same library with every entry point loads; its plug-ins are its own folder's.
  test::TempDir complete;
  ASSERT_TRUE(BuildFakeVlc(complete.path(), "3.0.0 Fake", true));
  VlcLoader good({complete.path(), false});
  EXPECT_TRUE(good.Load());
  // The same compiled library with nothing omitted loads, and the folder it was found in becomes
  // vlcDir.
  EXPECT_EQ(good.vlcDir(), complete.path() + "/");
}

TEST(VlcEngineTest, CreationFailureRetriesWithoutExtrasThenShowsVlcError) {
  LoggedProfile profile;
  test::TempDir program;
  ASSERT_TRUE(BuildFakeVlc(program.path(), "3.0.0 Fake", true));
  const std::string argsFile = program.File("args.txt");
  // FAKE_VLC_ARGS makes the compiled libvlc_new log its arguments. VLC_PLUGIN_PATH is unset so
  // that the "plugins=" line shows only what the engine sets.
  test::EnvGuard args("FAKE_VLC_ARGS", argsFile.c_str());
  test::EnvGuard pluginPath("VLC_PLUGIN_PATH", nullptr);
  std::vector<std::string> boxes;
  SetVlcErrorHandler([&](uint32_t window, const std::string& caption, const std::string& text) {
    boxes.push_back(std::to_string(window) + "|" + caption + "|" + text);
  });
  VlcLoader loader({program.path(), false});
  {
    // The extras "foo,bar=1" are split at commas and each part becomes "--foo" and "--bar=1". The
    // window id 77 goes to the error box.
    TVLCPlugin vlc(77, "foo,bar=1", program.File("my.Vlc.ini"), loader);
    EXPECT_EQ(vlc.status(), -1);
  }
  SetVlcErrorHandler(nullptr);
  // Exactly one box, shown only after the retry without extras has failed too. It carries the
  // window id, the caption "VLC Error" and the error text.
  EXPECT_EQ(boxes, std::vector<std::string>{"77|VLC Error|Error 0 : "});
  const std::string config = "--config=" + program.File("my.Vlc.ini");
  const std::string plugins = "plugins=" + program.path() + "/plugins";
  // Two creation attempts: the first with the config, the three fixed options and the extras; the
  // second identical but without the extras. Both see VLC_PLUGIN_PATH set to the program's plugins
  // folder.
  EXPECT_EQ(test::ReadFile(argsFile),
            config + "\n--no-osd\n--no-media-library\n--no-video-title-show\n--foo\n--bar=1\n" +
                plugins + "\n--end--\n" + config +
                "\n--no-osd\n--no-media-library\n--no-video-title-show\n" + plugins +
                "\n--end--\n");
}

TEST(VlcEngineTest, ConfigurationFileIsRestoredOrRemovedAfterRelease) {
  test::TempDir program;
  ASSERT_TRUE(BuildFakeVlc(program.path(), "3.0.0 Fake", true));
  // Makes the compiled libvlc_new succeed so that release runs and overwrites the config file.
  test::EnvGuard succeed("FAKE_VLC_SUCCEED", "1");
  test::EnvGuard pluginPath("VLC_PLUGIN_PATH", nullptr);
  VlcLoader loader({program.path(), false});
  const std::string config = program.File("strimora.Vlc.ini");
  test::WriteFile(config, "[core]\nkeep=1\n");
  {
    TVLCPlugin vlc(0, "", config, loader);
    ASSERT_EQ(vlc.status(), 0);
  }
  // The release overwrote the file, yet the content that existed before the engine started is
  // back.
  EXPECT_EQ(test::ReadFile(config), "[core]\nkeep=1\n");
  platform::DeleteFile(config);
  {
    TVLCPlugin vlc(0, "", config, loader);
    ASSERT_EQ(vlc.status(), 0);
  }
  // When no config file existed before, the one written at release is removed.
  EXPECT_FALSE(platform::FileExists(config));
}

}  // namespace
}  // namespace strimora::playback
