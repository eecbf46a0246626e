// Files that change together, saved under an intent record: the record is
// on the disk before the first change and removed after the last, so that
// whoever finds it with its writer gone can finish the save; the folder's
// lock lets one save at a time run in it; a save removes the temporaries its
// group's killed writers left.
#include "datafile.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "datafile_internal.h"

using namespace datafile_internal;

namespace {

constexpr char INTENT_MARK[] = "SAVE INTENT 1";
constexpr char INTENT_END[] = "END";
constexpr int INTENT_MAX_BYTES = 4096; // the mark, a process id, a count and three names a file
constexpr int PID_DIGITS_MAX = 10;
constexpr uint32_t FNV_OFFSET = 2166136261u;
constexpr uint32_t FNV_PRIME = 16777619u;
constexpr long NANOSECONDS_PER_MS = 1000000;

// What an intent record holds: for each file its target, the temporary that
// waits to replace it and the name the replaced file is moved to (empty when
// there was none), all in the record's folder.
struct IntentRecord {
  long pid;
  int count;
  char target[GROUP_MAX_FILES + 1][ENTRY_NAME_MAX + 1];
  char temp[GROUP_MAX_FILES + 1][ENTRY_NAME_MAX + 1];
  char kept[GROUP_MAX_FILES + 1][ENTRY_NAME_MAX + 1];
};

enum LockState : uint8_t { LOCK_HELD, LOCK_BUSY, LOCK_UNAVAILABLE };

enum IntentFound : uint8_t {
  INTENT_NONE,    // no record stands
  INTENT_VALID,   // a record of the group's own files
  INTENT_FOREIGN, // a file in the record's place that is none, or names other files
};

constexpr char SET_ASIDE_EXTENSION[] = ".refused";
constexpr int NOTICE_MAX = 2 * PATH_MAX_BYTES;
char groupNotice[NOTICE_MAX]; // the last record set aside, until taken

const char *LastPart(const char *path) { return path + FolderPrefixLength(path); }

// The tag of a group: its record's name without regard to letter case, as the
// programs match names, so that every spelling of one pair shares it.
uint32_t GroupTagOf(const char *intentName) {
  const char *part = intentName;
  for (const char *at = intentName; *at != 0; ++at)
    if (*at == '/' || *at == '\\') part = at + 1;
  uint32_t hash = FNV_OFFSET;
  for (; *part != 0; ++part) hash = (hash ^ static_cast<uint8_t>(LowerAscii(*part))) * FNV_PRIME;
  return hash != 0 ? hash : 1;
}

// A name of the folder of `path` joined to `name`.
bool JoinInFolder(const char *path, const char *name, char *out) {
  int length = FolderPrefixLength(path);
  std::memcpy(out, path, static_cast<size_t>(length));
  out[length] = 0;
  return AppendCString(out, PATH_MAX_BYTES, length, name);
}

bool Exists(const char *path) {
  struct stat info;
  return lstat(path, &info) == 0;
}

// A process that still runs. This process itself is not one: it saves one
// group at a time, so what it finds of its own is left from an earlier run
// with the same number. The browser build runs alone.
bool WriterRuns(long pid) {
#ifdef __EMSCRIPTEN__
  (void)pid;
  return false;
#else
  if (pid <= 0 || pid == static_cast<long>(getpid())) return false;
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
#endif
}

// Tries the lock of the folder that holds `path` without waiting.
LockState TryLockFolder(const char *path, int &fd) {
  char folder[PATH_MAX_BYTES];
  FolderOf(path, folder);
  do fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return LOCK_UNAVAILABLE;
  int result;
  do result = flock(fd, LOCK_EX | LOCK_NB);
  while (result != 0 && errno == EINTR);
  if (result == 0) return LOCK_HELD;
  LockState state = errno == EWOULDBLOCK ? LOCK_BUSY : LOCK_UNAVAILABLE;
  close(fd);
  fd = -1;
  return state;
}

void ReleaseFolder(int &fd) {
  if (fd >= 0) close(fd); // which drops the lock
  fd = -1;
}

// Takes the next line of `text` (LF or CR LF) into `out`; false when none is left.
bool TakeLine(const char *text, int length, int &at, char *out, int capacity) {
  if (at >= length) return false;
  int count = 0;
  while (at < length && text[at] != '\n') {
    if (count >= capacity - 1) return false;
    out[count++] = text[at++];
  }
  if (at >= length) return false; // every line of a record ends
  ++at;
  if (count > 0 && out[count - 1] == '\r') --count;
  out[count] = 0;
  return true;
}

bool ParseWhole(const char *text, long &value) {
  value = 0;
  int digits = 0;
  for (; *text >= '0' && *text <= '9' && digits < PID_DIGITS_MAX; ++text, ++digits)
    value = value * 10 + (*text - '0');
  return digits > 0 && *text == 0;
}

// A name of the record's folder: no folder part; a temporary's starts as one.
bool PlainName(const char *name, bool temporary) {
  if (std::strchr(name, '/') != nullptr) return false;
  bool isTemporary = std::strncmp(name, TEMP_PREFIX, sizeof TEMP_PREFIX - 1) == 0;
  return temporary ? isTemporary : name[0] != 0 && !isTemporary;
}

// Reads the record at `path` (a record always stands complete: it is renamed
// into place once written, so anything else there is foreign).
IntentFound ReadIntent(const char *path, IntentRecord &record) {
  int fd;
  do fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? INTENT_NONE : INTENT_FOREIGN;
  char text[INTENT_MAX_BYTES];
  int length = 0;
  struct stat info;
  bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  while (regular && length < INTENT_MAX_BYTES) {
    ssize_t count = read(fd, text + length, static_cast<size_t>(INTENT_MAX_BYTES - length));
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    length += static_cast<int>(count);
  }
  close(fd);
  int at = 0;
  char line[ENTRY_NAME_MAX + 1];
  long count = 0;
  if (!regular || !TakeLine(text, length, at, line, sizeof line) || std::strcmp(line, INTENT_MARK) != 0 ||
      !TakeLine(text, length, at, line, sizeof line) || !ParseWhole(line, record.pid) ||
      !TakeLine(text, length, at, line, sizeof line) || !ParseWhole(line, count) || count < 1 ||
      count > GROUP_MAX_FILES)
    return INTENT_FOREIGN;
  record.count = static_cast<int>(count);
  for (int i = 1; i <= record.count; ++i) {
    if (!TakeLine(text, length, at, record.target[i], ENTRY_NAME_MAX + 1) ||
        !TakeLine(text, length, at, record.temp[i], ENTRY_NAME_MAX + 1) ||
        !TakeLine(text, length, at, record.kept[i], ENTRY_NAME_MAX + 1) ||
        !PlainName(record.target[i], false) || !PlainName(record.temp[i], true) ||
        (record.kept[i][0] != 0 && !PlainName(record.kept[i], true)))
      return INTENT_FOREIGN;
  }
  return TakeLine(text, length, at, line, sizeof line) && std::strcmp(line, INTENT_END) == 0 ? INTENT_VALID
                                                                                             : INTENT_FOREIGN;
}

// Finishes the save whose record stands at `path`, its writer being gone:
// every new file still waiting goes into place (each replaces whatever stands
// at its target), then the replaced files and the record are removed.
bool FinishLeftSave(const char *path, const IntentRecord &record, const char *shownName, FileStatus &status) {
  char from[PATH_MAX_BYTES];
  char to[PATH_MAX_BYTES];
  for (int i = 1; i <= record.count; ++i) {
    if (!JoinInFolder(path, record.temp[i], from) || !JoinInFolder(path, record.target[i], to)) continue;
    if (Exists(from) && std::rename(from, to) != 0) {
      FailSystem(status, errno, false, LOC_GROUP, shownName);
      return false;
    }
  }
  if (!SyncFolderOfPath(path, shownName, status)) return false;
  for (int i = 1; i <= record.count; ++i)
    if (record.kept[i][0] != 0 && JoinInFolder(path, record.kept[i], from)) unlink(from);
  if (unlink(path) != 0 && errno != ENOENT) {
    FailSystem(status, errno, false, LOC_GROUP, shownName);
    return false;
  }
  return true;
}

// ".tmp" PID ["-" attempt] ["." tag]: the temporary of a writer, of a
// group's when it has a tag (else `tag` is 0).
bool ParseTemporary(const char *name, uint32_t &tag, long &pid) {
  if (std::strncmp(name, TEMP_PREFIX, sizeof TEMP_PREFIX - 1) != 0) return false;
  const char *at = name + sizeof TEMP_PREFIX - 1;
  pid = 0;
  int digits = 0;
  for (; *at >= '0' && *at <= '9' && digits < PID_DIGITS_MAX; ++at, ++digits) pid = pid * 10 + (*at - '0');
  if (digits == 0) return false;
  if (*at == '-') {
    ++at;
    if (*at < '0' || *at > '9') return false;
    while (*at >= '0' && *at <= '9') ++at;
  }
  tag = 0;
  if (*at == 0) return true;
  if (*at++ != '.') return false;
  for (int i = 0; i < GROUP_TAG_DIGITS; ++i, ++at) {
    int digit = *at >= '0' && *at <= '9' ? *at - '0' : *at >= 'a' && *at <= 'f' ? *at - 'a' + 10 : -1;
    if (digit < 0) return false;
    tag = tag << 4 | static_cast<uint32_t>(digit);
  }
  return *at == 0 && tag != 0;
}

// Removes the temporaries of tag `tag` (0: of plain writers) in the folder
// of `path` whose writers no longer run.
void RemoveStaleTemporaries(const char *path, uint32_t tag) {
  char folder[PATH_MAX_BYTES];
  FolderOf(path, folder);
  FolderListing listing;
  if (!OpenListing(listing, folder)) return;
  char stale[PATH_MAX_BYTES];
  for (const char *entryName; (entryName = NextEntry(listing)) != nullptr;) {
    uint32_t found;
    long pid;
    if (ParseTemporary(entryName, found, pid) && found == tag && !WriterRuns(pid) &&
        JoinInFolder(path, entryName, stale))
      unlink(stale);
  }
  CloseListing(listing);
}

// A record names its own group's files alone: targets of the record's own
// name with another extension (and no folder in their place), temporaries
// and kept files that carry the group's tag. Any other would let a stray
// record replace or remove a file that is not its group's.
bool NamesItsOwnFiles(const char *path, uint32_t tag, const IntentRecord &record) {
  const char *own = LastPart(path);
  const char *ownDot = std::strrchr(own, '.');
  size_t stem = ownDot != nullptr ? static_cast<size_t>(ownDot - own) : std::strlen(own);
  char target[PATH_MAX_BYTES];
  struct stat info;
  for (int i = 1; i <= record.count; ++i) {
    const char *name = record.target[i];
    const char *dot = std::strrchr(name, '.');
    if (dot == nullptr || static_cast<size_t>(dot - name) != stem || strncasecmp(name, own, stem) != 0 ||
        dot[1] == 0 || (ownDot != nullptr && strcasecmp(dot, ownDot) == 0))
      return false;
    if (!JoinInFolder(path, name, target) || (lstat(target, &info) == 0 && S_ISDIR(info.st_mode)))
      return false;
    uint32_t found;
    long pid;
    if (!ParseTemporary(record.temp[i], found, pid) || found != tag) return false;
    if (record.kept[i][0] != 0 && (!ParseTemporary(record.kept[i], found, pid) || found != tag)) return false;
  }
  return true;
}

IntentFound FindIntent(const char *path, uint32_t tag, IntentRecord &record) {
  IntentFound found = ReadIntent(path, record);
  return found == INTENT_VALID && !NamesItsOwnFiles(path, tag, record) ? INTENT_FOREIGN : found;
}

// A foreign record is moved out of the way under another name, and said so,
// so that it neither changes any file nor keeps the group from loading.
void SetIntentAside(const char *path, const char *shownName) {
  char aside[PATH_MAX_BYTES];
  int length = static_cast<int>(std::strlen(path));
  CopyText(aside, sizeof aside, path);
  if (!AppendCString(aside, sizeof aside, length, SET_ASIDE_EXTENSION)) return;
  bool moved = std::rename(path, aside) == 0;
  std::snprintf(groupNotice, sizeof groupNotice,
                moved ? "%s is no save record of its pair: renamed to end in %s"
                      : "%s is no save record of its pair: ignored",
                shownName, SET_ASIDE_EXTENSION);
}

// Waits for the folder's lock of `path`; where the folder cannot be locked,
// a record's writer that still runs is waited for instead.
bool WaitForFolder(const char *path, int &fd, const char *shownName, FileStatus &status) {
  IntentRecord record;
  for (int attempt = 1;; ++attempt) {
    LockState lock = TryLockFolder(path, fd);
    if (lock == LOCK_HELD) return true;
    if (lock == LOCK_UNAVAILABLE && !(ReadIntent(path, record) == INTENT_VALID && WriterRuns(record.pid)))
      return true;
    if (attempt == GROUP_WAIT_ATTEMPTS) {
      SetFailure(status, EBUSY, LOC_GROUP, shownName, "another program is saving in this folder");
      return false;
    }
    PauseForGroup();
  }
}

bool UsedInGroup(const FileGroup &group, const char *path) {
  for (int i = 1; i <= group.count; ++i)
    if (std::strcmp(group.writers[i].tempPath, path) == 0 ||
        std::strcmp(group.writers[i].keptPath, path) == 0)
      return true;
  return false;
}

// Where the file a writer replaces is moved aside: a free temporary name of
// the group, or none when the target does not exist yet.
bool ChooseKeptName(FileGroup &group, TextWriter &writer, FileStatus &status) {
  writer.keptPath[0] = 0;
  if (!Exists(writer.targetPath)) return true;
  char candidate[PATH_MAX_BYTES];
  for (int attempt = 1; attempt < TEMP_NAME_ATTEMPTS; ++attempt) {
    if (!BuildTemporaryName(writer.targetPath, group.tag, attempt, candidate)) break;
    if (Exists(candidate) || UsedInGroup(group, candidate)) continue;
    CopyText(writer.keptPath, PATH_MAX_BYTES, candidate);
    return true;
  }
  FailSystem(status, ENAMETOOLONG, false, LOC_COMMIT, writer.name);
  return false;
}

bool WriteNameLine(TextWriter &intent, const char *path, FileStatus &status) {
  return WriteTextTo(intent, LastPart(path), status) && WriteLineEndTo(intent, status);
}

bool HasLineEnd(const char *text) { return std::strpbrk(text, "\r\n") != nullptr; }

// Writes the record naming every file of the group, flushed and in place.
bool WriteIntent(FileGroup &group, FileStatus &status) {
  for (int i = 1; i <= group.count; ++i)
    if (HasLineEnd(LastPart(group.writers[i].targetPath))) {
      FailSystem(status, EINVAL, false, LOC_COMMIT, group.writers[i].name);
      return false;
    }
  TextWriter intent;
  bool written = OpenTaggedWriter(intent, group.intentName, group.tag, status) &&
                 WriteTextTo(intent, INTENT_MARK, status) && WriteLineEndTo(intent, status) &&
                 WriteIntegerTo(intent, static_cast<int64_t>(getpid()), status) &&
                 WriteLineEndTo(intent, status) && WriteIntegerTo(intent, group.count, status) &&
                 WriteLineEndTo(intent, status);
  for (int i = 1; written && i <= group.count; ++i)
    written = WriteNameLine(intent, group.writers[i].targetPath, status) &&
              WriteNameLine(intent, group.writers[i].tempPath, status) &&
              WriteNameLine(intent, group.writers[i].keptPath, status);
  written = written && WriteTextTo(intent, INTENT_END, status) && WriteLineEndTo(intent, status) &&
            CloseWriter(intent, status);
  if (written && RenameCounted(intent.tempPath, intent.targetPath) != 0) {
    FailSystem(status, errno, true, LOC_COMMIT, intent.name);
    written = false;
  }
  if (written) {
    intent.tempPath[0] = 0;
    // A record in place whose folder would not flush is taken back.
    if (SyncFolderOfPath(intent.targetPath, intent.name, status)) return true;
    unlink(intent.targetPath);
  }
  DiscardWriter(intent);
  // The record is part of saving the group's files: a failure names the first.
  CopyText(status.fileName, sizeof status.fileName, group.writers[1].name);
  return false;
}

// Keeps the file that writer i replaces at its kept name: as a second link,
// so that the target never goes missing, or, on a file system without hard
// links, moved there.
bool KeepReplaced(FileGroup &group, int i) {
  TextWriter &writer = group.writers[i];
  group.keptByLink[i] = false;
  if (writer.keptPath[0] == 0) return true;
  if (LinkCounted(writer.targetPath, writer.keptPath) == 0) {
    group.keptByLink[i] = true;
    return true;
  }
  if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK)
    return false;
  return RenameCounted(writer.targetPath, writer.keptPath) == 0;
}

