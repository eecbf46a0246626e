// The web backend: the program runs in a browser page, compiled to
// WebAssembly. The page holds a terminal widget; this backend sends it the
// same ANSI bytes the terminal backend sends a terminal, and decodes the
// bytes the widget reports for typed keys as the terminal backend does.
//
// The programs wait (for a key, for the next frame), while a page must hand
// control back to the browser to draw and to receive keys. Every wait
// therefore hands the browser its turn until a browser timer ends it, or the
// page has news: a typed key, the page hidden or shown again. The waits are
// taken here one look at a time (WebPaceGoOn, WebKeyReadWait); the menu and
// the editor are suspended in them (web_waits.cpp, Asyncify), the game
// returns to the page in them (web_step.cpp, game/web_host.cpp).
//
// The page's own keys and states, none of which reach the program:
// - p in the game's frame loop pauses the game and p again resumes it (a p
//   typed into a prompt, such as the level name after m, is the program's);
// - a hidden page pauses the game until it is shown again.
//
// Watching a recording: with Module.webScript set (the text of a key
// script), the game's keys come from the script, read and fed by the same
// reader as replay's and watch's: each line's keys are queued just before the
// key poll of its frame, and a read that waits for a key takes the next line
// at once. The watcher's own keys are p (the page's pause) and x (stop, as
// watch stops); everything else typed is dropped.
//
// Starting a program from inside one (the title menu): the page runs it on
// the same widget meanwhile, and the program that takes the widget back
// repaints all of it, as the terminal backend does after a handed-over run.
//
// Idling: standing still, the game's frames change nothing on the screen.
// Waking the page 62.5 times a second for them costs more than all the rest,
// so once several frames in a row have shown nothing new, the backend sleeps
// through a few frames at a time and then runs the missed ones at once. A
// typed key wakes it immediately; the missed frames are run without it, and
// the key is taken at the poll of the frame whose pause it arrived in, so the
// game sees exactly the frames and keys of a steadily paced run. While frames
// show changes they are paced one by one as in a terminal.
#include <emscripten.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "backend.h"
#include "web.h"

WebState web;

namespace {

constexpr int ESCAPE_WAIT_MS = 40; // an ESC with nothing after it this long is the Escape key
constexpr int INPUT_CHUNK_BYTES = 64;
constexpr uint8_t PAUSE_KEY = 'p';
constexpr uint8_t STOP_WATCHING_KEY = 'x';
constexpr int EXIT_BAD_SCRIPT = 64; // as watch and replay refuse a script
constexpr int SCRIPT_ERROR_MAX = 128;
constexpr int QUIET_FRAMES_BEFORE_NAP = 32; // frames in a row that showed nothing new
constexpr int NAP_FRAMES = 8;               // frames slept through at a time while nothing changes
// A frame's sleep ends when its timer fires; a call that comes earlier than
// this before the end (the page's news) sleeps on.
constexpr double SLEEP_SLACK_MS = 1.0;

} // namespace

// The page supplies Module.webWrite (shows terminal bytes), Module.webInput
// (an array of typed bytes not yet taken), Module.webEnded (told the exit
// code when the program ends), Module.webHidden (the page cannot be seen),
// Module.webPausable (p pauses this program) and Module.webShowPaused (told
// when the pause begins and ends). Module.webWake, while set, resumes a
// waiting program: the page calls it after it changed one of these.
EM_JS(void, WebWrite, (const char *bytes, int count),
      { Module.webWrite(HEAPU8.slice(bytes, bytes + count)); });

EM_JS(int, WebTakeInput, (uint8_t * bytes, int capacity), {
  var queue = Module.webInput;
  var count = Math.min(queue.length, capacity);
  for (var i = 0; i < count; ++i) HEAPU8[bytes + i] = queue[i];
  queue.splice(0, count);
  return count;
});

EM_JS(int, WebInputQueued, (), { return Module.webInput.length; });

EM_JS(int, WebPeekInput, (), { return Module.webInput.length > 0 ? Module.webInput[0] : -1; });

EM_JS(int, WebHidden, (), { return Module.webHidden ? 1 : 0; });

EM_JS(int, WebPausable, (), { return Module.webPausable ? 1 : 0; });

EM_JS(void, WebShowPaused, (int paused), { Module.webShowPaused(!!paused); });

EM_JS(void, WebFrameDone, (), { Module.webFrames++; });

// Module.webScript: the bytes of the key script, when the game is watched.
EM_JS(int, WebScriptLength, (), { return Module.webScript ? Module.webScript.length : -1; });

EM_JS(void, WebCopyScript, (char *out), { HEAPU8.set(Module.webScript, out); });

