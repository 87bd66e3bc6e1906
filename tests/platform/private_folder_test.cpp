// Private folders and removal that never follows a symlink.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/process.h"
#include "support/test_support.h"

using namespace strimora;
using namespace strimora::platform;

TEST(RemoveFolderTree, RemovesSymlinksAsLinksAndNeverTheirTargets) {
  test::TempDir work, outside;
  test::WriteFile(outside.File("precious.txt"), "keep me");
  const std::string tree = work.File("tree");
  ASSERT_TRUE(CreateFolders(tree + "/a/b"));
  test::WriteFile(tree + "/a/b/file.txt", "x");
  test::WriteFile(tree + "/top.txt", "x");
  ASSERT_EQ(symlink(outside.path().c_str(), (tree + "/a/link-to-folder").c_str()), 0);
  ASSERT_EQ(symlink(outside.File("precious.txt").c_str(), (tree + "/a/link-to-file").c_str()), 0);
  EXPECT_TRUE(RemoveFolderTree(tree));
  EXPECT_FALSE(PathExists(tree));
  EXPECT_EQ(test::ReadFile(outside.File("precious.txt")), "keep me");

  // A symlink given as the folder itself goes as a link; what it points at stays.
  const std::string link = work.File("link");
  ASSERT_EQ(symlink(outside.path().c_str(), link.c_str()), 0);
  RemoveFolderTree(link);
  struct stat st {};
  EXPECT_NE(lstat(link.c_str(), &st), 0);
  EXPECT_EQ(test::ReadFile(outside.File("precious.txt")), "keep me");
  // Emptying through a symlinked folder does not happen either.
  ASSERT_EQ(symlink(outside.path().c_str(), link.c_str()), 0);
  EXPECT_FALSE(RemoveFolderContents(link));
  EXPECT_EQ(test::ReadFile(outside.File("precious.txt")), "keep me");
  EXPECT_FALSE(RemoveFolderTree(work.File("missing")));
}

TEST(PrivateFolder, OnlyARealFolderOfThisUserThatOthersCannotWrite) {
  test::TempDir work, outside;
  const std::string made = work.File("made");
  ASSERT_TRUE(EnsurePrivateFolder(made));
  struct stat st {};
  ASSERT_EQ(lstat(made.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(EnsurePrivateFolder(made));  // an existing private folder is fine

  const std::string link = work.File("link");
  ASSERT_EQ(symlink(outside.path().c_str(), link.c_str()), 0);
  EXPECT_FALSE(EnsurePrivateFolder(link));

  const std::string open = work.File("open");
  ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
  ASSERT_EQ(chmod(open.c_str(), 0777), 0);
  EXPECT_FALSE(EnsurePrivateFolder(open));
  ASSERT_EQ(lstat(open.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0777u);  // refused, not taken over

  const std::string file = work.File("file");
  test::WriteFile(file, "");
  EXPECT_FALSE(EnsurePrivateFolder(file));
  if (getuid() == 0) {
    const std::string foreign = work.File("foreign");
    ASSERT_EQ(mkdir(foreign.c_str(), 0700), 0);
    ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(EnsurePrivateFolder(foreign));
  }
}

TEST(PrivateFolder, RuntimeFolderRefusesAPlantedSymlink) {
  test::TempDir runtime, outside;
  test::EnvGuard rt("XDG_RUNTIME_DIR", runtime.path().c_str());
  EXPECT_EQ(RuntimeFolder(), runtime.path() + "/strimora");
  EXPECT_TRUE(IsPrivateFolder(RuntimeFolder()));

  test::TempDir planted;
  ASSERT_EQ(symlink(outside.path().c_str(), planted.File("strimora").c_str()), 0);
  test::EnvGuard rt2("XDG_RUNTIME_DIR", planted.path().c_str());
  const std::string folder = RuntimeFolder();
  EXPECT_NE(folder, planted.File("strimora"));
  EXPECT_TRUE(folder.empty() || IsPrivateFolder(folder)) << folder;
}