// Puts the old files back after writer `failed` could not take its place
// (`kept`: its old file was kept first); each new file returns to its
// temporary name first, so that the record, should this be cut short, still
// finishes the save. The record goes only once the old group stands again.
void RollBack(FileGroup &group, int failed, bool kept) {
  TextWriter &failing = group.writers[failed];
  bool back = true;
  if (kept && failing.keptPath[0] != 0)
    back = group.keptByLink[failed] ? unlink(failing.keptPath) == 0
                                    : std::rename(failing.keptPath, failing.targetPath) == 0;
  for (int i = failed - 1; back && i >= 1; --i) {
    TextWriter &writer = group.writers[i];
    back = std::rename(writer.targetPath, writer.tempPath) == 0 &&
           (writer.keptPath[0] == 0 || std::rename(writer.keptPath, writer.targetPath) == 0);
  }
  if (!back) return;
  FileStatus ignored;
  SyncFolderOfPath(group.intentPath, group.intentName, ignored);
  if (unlink(group.intentPath) == 0) group.intentStands = false;
}

} // namespace

bool BeginGroup(FileGroup &group, const char *intentName, const char *shownName, FileStatus &status) {
  group.count = 0;
  group.folderFd = -1;
  group.intentStands = false;
  CopyText(group.intentName, sizeof group.intentName, intentName);
  group.tag = GroupTagOf(intentName);
  if (!ResolvePath(intentName, true, group.intentPath, PATH_MAX_BYTES, status)) {
    CopyText(status.fileName, sizeof status.fileName, shownName); // the same folder fails for the first file
    return false;
  }
  // Another save in the folder runs to its end first.
  if (!WaitForFolder(group.intentPath, group.folderFd, shownName, status)) return false;
  IntentRecord record;
  IntentFound found = FindIntent(group.intentPath, group.tag, record);
  if (found == INTENT_FOREIGN) SetIntentAside(group.intentPath, group.intentName);
  if (found == INTENT_VALID && !FinishLeftSave(group.intentPath, record, group.intentName, status)) {
    ReleaseFolder(group.folderFd);
    return false;
  }
  RemoveStaleTemporaries(group.intentPath, group.tag);
  return true;
}