EM_JS(void, WebScriptOver, (), { Module.webScriptOver(); });

EM_JS(void, WebEnded, (int exitCode), { Module.webEnded(exitCode); });

namespace {

bool BarWanted() { return ConsoleNotice()[0] != 0 && ConsoleNoticePlace() == NOTICE_OR_BOTTOM_ROW; }

// A notice that asks for the bottom row stands over it, as in an 80 x 50
// terminal, between a save and a restore of the cursor; when it goes or
// changes, the picture is sent again whole from the model.
void SendChanges() {
  if (web.barShown && web.barNoticeChanges != ConsoleNoticeChanges()) {
    ShownForget(web.shown);
    web.barShown = false;
  }
  const uint32_t bottomSeen = web.shown.rowChangesSeen[CONSOLE_ROWS];
  const bool everyRow = web.shown.everyRow;
  EncodeFrame(Screen(), web.shown, web.out);
  if (web.out.length > 0) {
    WebWrite(web.out.bytes, web.out.length);
    web.wroteThisFrame = true;
  }
  const bool bottomSent = everyRow || bottomSeen != web.shown.rowChangesSeen[CONSOLE_ROWS];
  if (!BarWanted() || (web.barShown && !bottomSent)) return;
  char bar[BOTTOM_BAR_BYTES + 4];
  bar[0] = '\x1b';
  bar[1] = '7';
  int length = 2 + EncodeBottomBar(ConsoleNotice(), bar + 2);
  bar[length++] = '\x1b';
  bar[length++] = '8';
  WebWrite(bar, length);
  web.barShown = true;
  web.barNoticeChanges = ConsoleNoticeChanges();
}

void FeedDecoder(const uint8_t *bytes, int count) {
  KeyDecoderFeed(web.keys, bytes, count);
  web.lastInputMs = emscripten_get_now();
}

void ReadAvailableInput() {
  for (;;) {
    int room = KeyDecoderRoom(web.keys);
    if (room <= 0) return;
    uint8_t bytes[INPUT_CHUNK_BYTES];
    int count = WebTakeInput(bytes, room < INPUT_CHUNK_BYTES ? room : INPUT_CHUNK_BYTES);
    if (count <= 0) return;
    FeedDecoder(bytes, count);
  }
}

// The frame loop's keys: bytes are taken only until they make one key, the
// one the frame takes, so that the bytes after it (a level name typed after
// m) are read by whatever reads them next. A p that is a key of its own
// (not inside an escape sequence) is the page's pause: it is taken out, and
// the bytes after it wait for the end of the pause. An h so alone is the
// game's hint key, taken out the same way.
void ReadFrameInput() {
  if (!WebPausable()) {
    ReadAvailableInput();
    return;
  }
  while (!web.pauseAsked && !KeyDecoderHasKey(web.keys) && KeyDecoderRoom(web.keys) > 0) {
    int next = WebPeekInput();
    if (next < 0) return;
    uint8_t byte = 0;
    WebTakeInput(&byte, 1);
    bool own = !KeyDecoderAwaitsMore(web.keys);
    if (byte == PAUSE_KEY && own) {
      web.pauseAsked = true;
    } else if (byte == HINT_KEY && own && ConsoleHintKeyTaken()) {
      ConsoleAskHint(); // the bytes after it wait for the frames after the hint
      return;
    } else {
      FeedDecoder(&byte, 1);
    }
  }
}

// A sequence start left alone long enough is settled (a lone Escape).
void SettleEscapeIfDue() {
  if (KeyDecoderAwaitsMore(web.keys) && emscripten_get_now() - web.lastInputMs >= ESCAPE_WAIT_MS)
    KeyDecoderTimeout(web.keys);
}

// The watcher stops the way the game's own quit key does: a cleared window.
[[noreturn]] void StopWatching() {
  ResetColors();
  ClearScreen();
  BackendEnd(0);
}

// The watched game's script, read before the first frame; a script the
// reader refuses ends the run as watch refuses it.
void LoadWatchedScript() {
  KeyScriptClear(web.script);
  int length = WebScriptLength();
  web.scripted = length >= 0;
  web.scriptOverTold = false;
  if (!web.scripted) return;
  if (static_cast<size_t>(length) > KEY_SCRIPT_MAX_BYTES) {
    std::fprintf(stderr, "watch: the script is larger than %zu MiB\n", KEY_SCRIPT_MAX_BYTES >> 20);
    BackendEnd(EXIT_BAD_SCRIPT);
  }
  std::string text(static_cast<size_t>(length), '\0');
  if (length > 0) WebCopyScript(text.data());
  char error[SCRIPT_ERROR_MAX];
  if (!KeyScriptLoad(web.script, text.data(), text.size(), error, sizeof error)) {
    std::fprintf(stderr, "watch: %s\n", error);
    BackendEnd(EXIT_BAD_SCRIPT);
  }
}

// The watcher's keys: p pauses (in the frame loop), x stops; the rest is
// dropped, so that nothing typed reaches the watched game.
void TakeWatcherKeys() {
  while (WebInputQueued() > 0) {
    uint8_t byte = 0;
    WebTakeInput(&byte, 1);
    if (byte == STOP_WATCHING_KEY) StopWatching();
    if (byte == PAUSE_KEY) web.pauseAsked = true;
  }
}

void TellScriptOverOnce() {
  if (web.scriptOverTold || KeyScriptKeysLeft(web.script)) return;
  web.scriptOverTold = true;
  WebScriptOver();
}

bool PausePending() { return web.pauseAsked || WebHidden(); }

} // namespace

