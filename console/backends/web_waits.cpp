// The web backend's waits for a program that blocks in them (the menu, the
// editor): every wait suspends the program (the build uses Asyncify) and
// resumes it from a browser timer, or at once when the page has news for it.
#include <emscripten.h>

#include "backend.h"
#include "web.h"

// Suspends the program until the page calls Module.webWake or, unless
// timeoutMs is negative, that many milliseconds have passed.
EM_JS(void, WebWait, (int timeoutMs), {
  Asyncify.handleSleep(function(wakeUp) {
    var timer = 0;
    Module.webWake = function() {
      Module.webWake = null;
      clearTimeout(timer);
      // Woken from the page's own event handler, the program may end in it:
      // its exit is no error of the page.
      try {
        wakeUp();
      } catch (thrown) {
        if (!(thrown instanceof ExitStatus) && thrown != 'unwind') throw thrown;
      }
    };
    if (timeoutMs >= 0) timer = setTimeout(Module.webWake, timeoutMs);
  });
});

namespace {

void WaitAsAsked(const WebWaitAsk &ask) {
  if (ask.wakeOnNews)
    WebWait(ask.ms);
  else
    emscripten_sleep(static_cast<unsigned>(ask.ms));
}

} // namespace

int BackendReadKey() {
  for (int ms = WebKeyReadWait(); ms != 0; ms = WebKeyReadWait()) WebWait(ms);
  return WebTakeKey();
}

void BackendSleep(int ms) {
  if (ms > 0) emscripten_sleep(static_cast<unsigned>(ms));
}

void BackendPaceFrame(int periodMs) {
  WebPaceBegin(periodMs);
  WebWaitAsk ask{};
  while (!WebPaceGoOn(ask)) WaitAsAsked(ask);
}
