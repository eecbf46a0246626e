// What the game tells the player outside the picture: a death, a save and
// what "]" will load, a cube that stays in the hands, the questions of the
// put-down and the m prompt, and the folder form after a typed name that
// loads nothing. All stand outside the 80 x 50 picture only: in a window
// without room its bottom row keeps the game's own status row.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "datafile.h"
#include "game.h"

namespace {

// An event's notice stands at most this long; a key taken once it has stood
// the shorter time takes it away, so that a key pressed at once (a walk
// after a death) does not hide it before it can be read.
constexpr int32_t NOTICE_STAND_MS = 2000;
constexpr int32_t NOTICE_READ_MS = 500;
constexpr int32_t DAY_MS = 24 * 60 * 60 * 1000;

constexpr int KEY_SIDE_LEFT = 'a';
const char *const LEVELS_FOLDER = "LEVELS\\";

const char SIDE_QUESTION[] = "Put the cube down: a on the left, d on the right";
const char LEVEL_PROMPT[] =
    "Load a level: type its name with its folder, as LEVELS\\1-3 for level 1-3, then Enter";
const char NOT_SAVED[] = "Not saved: [ saves only the built-in levels";

int32_t TimeOfDayMs() {
  const ClockTime time = ReadClock();
  return ((time.hours * 60 + time.minutes) * 60 + time.seconds) * 1000 + time.hundredths * 10;
}

// Across midnight the clock starts again from 0.
int32_t StoodMs(const GameNotice &notice) { return (TimeOfDayMs() - notice.shownAtMs + DAY_MS) % DAY_MS; }

void Show(Game &game, GameNoticeKind kind) {
  game.notice.kind = kind;
  game.notice.shownAtMs = kind == GAME_NOTICE_EVENT ? TimeOfDayMs() : 0;
  ConsoleShowNotice(game.notice.text, NOTICE_OUTSIDE_ONLY);
  game.notice.consoleShown = ConsoleNoticeChanges();
}

void Clear(Game &game) {
  if (game.notice.kind == GAME_NOTICE_NONE) return;
  game.notice.kind = GAME_NOTICE_NONE;
  if (ConsoleNoticeChanges() == game.notice.consoleShown) ConsoleClearNotice();
}

// The notice's text, its pieces joined; what does not fit is left out.
void Say(Game &game, GameNoticeKind kind, std::initializer_list<const char *> pieces) {
  int length = 0;
  for (const char *piece : pieces)
    for (; *piece != 0 && length < NOTICE_MAX; ++piece) game.notice.text[length++] = *piece;
  game.notice.text[length] = 0;
  Show(game, kind);
}

// The level being played as the player names it: the built-in level's
// name, or the name typed at m.
const char *PlayedLevelName(const World &world) {
  return world.customLevel ? world.customLevelName : LevelNames[world.levelNumber];
}

bool DiedThisStep(const FrameResult &result) {
  for (int i = 1; i <= result.loadCount; ++i)
    if (result.loads[i] == LOAD_HAZARD) return true;
  return false;
}

// "[" in a level loaded by name writes nothing; what "]" would load is what
// SAVE.DAT holds now, read as "]" reads it.
void SayNotSaved(Game &game) {
  int32_t value = 0;
  FileStatus status;
  if (!ReadSaveFile(value, status)) {
    if (status.code == ERR_FILE_NOT_FOUND)
      Say(game, GAME_NOTICE_EVENT, {NOT_SAVED, ", and ] has no saved level yet."});
    else
      Say(game, GAME_NOTICE_EVENT, {NOT_SAVED, "; ] cannot read ", SAVE_FILE_NAME, "."});
    return;
  }
  const auto level = static_cast<uint8_t>(value); // as "]" keeps it
  if (level < 1 || level > LEVEL_COUNT)
    Say(game, GAME_NOTICE_EVENT, {NOT_SAVED, "; ", SAVE_FILE_NAME, " names no level for ]."});
  else
    Say(game, GAME_NOTICE_EVENT, {NOT_SAVED, "; ] loads ", LevelNames[level], "."});
}

void SayCubeKept(Game &game, const char *where) {
  Say(game, GAME_NOTICE_EVENT, {"No room for the cube ", where, ": it stays in your hands."});
}

bool SameNameIgnoringCase(const char *a, const char *b) {
  for (; *a != 0 && *b != 0; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
      return false;
  return *a == 0 && *b == 0;
}

bool IsBuiltInName(const char *name) {
  for (int level = 1; level <= LEVEL_COUNT; ++level)
    if (SameNameIgnoringCase(name, LevelNames[level])) return true;
  return false;
}

// A name without a folder whose pair stands in the LEVELS folder.
bool PairInLevelsFolder(const char *name) {
  if (name[0] == 0 || std::strpbrk(name, "\\/") != nullptr) return false;
  const char *const extensions[] = {".MAP", ".MST"};
  for (const char *extension : extensions) {
    char fileName[FILE_NAME_MAX + 1];
    std::snprintf(fileName, sizeof fileName, "%s%s%s", LEVELS_FOLDER, name, extension);
    char path[PATH_MAX_BYTES];
    FileStatus status;
    if (!ResolvePath(fileName, false, path, sizeof path, status)) return false;
  }
  return true;
}

} // namespace

void NoticeResult(Game &game, const FrameResult &result) {
  if (result.wait == WAIT_SIDE_KEY) {
    if (game.notice.kind != GAME_NOTICE_QUESTION) Say(game, GAME_NOTICE_QUESTION, {SIDE_QUESTION});
    return;
  }
  if (game.notice.kind == GAME_NOTICE_QUESTION && result.wait != WAIT_LEVEL_NAME) Clear(game);
  if (DiedThisStep(result)) {
    Say(game, GAME_NOTICE_EVENT, {"Lost to a hazard: ", PlayedLevelName(game.world), " starts again."});
  } else if (result.saved) {
    Say(game, GAME_NOTICE_EVENT, {"Saved: ] loads ", LevelNames[game.world.levelNumber], "."});
  } else if (result.saveSkipped) {
    SayNotSaved(game);
  } else if (result.putDownRefused) {
    SayCubeKept(game, "on either side");
  } else if (result.putDownSideRefused != 0) {
    SayCubeKept(game, result.putDownSideRefused == KEY_SIDE_LEFT ? "on the left" : "on the right");
  }
}

void NoticeKeyTaken(Game &game) {
  if (game.notice.kind == GAME_NOTICE_EVENT && StoodMs(game.notice) >= NOTICE_READ_MS) Clear(game);
}

void NoticeFrameEnd(Game &game) {
  if (game.notice.kind == GAME_NOTICE_EVENT && StoodMs(game.notice) >= NOTICE_STAND_MS) Clear(game);
}

void NoticeWaitEnded(Game &game) {
  if (game.notice.kind == GAME_NOTICE_EVENT) game.notice.shownAtMs = TimeOfDayMs();
}

void NoticeLevelPrompt(Game &game) { Say(game, GAME_NOTICE_QUESTION, {LEVEL_PROMPT}); }

// A bare name that loads nothing here, when the LEVELS folder has a pair of
// that name: the form that loads it.
void NoticeTypedName(Game &game, const char *typed, const FrameResult &result) {
  Clear(game);
  if (result.refused != REFUSED_LEVEL || game.levels.status.code != ERR_FILE_NOT_FOUND) return;
  if (!PairInLevelsFolder(typed)) return;
  const char *whose = IsBuiltInName(typed) ? " for the game's level." : " for the one in the LEVELS folder.";
  Say(game, GAME_NOTICE_EVENT, {"No level ", typed, " here: type ", LEVELS_FOLDER, typed, whose});
}
