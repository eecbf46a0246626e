// The headless backend: keys from a script, pauses that advance a virtual
// clock, and the screen model left for inspection. Used by the tests and by
// the replay runner.
#pragma once

#include <cstddef>
#include <cstdint>

// Thrown by EndProgram under the headless backend, caught by the runner.
struct ProgramEnded {
  int exitCode;
};
// Thrown when a read that waits for a key finds the script used up.
struct InputEnded {};

// Loads SCRIPT text of `length` bytes (see the replay runner's interface).
// Returns false and fills `error` when a line is malformed.
bool HeadlessLoadScript(const char *text, size_t length, char *error, int errorCapacity);
// Queues raw key codes directly (tests); they behave as one script line of frame 0.
void HeadlessSetKeys(const char *keys, int count);
// The frame whose key poll comes next: script lines up to it join the queue.
void HeadlessSetFrame(int64_t frame);
// True while a queued key or a script line is left.
bool HeadlessKeysLeft();
// Frame number of the script's last line (0 without lines).
int64_t HeadlessLastScriptFrame();
void HeadlessSetSleep(double factor, double extraMs);
double HeadlessClockMs(); // milliseconds since midnight
// Everything back to the start: blank screen in 7 on 0, empty script, 12:00.
void HeadlessReset();
