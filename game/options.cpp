// The game's start-up options. Without any the game starts as it always
// has: level 1, and no file written but those its keys write.
#include <cstdio>
#include <cstring>

#include "game.h"

// Options are read left to right into a freshly reset record, so a repeated option overrides the
// earlier one; on failure, those already read stay set.
bool ParseGameOptions(int count, const char *const *args, GameOptions &options, char *error, int capacity) {
  options = GameOptions{};
  for (int i = 0; i < count; ++i) {
    const char *arg = args[i];
    if (std::strcmp(arg, "--record") == 0) {
      options.record = true;
    } else if (std::strcmp(arg, "--level") == 0) {
      // Taking the value also advances i, so it is not read as an option itself; a missing value
      // becomes "" and fails the test below.
      const char *number = i + 1 < count ? args[++i] : "";
      // "12" is refused for its second character. One digit is enough only while LEVEL_COUNT is at
      // most 9.
      if (number[0] < '1' || number[0] > '0' + LEVEL_COUNT || number[1] != 0) {
        std::snprintf(error, static_cast<size_t>(capacity), "--level takes a level number from 1 to %d",
                      LEVEL_COUNT);
        return false;
      }
      options.startLevel = static_cast<uint8_t>(number[0] - '0');
    } else if (std::strcmp(arg, "--load") == 0) {
      const char *name = i + 1 < count ? args[++i] : "";
      if (name[0] == 0 || std::strlen(name) > static_cast<size_t>(LEVEL_NAME_MAX)) {
        std::snprintf(error, static_cast<size_t>(capacity), "--load takes a level name of 1 to %d characters",
                      LEVEL_NAME_MAX);
        return false;
      }
      std::snprintf(options.loadName, sizeof options.loadName, "%s", name);
    } else {
      // At most 60 characters of the argument are quoted, so the message needs 76 bytes at most
      // and fits main's 128.
      std::snprintf(error, static_cast<size_t>(capacity), "unknown option %.60s", arg);
      return false;
    }
  }
  return true;
}

void PrintGameUsage(const char *reason) {
  std::fprintf(
      stderr,
      "game: %s (usage: game [--level N] [--load NAME] [--record]; N from 1 to %d is the level 1-1 .. 2-4 to "
      "start on, NAME a level to start on as the m key loads it, for example LEVELS\\mine)\n",
      reason, LEVEL_COUNT);
}
