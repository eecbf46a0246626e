// Saving the level pair against kills and other programs: a save killed
// (SIGKILL) before any one of its system calls, a load racing saves, the
// temporaries that killed saves leave, and intent records that are none.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "levelfile.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr int SAVER_SECONDS = 2; // how long the racing savers run, a bound only
constexpr int LOADS_MAX = 200000;

LevelData LevelOf(int width, int height, int doors) {
  LevelData data;
  std::memset(&data, 0, sizeof data);
  data.gunEnabled = 1;
  data.levelWidth = static_cast<uint8_t>(width);
  data.levelHeight = static_cast<uint8_t>(height);
  data.tiles[1][1] = MAP_SOLID;
  data.buttonCount = 1;
  data.buttons[1] = Button{1, 2, BUTTON_KIND_PLATE};
  data.doorCount = static_cast<uint8_t>(doors);
  for (int i = 1; i <= doors; ++i) data.doors[i] = Door{1, 2, static_cast<uint8_t>(i), 3, 1};
  return data;
}

// Two versions of a pair that no mix of their files can pass for: the width
// comes from the .map, the door count from the .mst.
const LevelData OLD_LEVEL = LevelOf(4, 3, 1);
const LevelData NEW_LEVEL = LevelOf(LEVEL_MAX_WIDTH, EDITOR_MAX_HEIGHT, 3); // more than one buffer of .map

enum class Version { OLD, NEW, MIXED };

Version VersionOf(const LevelData &data) {
  if (data.levelWidth == OLD_LEVEL.levelWidth && data.doorCount == OLD_LEVEL.doorCount) return Version::OLD;
  if (data.levelWidth == NEW_LEVEL.levelWidth && data.doorCount == NEW_LEVEL.doorCount) return Version::NEW;
  return Version::MIXED;
}

std::string Bytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Saves `level` in a child that stops itself just before the step-th counted
// system call of the save; the stopped child is then killed. False when the
// save ended before that step.
bool KillSaveBeforeStep(const std::string &base, const LevelData &level, int step, bool noLinks) {
  pid_t child = fork();
  if (child == 0) {
    ArmWriteStop(step, noLinks);
    FileStatus status{};
    _exit(WriteLevelFiles(base.c_str(), level, status) ? 0 : 1);
  }
  int wait;
  waitpid(child, &wait, WUNTRACED);
  if (!WIFSTOPPED(wait)) return false;
  kill(child, SIGKILL);
  waitpid(child, &wait, 0);
  return true;
}

class LevelSaveTest : public TempFolderTest {
protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    base = PathOf("lvl");
  }
  void SaveOld() {
    FileStatus status{};
    ASSERT_TRUE(WriteLevelFiles(base.c_str(), OLD_LEVEL, status)) << status.reason;
  }
  // Loads as the game does, under another spelling of the name.
  bool Load(LevelData &data, FileStatus &status) {
    status = FileStatus{};
    return ReadLevelFiles(PathOf("LVL.MAP").c_str(), PathOf("LVL.MST").c_str(), false, LEVEL_MAX_HEIGHT, data,
                          status);
  }
  std::vector<std::string> Temporaries() const {
    std::vector<std::string> names = Listing();
    std::erase_if(names, [](const std::string &name) { return !name.starts_with(".tmp"); });
    return names;
  }
  std::string base;
};