void BackendOpen() {
  ScreenReset(Screen());
  KeyDecoderReset(web.keys);
  ShownReset(web.shown, Screen());
  LoadWatchedScript();
}

void BackendEnd(int exitCode) {
  SendChanges();
  WebEnded(exitCode);
  emscripten_force_exit(exitCode);
}

void BackendFlush() { SendChanges(); }

// The program the page then runs draws on a widget reset for it.
void BackendHandOver() { SendChanges(); }

// The other program drew over everything (the page has reset the widget
// since): the whole model is sent, and keys typed for the other program are
// not this one's.
void BackendTakeBack() {
  KeyDecoderReset(web.keys);
  web.frameStartMs = 0;
  web.holdingKeys = false;
  ShownForget(web.shown);
  SendChanges();
}

// The page's own ending is the page's.
void BackendLeaveClearedAtEnd() {}
bool BackendSaysLastWordsAtEnd() { return false; } // the explanation goes out at once

bool BackendKeyWaiting() {
  if (web.scripted) {
    TakeWatcherKeys();
    return KeyScriptKeyQueued(web.script, web.frames);
  }
  if (web.holdingKeys) return KeyDecoderHasKey(web.keys);
  ReadFrameInput();
  if (!KeyDecoderHasKey(web.keys)) SettleEscapeIfDue();
  return KeyDecoderHasKey(web.keys);
}

namespace {

// Keys typed during a p pause are dropped, except the p that ends it.
void DropKeysWhilePaused() {
  while (web.pauseAsked && WebInputQueued() > 0) {
    uint8_t byte = 0;
    WebTakeInput(&byte, 1);
    if (byte == PAUSE_KEY) web.pauseAsked = false;
    if (byte == STOP_WATCHING_KEY && web.scripted) StopWatching();
  }
}

bool AskFor(WebWaitAsk &ask, int ms, bool wakeOnNews) {
  ask.ms = ms;
  ask.wakeOnNews = wakeOnNews;
  return false;
}

// Sleeps until `endMs`, or at most that long when a key or the page's news
// may end it early (a nap).
bool AskUntil(WebWaitAsk &ask, double endMs, bool wakeOnNews) {
  double now = emscripten_get_now();
  int ms = endMs > now ? static_cast<int>(endMs - now + 0.5) : 0;
  web.sleepEndMs = now + ms;
  return AskFor(ask, ms, wakeOnNews);
}

bool PaceDone() {
  web.pacePhase = PACE_NONE;
  return true;
}

// The pause of p and of a hidden page: no frame runs and nothing wakes the
// program but the page's news. Then the frames go on from now, as after a
// late frame. True while it holds.
bool PagePauseHolds(WebWaitAsk &ask) {
  if (PausePending()) {
    if (web.pauseAsked && !web.pauseShown) WebShowPaused(1);
    web.pauseShown = web.pauseShown || web.pauseAsked;
    web.pauseWaited = true;
    web.pacePhase = PACE_PAUSED;
    AskFor(ask, WAIT_FOREVER, true);
    return true;
  }
  if (web.pauseShown) WebShowPaused(0);
  if (web.pauseWaited) {
    web.frameStartMs = 0;
    web.holdingKeys = false;
  }
  web.pacePhase = PACE_PLAN;
  return false;
}

// A frame starts one period after the previous one, unless that moment has
// passed: then it starts now, and the frames after it keep their period from
// here instead of hurrying to catch up. A late frame still lets the browser
// run for a moment, or the page would neither draw nor take keys. Frames
// missed by a nap (see the top of this file) are the exception: they were
// not late but deliberately slept through, and run at once.
bool PlanFrameStart(WebWaitAsk &ask) {
  const int periodMs = web.pacePeriodMs;
  double now = emscripten_get_now();
  web.dueMs = web.frameStartMs + periodMs;
  if (web.holdingKeys) {
    if (web.dueMs < web.holdKeysBeforeMs) {
      web.frameStartMs = web.dueMs;
      return PaceDone();
    }
    web.holdingKeys = false; // this frame is paced again, and takes the keys
  }
  if (web.frameStartMs == 0 || web.dueMs <= now) {
    web.pacePhase = PACE_YIELD;
    return AskFor(ask, 0, false);
  }
  // A recording's keys are due by frame, not by time: it is paced frame by frame.
  bool nap = periodMs > 0 && web.quietFrames >= QUIET_FRAMES_BEFORE_NAP && WebInputQueued() == 0 &&
             !KeyDecoderHasKey(web.keys) && !web.scripted;
  web.pacePhase = nap ? PACE_NAP : PACE_SLEEP;
  return AskUntil(ask, nap ? web.dueMs + (NAP_FRAMES - 1) * periodMs : web.dueMs, nap);
}

bool EndNap(WebWaitAsk &ask) {
  double now = emscripten_get_now();
  if (now > web.dueMs) {
    // This frame and those due before `now` run at once; keys typed during
    // the nap wait for the frame whose pause they came in.
    web.holdKeysBeforeMs = now;
    web.holdingKeys = true;
    web.frameStartMs = web.dueMs;
    return PaceDone();
  }
  web.pacePhase = PACE_SLEEP;
  return AskUntil(ask, web.dueMs, false);
}

// Browser timers fire late, a little always and by seconds in a hidden
// page; the start stays on the steady beat unless a whole period was lost.
bool EndSleep(WebWaitAsk &ask) {
  double now = emscripten_get_now();
  if (now < web.sleepEndMs - SLEEP_SLACK_MS)
    return AskFor(ask, static_cast<int>(web.sleepEndMs - now + 0.5), false);
  web.frameStartMs = now - web.dueMs < web.pacePeriodMs ? web.dueMs : now;
  return PaceDone();
}

} // namespace

