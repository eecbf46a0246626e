// The page's game, driven frame by frame from the page's timers instead of
// suspended in its waits (the page's build of the game has no Asyncify).
// GameMain starts the game and leaves main with the runtime alive; the page
// then calls GameFrame whenever the wait it returned is over or it has news
// (a typed key, the page hidden or shown). Each call goes on with the frame
// as far as it can without waiting: the world's movement, composed and sent,
// the frame's pause, the key polled after it and that key's command with
// every read it makes (a put-down's side, the m prompt's name, the key that
// dismisses a refused load), one key at a time. What the frames do, draw and
// read is exactly the blocking loop's (loop.cpp).
#include <emscripten.h>

#include "console.h"
#include "game.h"
#include "keys.h"
#include "terminal_codec.h"
#include "web.h"

namespace {

// Where the frame has got to: what the next call goes on with.
enum HostWait : uint8_t {
  HOST_MOVE,                // a frame begins
  HOST_PACE,                // the frame's pause
  HOST_SIDE_KEY,            // a key for the put-down's side
  HOST_NAME_KEY,            // a key of the typed level name
  HOST_REFUSAL_KEY,         // the key that dismisses a refused load
  HOST_REFUSAL_SECOND_CODE, // ... the second code of one without a character
  HOST_HINT,                // a frame of the hint's way is shown
  HOST_HINT_PAUSE,          // the pause the game goes on in after a hint
};

struct WebHost {
  Game game;
  uint8_t wait;       // a HostWait
  FrameResult result; // the step whose refusal or wait is being answered
  bool nameTaken;     // `result` is the typed name's: the frame ends after it
};
WebHost host; // zero at start, alive for the whole run

// Between two frames, where the frame would have been the same without it,
// as the terminal's loop gives it.
void StartHintIfAsked() {
  if (!ConsoleTakeHintAsked()) return;
  HintOutcome outcome = BeginHint(host.game);
  if (outcome == HINT_SHOWN) {
    host.wait = HOST_HINT;
    return;
  }
  EndHint(host.game, outcome);
  host.wait = HOST_HINT_PAUSE;
}

void EndFrame() {
  RecordFrameEnd(host.game);
  host.wait = HOST_MOVE;
  StartHintIfAsked();
}

// What the step asks for next, once its refusal (if any) is dismissed. The
// typed name, and a scroll its line end may have caused, stand outside the
// frame images: after it the whole picture is sent again.
void GoOnAfterResult() {
  if (host.nameTaken) {
    ForceFullRedraw(host.game.picture);
    EndFrame();
  } else if (host.result.wait == WAIT_SIDE_KEY) {
    host.wait = HOST_SIDE_KEY;
  } else if (host.result.wait == WAIT_LEVEL_NAME) {
    BeginLevelName(host.game);
    TypedLineBegin();
    host.wait = HOST_NAME_KEY;
  } else {
    EndFrame();
  }
}

void AnswerResult(const FrameResult &result) {
  host.result = result;
  TakeResult(host.game, result);
  if (result.refused != REFUSED_NONE) {
    ShowRefusalMessage(host.game, result);
    host.wait = HOST_REFUSAL_KEY;
    return;
  }
  GoOnAfterResult();
}

// At most one key per frame, taken after the pause.
void TakeFrameKey() {
  FrameInput input = InputFor(host.game);
  if (KeyWaiting()) {
    input.hasKey = true;
    input.key = static_cast<uint8_t>(ReadGameKey(host.game));
    NoticeKeyTaken(host.game);
  }
  host.nameTaken = false;
  AnswerResult(Step(host.game.world, input));
}

void DismissRefusal() {
  ForceFullRedraw(host.game.picture);
  NoticeWaitEnded(host.game);
  GoOnAfterResult();
}

// The key a read waited for, now that one is there.
void TakeWaitedKey() {
  switch (host.wait) {
  case HOST_SIDE_KEY: {
    FrameInput input = InputFor(host.game);
    input.hasKey = true;
    input.key = static_cast<uint8_t>(ReadGameKey(host.game));
    AnswerResult(Step(host.game.world, input));
    break;
  }
  case HOST_NAME_KEY:
    if (TypedLineKey(ReadKeyCode())) {
      host.nameTaken = true;
      AnswerResult(TakeLevelName(host.game));
    }
    break;
  case HOST_REFUSAL_KEY:
    if (ReadGameKey(host.game) == KEY_EXTENDED)
      host.wait = HOST_REFUSAL_SECOND_CODE;
    else
      DismissRefusal();
    break;
  default:
    ReadGameKey(host.game);
    DismissRefusal();
    break;
  }
}

constexpr int WENT_ON = -2; // no wait: the frame's next part follows at once (a wait may be 0 ms)

// One look at the frame's next part: WENT_ON, or the wait it asks for.
int GoOnUntilAWait() {
  if (host.wait == HOST_MOVE) {
    MoveAndShowFrame(host.game);
    ConsoleFlush();
    WebPaceBegin(FramePeriodMs(host.game));
    host.wait = HOST_PACE;
    return WENT_ON;
  }
  if (host.wait == HOST_PACE) {
    WebWaitAsk ask{};
    if (!WebPaceGoOn(ask)) return ask.ms;
    TakeFrameKey();
    return WENT_ON;
  }
  if (host.wait == HOST_HINT) {
    if (PlayHintFrame(host.game)) return FramePeriodMs(host.game);
    EndHint(host.game, HINT_SHOWN);
    host.wait = HOST_HINT_PAUSE;
    return WENT_ON;
  }
  if (host.wait == HOST_HINT_PAUSE) {
    WebWaitAsk ask{};
    if (WebPauseHolds(ask)) return ask.ms;
    ConsoleClearNotice();
    host.wait = HOST_MOVE;
    return WENT_ON;
  }
  int ms = WebKeyReadWait();
  if (ms != 0) return ms;
  TakeWaitedKey();
  return WENT_ON;
}

} // namespace

void GameMain(const GameOptions &options) {
  host.game.options = options;
  GameStartUp(host.game);
  host.wait = HOST_MOVE;
  emscripten_exit_with_live_runtime();
}

// Goes on with the game until it must wait; returns how long, in
// milliseconds, or WAIT_FOREVER (until the page has news). What is drawn is
// sent before every wait, as the console does before its own. The game's end
// leaves through the console's end, which tells the page the exit code and
// unwinds out of this call.
extern "C" EMSCRIPTEN_KEEPALIVE int GameFrame() {
  int waitMs = WENT_ON;
  while (waitMs == WENT_ON) waitMs = GoOnUntilAWait();
  ConsoleFlush();
  return waitMs;
}
