// The watcher's + and - against the watch backend itself: + halves the time
// between frame starts and - doubles it, within a quarter and eight times the
// game's own speed; space does not change it.
#include <gtest/gtest.h>

#include "watch.h"

namespace {

constexpr int PERIOD_MS = 16; // the game's period at OPTIONS.DAT 4
constexpr int64_t MS_NS = 1000000;

void Press(const char *keys) {
  for (const char *key = keys; *key != '\0'; ++key) WatchTakeKey(*key);
}

// The speed keys act on one shared watcher, so each case starts it again at
// the game's own speed by going to a bound and back.
void BackToOneTimes() {
  Press("--------");
  Press("++");
}

TEST(WatchSpeed, PlusAndMinusDoubleAndHalveTheSpeedWithinBounds) {
  struct Case {
    const char *keys;
    int64_t periodNs;
  };
  const Case cases[] = {
      {"", PERIOD_MS * MS_NS},
      {"+", PERIOD_MS * MS_NS / 2},
      {"-", PERIOD_MS * MS_NS * 2},
      {"++", PERIOD_MS * MS_NS / 4},
      {"+++", PERIOD_MS * MS_NS / 8},
      {"++++++", PERIOD_MS * MS_NS / 8}, // eight times is the fastest
      {"--", PERIOD_MS * MS_NS * 4},
      {"-----", PERIOD_MS * MS_NS * 4}, // a quarter is the slowest
      {"-+", PERIOD_MS * MS_NS},
      {"-+ + ", PERIOD_MS * MS_NS / 2}, // pausing and resuming leaves the speed
  };
  for (const Case &c : cases) {
    BackToOneTimes();
    Press(c.keys);
    EXPECT_EQ(WatchFramePeriodNs(PERIOD_MS), c.periodNs) << "after '" << c.keys << "'";
  }
}

} // namespace