bool LockFolderOf(const char *name, int &fd, FileStatus &status) {
  fd = -1;
  char path[PATH_MAX_BYTES];
  if (!ResolvePath(name, true, path, sizeof path, status)) return false;
  return WaitForFolder(path, fd, name, status);
}

void UnlockFolder(int &fd) { ReleaseFolder(fd); }

void RemoveStaleLooseTemporaries(const char *name) {
  char path[PATH_MAX_BYTES];
  FileStatus ignored;
  if (ResolvePath(name, true, path, sizeof path, ignored)) RemoveStaleTemporaries(path, 0);
}

bool OpenGroupWriter(FileGroup &group, const char *name, FileStatus &status) {
  if (group.count == GROUP_MAX_FILES) {
    FailSystem(status, EINVAL, false, LOC_OPEN_WRITE, name);
    return false;
  }
  TextWriter &writer = group.writers[++group.count];
  return OpenTaggedWriter(writer, name, group.tag, status);
}

bool CommitGroup(FileGroup &group, FileStatus &status) {
  for (int i = 1; i <= group.count; ++i)
    if (!CloseWriter(group.writers[i], status)) return false;
  for (int i = 1; i <= group.count; ++i)
    if (!ChooseKeptName(group, group.writers[i], status)) return false;
  if (!WriteIntent(group, status)) return false;
  group.intentStands = true;

  for (int i = 1; i <= group.count; ++i) {
    TextWriter &writer = group.writers[i];
    if (!KeepReplaced(group, i)) {
      FailSystem(status, errno, true, LOC_COMMIT, writer.name);
      RollBack(group, i, false);
      return false;
    }
    if (RenameCounted(writer.tempPath, writer.targetPath) != 0) {
      FailSystem(status, errno, true, LOC_COMMIT, writer.name);
      RollBack(group, i, true);
      return false;
    }
  }
  // The new group is in place once the folder is on the disk; a failure from
  // here on leaves it, which is still whole.
  bool done = SyncFolderOfPath(group.intentPath, group.writers[group.count].name, status);
  for (int i = 1; i <= group.count; ++i) {
    TextWriter &writer = group.writers[i];
    writer.tempPath[0] = 0;
    if (writer.keptPath[0] != 0 && UnlinkCounted(writer.keptPath) != 0 && done) {
      FailSystem(status, errno, false, LOC_COMMIT, writer.name);
      done = false;
    }
    writer.keptPath[0] = 0;
  }
  if (UnlinkCounted(group.intentPath) == 0) {
    group.intentStands = false;
  } else if (done) {
    FailSystem(status, errno, false, LOC_COMMIT, group.writers[group.count].name);
    done = false;
  }
  return done;
}

