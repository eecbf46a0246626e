// The data-file conventions shared by the programs: opening files by their
// DOS-style names (names.cpp), number tokens (numbers.cpp), reading
// (reading.cpp), crash-safe writing (writing.cpp), files that change together
// (groups.cpp), failures (errors.cpp), and the run-time error stop of a
// program on the console (stop.cpp, the library datafile_stop).
//
// Every operation reports failure through a FileStatus and returns false; the
// caller decides at once whether that stops the program (RunTimeError) or is
// shown and survived. Nothing here allocates: readers and writers are fixed
// records with their own buffers.
#pragma once

#include <cstdint>

constexpr int LEVEL_NAME_MAX = 255;  // characters of a level's name as typed at the game's m prompt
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
  char keptPath[PATH_MAX_BYTES]; // in a group: where the replaced target waits until the group is in place
  uint32_t groupTag;             // in the temporary names of a group's writers; 0 outside a group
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

// True while the file the reader has open is still the one `name` leads to
// (the same device and inode): the writers never change a file in place,
// they put a new one under the name.
bool ReaderStillAt(const TextReader &reader, const char *name);

// A seam for the tests of a reader that a save overtakes: with a count
// armed, the process stops itself (SIGSTOP) just before its count-th open
// for reading from now on. 0 disarms.
void ArmReadStop(int opening);

// A seam for the tests of failing writes and of killed ones: with a step
// armed, the step-th system call of the writers from now on (each open,
// write, flush to disk, close, link, rename and removal) fails as the disk
// had refused it (EIO), or the process stops itself (SIGSTOP) just before it.
// 0 disarms. `noLinks` makes every hard link fail as on a file system that
// has none. WriteStepsTaken counts the calls since the last arming.
void ArmWriteFailure(int step, bool noLinks);
void ArmWriteStop(int step, bool noLinks);
int WriteStepsTaken();
// The kind of each step since the last arming, one letter each in order, so
// a test sees what is flushed before what.
constexpr char STEP_OPEN = 'o';
constexpr char STEP_WRITE = 'w';
constexpr char STEP_FLUSH_FILE = 'f';   // a file's bytes to the disk
constexpr char STEP_FLUSH_FOLDER = 'F'; // a folder's names to the disk
constexpr char STEP_CLOSE = 'c';
constexpr char STEP_LINK = 'l';
constexpr char STEP_RENAME = 'r';
constexpr char STEP_REMOVE = 'u';
constexpr int WRITE_STEP_LOG_MAX = 128;
const char *WriteStepKinds();

// ---- Files that change together (groups.cpp)
//
// A group (the level pair) is saved under an intent record, a small file
// beside it: once every new file is complete on the disk, the record naming
// them is put in place and flushed; then each replaced file is kept under a
// second name (a hard link, or a rename where the file system has no links)
// and the new one renamed over it; the record is removed after the last. A
// program that finds a record whose writer is gone finishes that save (every
// new file still waiting is renamed into place, the old ones are removed),
// so after a kill or a power cut the group is all old or all new. A record
// that names anything but its own group's files is set aside, never followed. Saves in
// one folder take turns by a lock on the folder, which the system drops when
// the process ends. Temporaries carry the group's tag, so a save removes
// those its group's killed writers left.

constexpr int GROUP_MAX_FILES = 2;
constexpr int GROUP_WAIT_ATTEMPTS = 5000; // while another program saves, about 10 s in all
constexpr int GROUP_WAIT_MS = 2;

struct FileGroup {
  char intentName[PATH_MAX_BYTES];
  char intentPath[PATH_MAX_BYTES];
  uint32_t tag;
  int folderFd;                         // holds the folder's lock; -1 where the folder cannot be locked
  int count;                            // writers opened
  bool intentStands;                    // the record is in place: its files are left for the one who finishes
  bool keptByLink[GROUP_MAX_FILES + 1]; // the replaced file stayed at its target while kept
  TextWriter writers[GROUP_MAX_FILES + 1];
};

// Begins a save: waits its turn in the folder, finishes a save that a gone
// writer left and removes the group's stale temporaries (of writers no
// longer running). Failures name `shownName`, as the first file would.
bool BeginGroup(FileGroup &group, const char *intentName, const char *shownName, FileStatus &status);
// Opens the next writer of the group (group.writers[group.count]).
bool OpenGroupWriter(FileGroup &group, const char *name, FileStatus &status);
// Closes the writers and puts all of them in place under the intent record;
// on a failure the old files are put back.
bool CommitGroup(FileGroup &group, FileStatus &status);
// Discards what was not committed and releases the folder.
void EndGroup(FileGroup &group);

// For a reader of the group: finishes a save that a gone writer left.
enum GroupState : uint8_t {
  GROUP_SETTLED, // no save underway
  GROUP_BUSY,    // another program is saving it now
  GROUP_FAILED,  // a left save could not be finished (status says why)
};
GroupState SettleGroup(const char *intentName, FileStatus &status);
// The lock of the folder that holds `name` (a file in it), for changes that
// read, change and write a file: waits its turn as a group's save does.
// Where the folder cannot be locked, `fd` is -1 and true is returned: the
// change goes on unguarded. False (status set) when the wait runs out.
bool LockFolderOf(const char *name, int &fd, FileStatus &status);
void UnlockFolder(int &fd);
// Removes the temporaries of plain writers (of no group) in the folder that
// holds `name` whose writers no longer run.
void RemoveStaleLooseTemporaries(const char *name);
// True while an intent record of the group stands.
bool GroupSaveUnderway(const char *intentName);
// A record names only its own group's files: targets of its own name with
// another extension and temporaries of its group. A file in its place that
// is none (a stray or hand-made one, or one naming other files) is renamed
// to its name with ".refused" added and never acted on; this takes the
// sentence saying so, once (false when no record was set aside since).
bool TakeGroupNotice(char *out, int capacity);
void PauseForGroup();

// ---- Numbers (numbers.cpp)

// Token parsing, shared with typed input.
bool ParseIntegerToken(const char *token, int length, int32_t &value);
bool ParseRealToken(const char *token, int length, double &value);

// ---- Failures (errors.cpp)

// Fills a status for a failure that is not a system error.
void SetFailure(FileStatus &status, int code, uint32_t location, const char *fileName, const char *reason);

// "Runtime error N at $XXXXXXXX" and a line end at the console cursor, one
// line on standard error naming the file and the reason, then the program
// ends with exit code N (stop.cpp: only a program on the console has it).
[[noreturn]] void RunTimeError(const FileStatus &status);
// One line naming the file and the reason, for messages that are survived
// (for example "LEVELS\1-1.MAP: No such file or directory"). When it does
// not fit, the name is shortened in its middle; the reason is never cut
// while it fits alone.
void DescribeFailure(const FileStatus &status, char *out, int capacity);
// As much of `text` as fits into `capacity` bytes, always ended by a 0.
void CopyText(char *out, int capacity, const char *text);