// A save killed before each of its system calls in turn, with and without an
// old pair, and on a file system without hard links: the next program to touch the pair (a load, or another
// save) finds the old pair or the new one, whole, and no intent record stays; the next save leaves nothing of
// the killed one behind.
TEST_F(LevelSaveTest, ASaveKilledAtAnyStepLeavesTheOldPairOrTheNew) {
  const std::vector<std::string> pair = {"lvl.map", "lvl.mst"};
  for (auto mode : {std::pair{true, false}, {true, true}, {false, false}}) {
    const bool oldPair = mode.first; // not a structured binding, which lambdas of clang 14 cannot capture
    const bool noLinks = mode.second;
    for (bool loadFirst : {true, false}) {
      auto prepare = [&] {
        for (const std::string &name : Listing()) fs::remove(PathOf(name));
        if (oldPair) SaveOld();
      };
      prepare();
      ArmWriteFailure(0, noLinks);
      FileStatus status{};
      ASSERT_TRUE(WriteLevelFiles(base.c_str(), NEW_LEVEL, status));
      const int steps = WriteStepsTaken();
      ArmWriteFailure(0, false);
      const std::string newMap = Bytes(base + ".map");
      const std::string newMst = Bytes(base + ".mst");
      int oldSeen = 0;
      int newSeen = 0;
      for (int step = 1; step <= steps; ++step) {
        SCOPED_TRACE(testing::Message()
                     << "old pair " << oldPair << ", no links " << noLinks << ", load first " << loadFirst
                     << ", killed before step " << step << " of " << steps);
        prepare();
        ASSERT_TRUE(KillSaveBeforeStep(base, NEW_LEVEL, step, noLinks));
        if (loadFirst) {
          LevelData data;
          bool loaded = Load(data, status);
          EXPECT_FALSE(fs::exists(PathOf("lvl.jnl")));
          if (!loaded) {
            // No old pair and the new one not yet in place: nothing is there.
            EXPECT_FALSE(oldPair);
            EXPECT_EQ(status.code, ERR_FILE_NOT_FOUND) << status.reason;
            EXPECT_FALSE(fs::exists(base + ".map") || fs::exists(base + ".mst"));
          } else {
            Version version = VersionOf(data);
            ASSERT_NE(version, Version::MIXED);
            EXPECT_TRUE(version == Version::NEW || oldPair);
            (version == Version::NEW ? newSeen : oldSeen) += 1;
            if (version == Version::NEW) {
              EXPECT_EQ(Bytes(base + ".map"), newMap);
              EXPECT_EQ(Bytes(base + ".mst"), newMst);
            }
          }
        }
        // The next save finishes or drops the killed one and leaves only its pair.
        LevelData third = LevelOf(7, 7, 2);
        ASSERT_TRUE(WriteLevelFiles(base.c_str(), third, status)) << status.reason;
        EXPECT_EQ(Listing(), pair);
        LevelData data;
        ASSERT_TRUE(Load(data, status)) << status.reason;
        EXPECT_EQ(data.levelWidth, 7);
        EXPECT_EQ(data.doorCount, 2);
      }
      if (loadFirst)
        std::cout << "killed saves " << (oldPair ? "over an old pair" : "of a new pair")
                  << (noLinks ? " without hard links" : "") << ": " << steps
                  << " steps, the load found the old pair after " << oldSeen << ", the new one after "
                  << newSeen << "\n";
    }
  }
}

// Two programs save the pair again and again, in turn, while this one loads
// it: every load succeeds and finds one whole version.
TEST_F(LevelSaveTest, ALoadRacingSavesNeverSeesAMix) {
  SaveOld();
  pid_t savers[2];
  for (int i = 0; i < 2; ++i) {
    savers[i] = fork();
    if (savers[i] != 0) continue;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(SAVER_SECONDS);
    FileStatus status{};
    for (int save = 0; std::chrono::steady_clock::now() < end; ++save)
      if (!WriteLevelFiles(base.c_str(), save % 2 == i ? NEW_LEVEL : OLD_LEVEL, status)) _exit(1);
    _exit(0);
  }
  int loads = 0;
  int mixed = 0;
  int failed = 0;
  int running = 2;
  for (; running > 0 && loads < LOADS_MAX; ++loads) {
    LevelData data;
    FileStatus status{};
    if (!Load(data, status)) {
      ++failed;
      ADD_FAILURE() << status.code << " " << status.reason;
    } else if (VersionOf(data) == Version::MIXED) {
      ++mixed;
    }
    running = 0;
    for (pid_t saver : savers) running += waitpid(saver, nullptr, WNOHANG) == 0 ? 1 : 0;
  }
  for (pid_t saver : savers) {
    int wait = 0;
    waitpid(saver, &wait, 0);
    EXPECT_TRUE(WIFEXITED(wait) && WEXITSTATUS(wait) == 0);
  }
  std::cout << loads << " loads beside two saving programs: " << mixed << " mixed, " << failed << " failed\n";
  EXPECT_EQ(mixed, 0);
  EXPECT_EQ(failed, 0);
  EXPECT_GT(loads, 0);
  EXPECT_TRUE(Temporaries().empty());
}

