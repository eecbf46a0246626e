// The web backend's waits for a program the page drives step by step (the
// game, built without Asyncify): nothing here waits. The program asks
// WebPaceGoOn and WebKeyReadWait first and hands the page the wait they
// ask for; the page calls it again when that time is up or it has news.
#include <emscripten.h>

#include "backend.h"
#include "web.h"

// Called only once WebKeyReadWait has found a key.
int BackendReadKey() { return WebTakeKey(); }

// Nothing sleeps: the program returns to the page instead.
void BackendSleep(int) {}

// The frame's pause is the program's to drive (WebPaceBegin, WebPaceGoOn);
// one that is not driven so starts its next frame at once.
void BackendPaceFrame(int periodMs) {
  WebPaceBegin(periodMs);
  web.pacePhase = PACE_NONE;
  web.frameStartMs = emscripten_get_now();
}
