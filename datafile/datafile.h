// The data-file conventions shared by the programs: opening files by their
// DOS-style names (names.cpp), number tokens (numbers.cpp), reading
// (reading.cpp), crash-safe writing (writing.cpp), and failures with the
// run-time error stop (errors.cpp).
//
// Every operation reports failure through a FileStatus and returns false; the
// caller decides at once whether that stops the program (RunTimeError) or is
// shown and survived. Nothing here allocates: readers and writers are fixed
// records with their own buffers.
#pragma once

#include <cstdint>

constexpr int FILE_NAME_MAX = 258;   // characters of a name as the programs build it: 254 typed and ".map"
constexpr int PATH_MAX_BYTES = 1024; // a resolved path on the host
constexpr int FILE_BUFFER_BYTES = 4096;

// Run-time error numbers.
constexpr int ERR_FILE_NOT_FOUND = 2;
constexpr int ERR_PATH_NOT_FOUND = 3;
constexpr int ERR_ACCESS_DENIED = 5; // also a name that is a FIFO, a device or a socket, not a file
constexpr int ERR_INVALID_NUMBER = 106;
constexpr int ERR_LEVEL_TOO_LARGE = 201; // a level file beyond what its reader holds

struct FileStatus {
  int code;          // 0 when all went well
  uint32_t location; // the code location shown after "at $"
  char fileName[FILE_NAME_MAX + 1];
  char reason[128];
};

// A file opened for reading: read through a buffer, never all at once.
struct TextReader {
  int fd;
  char name[FILE_NAME_MAX + 1];
  unsigned char buffer[FILE_BUFFER_BYTES];
  int length;
  int position;
  bool atEnd; // the end of the file or a byte 26 was reached
};

// A file opened for writing. The bytes go to a temporary file with a short
// name in the target's folder, which CommitWriter renames over the target
// once they are on the disk, so a failed write never leaves a half-written
// file behind. A writer operation that fails removes the temporary file
// itself.
struct TextWriter {
  int fd;
  char name[FILE_NAME_MAX + 1];
  char targetPath[PATH_MAX_BYTES];
  char tempPath[PATH_MAX_BYTES];
  char keptPath[PATH_MAX_BYTES]; // the file the commit replaced, kept until the save is over
  bool replacedNothing;          // the commit made a new target: undoing it removes the target
  unsigned char buffer[FILE_BUFFER_BYTES];
  int length;
};

// ---- Names (names.cpp)

// "\" and "/" separate folders; each part matches an existing entry
// without regard to letter case. For a name being created the last part may
// be new. Returns false (codes 2, 3) when the name leads nowhere.
bool ResolvePath(const char *name, bool forCreate, char *out, int capacity, FileStatus &status);

// ---- Reading (reading.cpp)

// Only a regular file is read: a FIFO, a device or a socket is refused
// (ERR_ACCESS_DENIED) without waiting on it.
bool OpenReader(TextReader &reader, const char *name, FileStatus &status);
bool CloseReader(TextReader &reader, FileStatus &status);
// Number tokens by the data-file rules, of any length. At the end of the
// file an integer reads as 0 without error; a real at the end of the file is
// error 106.
bool ReadInteger(TextReader &reader, int32_t &value, FileStatus &status);
bool ReadReal(TextReader &reader, double &value, FileStatus &status);
// Discards the rest of the current line with its line end (CR LF, LF or CR).
bool SkipLine(TextReader &reader, FileStatus &status);
// The characters up to, not including, the next line end; at most capacity - 1.
bool ReadTextLine(TextReader &reader, char *out, int capacity, FileStatus &status);

// ---- Writing (writing.cpp)

bool OpenWriter(TextWriter &writer, const char *name, FileStatus &status);
bool WriteTextTo(TextWriter &writer, const char *text, FileStatus &status);
bool WriteIntegerTo(TextWriter &writer, int64_t value, FileStatus &status);
bool WriteLineEndTo(TextWriter &writer, FileStatus &status); // 13 10
// Writes out what is buffered, waits until it is on the disk and closes the
// temporary file.
bool CloseWriter(TextWriter &writer, FileStatus &status);
// Renames the closed temporary file over the target, then makes the rename
// itself last by flushing the folder.
bool CommitWriter(TextWriter &writer, FileStatus &status);
// Removes the temporary file of a writer that will not be committed.
void DiscardWriter(TextWriter &writer);

// A commit that can be taken back, for files that change together: the
// replaced target is kept (at keptPath) until ForgetReplaced removes it, or
// UndoCommit puts it back. The folder is not flushed; SyncFolderOf does that
// once for the whole group.
bool CommitWriterKeepingOld(TextWriter &writer, FileStatus &status);
bool UndoCommit(TextWriter &writer);
void ForgetReplaced(TextWriter &writer);
bool SyncFolderOf(const TextWriter &writer, FileStatus &status);

// A seam for the tests of failing writes: with `step` armed, the step-th
// system call of the writers from now on (each open, write, flush to disk,
// close and rename) fails as the disk had refused it (EIO). 0 disarms.
// `noExchange` makes every exchanging rename fail as on a file system that
// has none. WriteStepsTaken counts the calls since the last arming.
void ArmWriteFailure(int step, bool noExchange);
int WriteStepsTaken();

// ---- Numbers (numbers.cpp)

// Token parsing, shared with typed input.
bool ParseIntegerToken(const char *token, int length, int32_t &value);
bool ParseRealToken(const char *token, int length, double &value);

// ---- Failures (errors.cpp)

// Fills a status for a failure that is not a system error.
void SetFailure(FileStatus &status, int code, uint32_t location, const char *fileName, const char *reason);

// "Runtime error N at $XXXXXXXX" and a line end at the console cursor, one
// line on standard error naming the file and the reason, then the program
// ends with exit code N.
[[noreturn]] void RunTimeError(const FileStatus &status);
// One line naming the file and the reason, for messages that are survived
// (for example "LEVELS\1-1.MAP: No such file or directory"). When it does
// not fit, the name is shortened in its middle; the reason is never cut
// while it fits alone.
void DescribeFailure(const FileStatus &status, char *out, int capacity);
