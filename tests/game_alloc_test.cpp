// Nothing is allocated while the game runs: every form of the global
// operator new is replaced by a counting one, switched on only around the
// frames of this test (the replacement applies to the whole test binary).
#include <cstdlib>
#include <new>

#include "game_session.h"

namespace {

// Constant initialisation sets this before any dynamic initialiser runs, so a static object
// elsewhere that allocates before main already finds counting off.
bool countAllocations = false;
long allocations = 0;

// A request is counted before it is tried, so one that fails counts too.
void *Allocate(std::size_t size) {
  if (countAllocations) ++allocations;
  // malloc(0) may return null, which the next line would take for running out of memory, so zero
  // bytes become one.
  void *block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void *AllocateAligned(std::size_t size, std::align_val_t alignment) {
  if (countAllocations) ++allocations;
  std::size_t align = static_cast<std::size_t>(alignment);
  // posix_memalign refuses an alignment below the size of a pointer: with 8-byte pointers, a
  // request for 4 is raised to 8.
  if (align < sizeof(void *)) align = sizeof(void *);
  void *block = nullptr;
  if (posix_memalign(&block, align, size == 0 ? 1 : size) != 0) throw std::bad_alloc();
  return block;
}

// The nothrow forms must answer failure with null. Without the catch the exception would leave a
// noexcept function and end the program.
void *AllocateOrNull(std::size_t size) noexcept {
  try {
    return Allocate(size);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

void *AllocateAlignedOrNull(std::size_t size, std::align_val_t alignment) noexcept {
  try {
    return AllocateAligned(size, alignment);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

} // namespace

// Each form goes through one of the two counting allocators, directly or by its nothrow wrapper,
// so a request is counted exactly once.
void *operator new(std::size_t size) { return Allocate(size); }
void *operator new[](std::size_t size) { return Allocate(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept { return AllocateOrNull(size); }
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept { return AllocateOrNull(size); }
void *operator new(std::size_t size, std::align_val_t alignment) { return AllocateAligned(size, alignment); }
void *operator new[](std::size_t size, std::align_val_t alignment) {
  return AllocateAligned(size, alignment);
}
void *operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t &) noexcept {
  return AllocateAlignedOrNull(size, alignment);
}
void *operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t &) noexcept {
  return AllocateAlignedOrNull(size, alignment);
}
// Blocks from malloc and from posix_memalign are both released by free, so every form of delete
// can be the same.
void operator delete(void *block) noexcept { std::free(block); }
void operator delete[](void *block) noexcept { std::free(block); }
void operator delete(void *block, std::size_t) noexcept { std::free(block); }
void operator delete[](void *block, std::size_t) noexcept { std::free(block); }
void operator delete(void *block, const std::nothrow_t &) noexcept { std::free(block); }
void operator delete[](void *block, const std::nothrow_t &) noexcept { std::free(block); }
void operator delete(void *block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void *block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void *block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void *block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete(void *block, std::align_val_t, const std::nothrow_t &) noexcept { std::free(block); }
void operator delete[](void *block, std::align_val_t, const std::nothrow_t &) noexcept { std::free(block); }

namespace {

class GameAllocations : public GameFolderTest {};

TEST_F(GameAllocations, CountingSeesAnAllocation) {
  countAllocations = true;
  allocations = 0;
  // The operator is called directly because a compiler may leave out the allocation of a new
  // expression, and the count would then be 0.
  void *probe = ::operator new(sizeof(int));
  countAllocations = false;
  ::operator delete(probe);
  EXPECT_EQ(allocations, 1);
}

TEST_F(GameAllocations, FramesOfABusyLevelWithKeysAllocateNothing) {
  InstallLevel("busy/busy", "LEVELS/1-1");
  // The same level under a second name is what "mbusy\r" loads; "none" is never installed, so that
  // load fails and its z ends the message.
  InstallLevel("busy/busy", "busy");
  WriteTextFile("OPTIONS.DAT", "0\r\n");
  WriteTextFile("SAVE.DAT", "1\r\n");
  // Walking, jumping, using, shooting and switching the gun, restarting,
  // saving and loading, loading by name, and a name that cannot be loaded.
  std::string round = "ddddwwweddd8dd6ww5aaaa4ee2aaw8s5dwd6e";
  std::string keys;
  for (int i = 0; i < 60; ++i) {
    keys += round;
    if (i % 10 == 3) keys += "r";
    if (i % 10 == 5) keys += "[]";
    if (i % 10 == 7) keys += "mbusy\r";
    if (i % 20 == 9) keys += "mnone\rz";
    // The length is given because a plain C string would stop at the leading zero.
    keys += std::string("\0H", 2);
  }
  keys += "d";
  // Once as plain `game`, once keeping the records (each load and exit
  // rewrites the summary, each key is recorded).
  for (bool record : {false, true}) {
    QueueKeys(keys);
    auto game = NewGame();
    game->options.record = record;
    ASSERT_EQ(StartGame(*game), -1);

    // Start-up may allocate; counting covers only the frames and is off again before the
    // expectations, whose messages may allocate.
    allocations = 0;
    countAllocations = true;
    GameRun run = RunFrames(*game, 4000);
    countAllocations = false;
    // All 4000 frames must run and use up the roughly 2400 queued keys, or a count of zero would
    // prove less than it seems.
    EXPECT_EQ(run.frames, 4000) << record;
    EXPECT_FALSE(HeadlessKeysLeft()) << record;
    EXPECT_EQ(allocations, 0) << record;
  }
  // Shows that the recording pass did write its files while nothing was counted.
  EXPECT_TRUE(std::filesystem::exists("RECORDS/SUMMARY.TXT"));
}

} // namespace