// A load that a whole save overtakes between its two files reads the pair
// again: stopped by the seam just before it opens the .mst, it waits while
// another program saves the other version from start to end, and still
// loads one whole version, the new one, every time.
TEST_F(LevelSaveTest, ALoadOvertakenByAWholeSaveBetweenItsFilesReadsThePairAgain) {
  constexpr int MST_OPENING = 2; // the .map is opened and read first
  constexpr int EXIT_NEW = 0, EXIT_OLD = 3, EXIT_MIXED = 4, EXIT_FAILED = 5;
  SaveOld();
  pid_t loader = fork();
  if (loader == 0) {
    ArmReadStop(MST_OPENING);
    LevelData data;
    FileStatus status{};
    if (!Load(data, status)) _exit(EXIT_FAILED);
    Version version = VersionOf(data);
    _exit(version == Version::NEW ? EXIT_NEW : version == Version::OLD ? EXIT_OLD : EXIT_MIXED);
  }
  int wait = 0;
  waitpid(loader, &wait, WUNTRACED);
  ASSERT_TRUE(WIFSTOPPED(wait)) << "the load did not stop at its .mst";
  FileStatus status{};
  EXPECT_TRUE(WriteLevelFiles(base.c_str(), NEW_LEVEL, status)) << status.reason;
  kill(loader, SIGCONT);
  waitpid(loader, &wait, 0);
  ASSERT_TRUE(WIFEXITED(wait));
  EXPECT_EQ(WEXITSTATUS(wait), EXIT_NEW) << "3: the old pair, 4: a mix, 5: the load failed";
}

// The temporaries of the pair whose writers are gone are removed by the next
// save, under any spelling of the name; those of a writer that runs, of
// another pair and of single files are kept.
TEST_F(LevelSaveTest, ASaveRemovesTheStaleTemporariesOfItsPair) {
  SaveOld();
  // A save killed once both new files are written leaves their temporaries.
  std::vector<std::string> left;
  for (int step = 1; left.size() < 2 && step < 30; ++step) {
    ASSERT_TRUE(KillSaveBeforeStep(base, NEW_LEVEL, step, false));
    left = Temporaries();
  }
  ASSERT_EQ(left.size(), 2u);
  // ".tmp" PID "." tag, or with an attempt after the PID.
  const std::string stale = left[0];
  const std::string tag = stale.substr(stale.rfind('.'));
  const std::string live = ".tmp" + std::to_string(getppid()) + tag;
  fs::rename(PathOf(left[1]), PathOf(live));
  std::string otherTag = tag;
  otherTag[1] = otherTag[1] == '0' ? '1' : '0';
  const std::string deadPid = stale.substr(4, stale.find_first_of("-.", 4) - 4);
  const std::string otherPair = ".tmp" + deadPid + otherTag;
  const std::string singleFile = ".tmp" + deadPid;
  Put(otherPair, "x");
  Put(singleFile, "x");

  FileStatus status{};
  ASSERT_TRUE(WriteLevelFiles(PathOf("LVL").c_str(), NEW_LEVEL, status)) << status.reason;
  std::vector<std::string> kept = {live, otherPair, singleFile};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(Temporaries(), kept);
  LevelData data;
  ASSERT_TRUE(Load(data, status));
  EXPECT_EQ(VersionOf(data), Version::NEW);
}

