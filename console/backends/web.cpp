// The web backend: the program runs in a browser page, compiled to
// WebAssembly. The page holds a terminal widget; this backend sends it the
// same ANSI bytes the terminal backend sends a terminal, and decodes the
// bytes the widget reports for typed keys as the terminal backend does.
//
// The programs wait in loops (for a key, for the next frame), while a page
// must hand control back to the browser to draw and to receive keys. Every
// wait therefore sleeps through emscripten_sleep, which suspends the program
// (the build uses Asyncify) and resumes it from a browser timer.
#include <emscripten.h>

#include <cstdint>

#include "backend.h"
#include "screen.h"
#include "terminal_codec.h"

namespace {

constexpr int ESCAPE_WAIT_MS = 40; // an ESC with nothing after it this long is the Escape key
constexpr int INPUT_POLL_MS = 8;   // how often a key wait looks for typed keys
constexpr int INPUT_CHUNK_BYTES = 64;

struct WebState {
  KeyDecoder keys;
  double lastInputMs; // when the decoder last received a byte
  ShownScreen shown;
  OutputBuffer out;
  double frameStartMs; // page time the last paced frame began; 0 before the first
};
WebState web;

} // namespace

// The page supplies Module.webWrite (shows terminal bytes), Module.webInput
// (an array of typed bytes not yet taken) and Module.webEnded (told the
// exit code when the program ends).
EM_JS(void, WebWrite, (const char *bytes, int count),
      { Module.webWrite(HEAPU8.slice(bytes, bytes + count)); });

EM_JS(int, WebTakeInput, (uint8_t * bytes, int capacity), {
  var queue = Module.webInput;
  var count = Math.min(queue.length, capacity);
  for (var i = 0; i < count; ++i) HEAPU8[bytes + i] = queue[i];
  queue.splice(0, count);
  return count;
});

EM_JS(void, WebEnded, (int exitCode), { Module.webEnded(exitCode); });

namespace {

void SendChanges() {
  EncodeFrame(Screen(), web.shown, web.out);
  if (web.out.length > 0) WebWrite(web.out.bytes, web.out.length);
}

void ReadAvailableInput() {
  for (;;) {
    int room = KeyDecoderRoom(web.keys);
    if (room <= 0) return;
    uint8_t bytes[INPUT_CHUNK_BYTES];
    int count = WebTakeInput(bytes, room < INPUT_CHUNK_BYTES ? room : INPUT_CHUNK_BYTES);
    if (count <= 0) return;
    KeyDecoderFeed(web.keys, bytes, count);
    web.lastInputMs = emscripten_get_now();
  }
}

// A sequence start left alone long enough is settled (a lone Escape).
void SettleEscapeIfDue() {
  if (KeyDecoderAwaitsMore(web.keys) && emscripten_get_now() - web.lastInputMs >= ESCAPE_WAIT_MS)
    KeyDecoderTimeout(web.keys);
}

} // namespace

void BackendOpen() {
  ScreenReset(Screen());
  KeyDecoderReset(web.keys);
  ShownReset(web.shown, Screen());
}

void BackendEnd(int exitCode) {
  SendChanges();
  WebEnded(exitCode);
  emscripten_force_exit(exitCode);
}

void BackendFlush() { SendChanges(); }

// The page starts no programs from inside one; its own ending is the page's.
void BackendHandOver() {}
void BackendTakeBack() {}
void BackendLeaveClearedAtEnd() {}

bool BackendKeyWaiting() {
  ReadAvailableInput();
  if (!KeyDecoderHasKey(web.keys)) SettleEscapeIfDue();
  return KeyDecoderHasKey(web.keys);
}

int BackendReadKey() {
  for (;;) {
    ReadAvailableInput();
    int code = 0;
    if (KeyDecoderNext(web.keys, code)) return code;
    SettleEscapeIfDue();
    if (KeyDecoderHasKey(web.keys)) continue;
    emscripten_sleep(INPUT_POLL_MS);
  }
}

void BackendSleep(int ms) {
  if (ms > 0) emscripten_sleep(static_cast<unsigned>(ms));
}

// A frame starts one period after the previous one, unless that moment has
// passed: then it starts now, and the frames after it keep their period from
// here instead of hurrying to catch up. A late frame still lets the browser
// run for a moment, or the page would neither draw nor take keys.
void BackendPaceFrame(int periodMs) {
  double now = emscripten_get_now();
  double due = web.frameStartMs + periodMs;
  if (web.frameStartMs == 0 || due <= now) {
    emscripten_sleep(0);
    web.frameStartMs = emscripten_get_now();
    return;
  }
  emscripten_sleep(static_cast<unsigned>(due - now + 0.5));
  // Browser timers fire late, a little always and by seconds in a hidden
  // page; the start stays on the steady beat unless a whole period was lost.
  now = emscripten_get_now();
  web.frameStartMs = now - due < periodMs ? due : now;
}