// The program's own pause (after the hint): the next look at the pause holds
// it, as after p.
void BackendPause() { web.pauseAsked = true; }

bool WebPauseHolds(WebWaitAsk &ask) {
  DropKeysWhilePaused();
  return PagePauseHolds(ask);
}

void WebPaceBegin(int periodMs) {
  WebFrameDone();
  ++web.frames;
  web.quietFrames = web.wroteThisFrame ? 0 : web.quietFrames + 1;
  web.wroteThisFrame = false;
  web.pacePeriodMs = periodMs;
  web.pauseWaited = false;
  web.pauseShown = false;
  web.pacePhase = PACE_PAUSE;
}

bool WebPaceGoOn(WebWaitAsk &ask) {
  for (;;) {
    switch (web.pacePhase) {
    case PACE_PAUSED: DropKeysWhilePaused(); [[fallthrough]];
    case PACE_PAUSE:
      if (PagePauseHolds(ask)) return false;
      continue;
    case PACE_PLAN: return PlanFrameStart(ask);
    case PACE_YIELD: web.frameStartMs = emscripten_get_now(); return PaceDone();
    case PACE_NAP: return EndNap(ask);
    case PACE_SLEEP: return EndSleep(ask);
    default: return true;
    }
  }
}

// The script's next key is taken at once; once the script is used up the
// game waits for good, and x still stops it.
int WebKeyReadWait() {
  if (web.scripted) {
    if (KeyScriptKeysLeft(web.script)) return 0;
    TellScriptOverOnce();
    web.pauseAsked = false; // no frame runs here: a p means nothing
    TakeWatcherKeys();
    return WAIT_FOREVER;
  }
  for (;;) {
    if (KeyDecoderHasKey(web.keys)) return 0;
    ReadAvailableInput();
    if (KeyDecoderHasKey(web.keys)) return 0;
    SettleEscapeIfDue();
    if (KeyDecoderHasKey(web.keys)) return 0;
    if (WebInputQueued() > 0) continue;
    if (!KeyDecoderAwaitsMore(web.keys)) return WAIT_FOREVER;
    double left = web.lastInputMs + ESCAPE_WAIT_MS - emscripten_get_now();
    return left > 0 ? static_cast<int>(left + 1) : 1;
  }
}

int WebTakeKey() {
  int key = 0;
  if (web.scripted) {
    KeyScriptTakeKey(web.script, key);
    TellScriptOverOnce();
  } else {
    KeyDecoderNext(web.keys, key);
  }
  return key;
}
