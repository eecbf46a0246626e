// A key script (lines `FRAME KEYS`) and the key queue it feeds: the keys of a
// line join the queue once its frame's key poll comes, and a read that waits
// takes the next line at once. Shared by the backends that take their keys
// from a script instead of a keyboard (headless, watch).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A key script larger than this is refused before it is read: a run never
// holds more, whatever file it is given.
constexpr size_t KEY_SCRIPT_MAX_BYTES = size_t{64} << 20;

struct ScriptLine {
  int64_t frame;
  size_t keysEnd; // one past this line's last key in `keys`
};

// The script is loaded before a run; during the run nothing grows, so the
// key queue is a window [nextKey, joinedEnd) over the script's keys. A line
// without keys joins nothing, so only its frame number is kept.
struct KeyScript {
  std::vector<uint8_t> keys;
  std::vector<ScriptLine> lines;
  int64_t lastFrame; // of the last line, with or without keys
  size_t nextLine;   // first line not yet joined to the queue
  size_t joinedEnd;  // keys of joined lines end here
  size_t nextKey;
};

void KeyScriptClear(KeyScript &script);
// Reads the key script file at `path` into `text`: a regular file of at most
// KEY_SCRIPT_MAX_BYTES (a FIFO or a device is refused, never waited on).
// Returns false and fills `error` when it is not one or cannot be read.
bool KeyScriptReadFile(const char *path, std::string &text, char *error, int errorCapacity);
// Appends the lines of SCRIPT text of `length` bytes. Returns false and
// fills `error` when a line is malformed or holds a byte 0.
bool KeyScriptLoad(KeyScript &script, const char *text, size_t length, char *error, int errorCapacity);
// Appends raw key codes as one line of frame 0.
void KeyScriptAppendKeys(KeyScript &script, const char *keys, int count);
// The lines of frames up to `frame` join the queue; true when a key is queued.
bool KeyScriptKeyQueued(KeyScript &script, int64_t frame);
// The next key; an empty queue takes the next line at once, whatever its
// frame. False when the script is used up.
bool KeyScriptTakeKey(KeyScript &script, int &key);
// True while a queued key or a script line is left.
bool KeyScriptKeysLeft(const KeyScript &script);
// Frame number of the script's last line (0 without lines).
int64_t KeyScriptLastFrame(const KeyScript &script);