void EndGroup(FileGroup &group) {
  for (int i = 1; i <= group.count; ++i) {
    TextWriter &writer = group.writers[i];
    if (group.intentStands) {
      // The files stay for whoever finishes the save.
      if (writer.fd >= 0) close(writer.fd);
      writer.fd = -1;
    } else {
      DiscardWriter(writer);
    }
  }
  group.count = 0;
  ReleaseFolder(group.folderFd);
}

GroupState SettleGroup(const char *intentName, FileStatus &status) {
  char path[PATH_MAX_BYTES];
  FileStatus ignored;
  IntentRecord record;
  if (!ResolvePath(intentName, false, path, sizeof path, ignored) || ReadIntent(path, record) == INTENT_NONE)
    return GROUP_SETTLED;
  int fd = -1;
  LockState lock = TryLockFolder(path, fd);
  if (lock == LOCK_BUSY) return GROUP_BUSY;
  // Read again under the lock: the record may have changed meanwhile.
  IntentFound found = FindIntent(path, GroupTagOf(intentName), record);
  if (lock == LOCK_UNAVAILABLE && found == INTENT_VALID && WriterRuns(record.pid)) return GROUP_BUSY;
  bool finished = true;
  if (found == INTENT_FOREIGN) SetIntentAside(path, intentName);
  if (found == INTENT_VALID) finished = FinishLeftSave(path, record, intentName, status);
  ReleaseFolder(fd);
  return finished ? GROUP_SETTLED : GROUP_FAILED;
}

bool GroupSaveUnderway(const char *intentName) {
  char path[PATH_MAX_BYTES];
  FileStatus ignored;
  IntentRecord record;
  return ResolvePath(intentName, false, path, sizeof path, ignored) &&
         FindIntent(path, GroupTagOf(intentName), record) == INTENT_VALID;
}

bool TakeGroupNotice(char *out, int capacity) {
  if (groupNotice[0] == 0) return false;
  CopyText(out, capacity, groupNotice);
  groupNotice[0] = 0;
  return true;
}

void PauseForGroup() {
  struct timespec pause = {0, GROUP_WAIT_MS * NANOSECONDS_PER_MS};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {}
}