// A record in the pair's place that names files not of its pair, or is no
// record at all, is set aside and said so: it changes no file, and the pair
// loads and saves as if it were not there (a target that is a folder or ".."
// used to stop every load of the pair with error 21 or 16).
TEST_F(LevelSaveTest, ARecordNamingOtherFilesIsSetAside) {
  SaveOld();
  FileStatus status{};
  ASSERT_TRUE(WriteLevelFiles(PathOf("other").c_str(), OLD_LEVEL, status)) << status.reason;
  // The pair's tag, from the temporaries of a killed save.
  std::vector<std::string> left;
  for (int step = 1; left.empty() && step < 30; ++step) {
    ASSERT_TRUE(KillSaveBeforeStep(base, NEW_LEVEL, step, false));
    left = Temporaries();
  }
  ASSERT_FALSE(left.empty());
  const std::string tag = left[0].substr(left[0].rfind('.'));
  for (const std::string &name : left) fs::remove(PathOf(name));
  std::string otherTag = tag;
  otherTag[1] = otherTag[1] == '0' ? '1' : '0';
  const std::string waiting = ".tmp1" + tag; // no process 1 writes here
  const std::string othersWaiting = ".tmp1" + otherTag;
  auto Record = [](const std::string &target, const std::string &temp) {
    return "SAVE INTENT 1\r\n1\r\n1\r\n" + target + "\r\n" + temp + "\r\n\r\nEND\r\n";
  };
  struct Case {
    const char *what;
    std::string record;
  };
  const Case cases[] = {
      {"another pair's file", Record("other.map", waiting)},
      {"the folder above", Record("..", waiting)},
      {"a folder of the pair's name", Record("lvl.dir", waiting)},
      {"another pair's temporary", Record("lvl.map", othersWaiting)},
      {"no record", "a note of my own\r\n"},
  };
  const std::string otherMap = Get("other.map");
  const std::string lvlMap = Get("lvl.map");
  for (const Case &c : cases) {
    fs::create_directory(PathOf("lvl.dir"));
    Put(waiting, "new bytes");
    Put(othersWaiting, "new bytes");
    Put("lvl.jnl", c.record);
    LevelData data;
    ASSERT_TRUE(Load(data, status)) << c.what << ": " << status.reason;
    EXPECT_EQ(VersionOf(data), Version::OLD) << c.what;
    EXPECT_EQ(Get("other.map"), otherMap) << c.what;
    EXPECT_EQ(Get("lvl.map"), lvlMap) << c.what;
    EXPECT_TRUE(fs::is_directory(PathOf("lvl.dir"))) << c.what;
    EXPECT_EQ(Get(waiting), "new bytes") << c.what;
    EXPECT_EQ(Get(othersWaiting), "new bytes") << c.what;
    EXPECT_FALSE(fs::exists(PathOf("lvl.jnl"))) << c.what;
    EXPECT_EQ(Get("lvl.jnl.refused"), c.record) << c.what;
    char notice[PATH_MAX_BYTES];
    ASSERT_TRUE(TakeGroupNotice(notice, sizeof notice)) << c.what;
    EXPECT_EQ(std::string(notice),
              PathOf("LVL.jnl is no save record of its pair: renamed to end in .refused"));
    EXPECT_FALSE(TakeGroupNotice(notice, sizeof notice)) << "said once";
    // A save sets such a record aside the same way, and then saves.
    Put("lvl.jnl", c.record);
    ASSERT_TRUE(WriteLevelFiles(base.c_str(), OLD_LEVEL, status)) << c.what << ": " << status.reason;
    EXPECT_EQ(Get("lvl.jnl.refused"), c.record) << c.what;
    EXPECT_EQ(Get("other.map"), otherMap) << c.what;
    EXPECT_TRUE(TakeGroupNotice(notice, sizeof notice)) << c.what;
    fs::remove(PathOf("lvl.jnl.refused"));
  }
}

} // namespace
