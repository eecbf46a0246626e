// The watch backend: the terminal's picture, the game's keys from a key
// script (as under replay: a line's keys join the queue just before the key
// poll of its frame), and the watcher's own keys read from the keyboard
// between frames: x stops, space pauses and resumes, + and - double and
// halve the speed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Loads the script; called before the console opens. Returns false and
// fills `error` when a line is malformed.
bool WatchLoadScript(const char *text, size_t length, char *error, int errorCapacity);

// The test seam: frames follow each other without pacing and without the
// watcher's keys, each complete frame's picture is read back from the screen
// model and its hash (as replay's trace gives it) written to `file` as a
// line, and the run ends where replay's ends.
void WatchHashFrames(FILE *file);

// The watcher's speed, for the tests: a key as the watcher presses it
// (+ or -, space), and the time from one frame's start to the next for the
// game's period at the speed reached.
void WatchTakeKey(int code);
int64_t WatchFramePeriodNs(int periodMs);
