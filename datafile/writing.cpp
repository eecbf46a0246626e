// Writing a data file crash-safely: the bytes go to a temporary file beside
// the target, are flushed to the disk, and a rename puts them in place. The
// failure seam of the tests counts the writers' system calls and fails one of
// them, or stops the process before one.
#include "datafile.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#ifdef __EMSCRIPTEN__
#include <dirent.h>
#endif

#include "datafile_internal.h"

using namespace datafile_internal;

namespace {

struct WriteFailureSeam {
  int failAtStep; // 0: nothing fails
  int stopAtStep; // 0: nothing stops
  int stepsTaken;
  bool noLinks;
  char kinds[WRITE_STEP_LOG_MAX + 1]; // the kind of each step taken, in order (see WriteStepKinds)
};
WriteFailureSeam writeSeam;

// Counts one system call of a writer; true when the seam makes it fail. A
// process armed to stop there stops before the call, as a kill would find it.
bool InjectedFailure(char kind) {
  if (writeSeam.stepsTaken < WRITE_STEP_LOG_MAX) {
    writeSeam.kinds[writeSeam.stepsTaken] = kind;
    writeSeam.kinds[writeSeam.stepsTaken + 1] = 0;
  }
  ++writeSeam.stepsTaken;
  if (writeSeam.stopAtStep != 0 && writeSeam.stepsTaken == writeSeam.stopAtStep) raise(SIGSTOP);
  if (writeSeam.failAtStep == 0 || writeSeam.stepsTaken != writeSeam.failAtStep) return false;
  errno = EIO;
  return true;
}

int OpenCounted(const char *path, int flags, mode_t mode) {
  if (InjectedFailure(STEP_OPEN)) return -1;
  int fd;
  do fd = open(path, flags, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

ssize_t WriteCounted(int fd, const unsigned char *bytes, size_t count) {
  return InjectedFailure(STEP_WRITE) ? -1 : write(fd, bytes, count);
}

int SyncCounted(int fd, char kind) { return InjectedFailure(kind) ? -1 : fsync(fd); }

// The descriptor is closed whatever the seam says.
int CloseCounted(int fd) {
  bool injected = InjectedFailure(STEP_CLOSE);
  int result = close(fd);
  if (injected) {
    errno = EIO;
    return -1;
  }
  return result;
}

bool FlushWriter(TextWriter &writer, FileStatus &status) {
  int done = 0;
  while (done < writer.length) {
    ssize_t count = WriteCounted(writer.fd, writer.buffer + done, static_cast<size_t>(writer.length - done));
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      // A write that takes nothing has run out of room.
      FailSystem(status, count < 0 ? errno : ENOSPC, false, LOC_WRITE, writer.name);
      DiscardWriter(writer);
      return false;
    }
    done += static_cast<int>(count);
  }
  writer.length = 0;
  return true;
}

// A new empty file with a short name in the target's folder (see
// BuildTemporaryName), so that a target whose name is as long as the system
// allows still gets one. Returns its descriptor.
int CreateSibling(const TextWriter &writer, char *path, int attempt) {
  if (!BuildTemporaryName(writer.targetPath, writer.groupTag, attempt, path)) {
    path[0] = 0;
    errno = ENAMETOOLONG;
    return -1;
  }
  int fd = OpenCounted(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, NEW_FILE_MODE);
  if (fd < 0) path[0] = 0;
  return fd;
}

int CreateUniqueSibling(const TextWriter &writer, char *path) {
  int fd = -1;
  for (int attempt = 0; attempt < TEMP_NAME_ATTEMPTS && fd < 0; ++attempt) {
    fd = CreateSibling(writer, path, attempt);
    if (fd < 0 && errno != EEXIST) break;
  }
  return fd;
}

} // namespace

namespace datafile_internal {

int RenameCounted(const char *from, const char *to) {
  return InjectedFailure(STEP_RENAME) ? -1 : std::rename(from, to);
}

int UnlinkCounted(const char *path) { return InjectedFailure(STEP_REMOVE) ? -1 : unlink(path); }

int LinkCounted(const char *from, const char *to) {
  if (InjectedFailure(STEP_LINK)) return -1;
  if (writeSeam.noLinks) {
    errno = EPERM; // as a file system without hard links answers
    return -1;
  }
  return link(from, to);
}

int FolderPrefixLength(const char *path) {
  const char *slash = std::strrchr(path, '/');
  return slash != nullptr ? static_cast<int>(slash - path) + 1 : 0;
}

bool BuildTemporaryName(const char *targetPath, uint32_t groupTag, int attempt, char *path) {
  int length = FolderPrefixLength(targetPath);
  std::memcpy(path, targetPath, static_cast<size_t>(length));
  path[length] = 0;
  bool fits = AppendCString(path, PATH_MAX_BYTES, length, TEMP_PREFIX) &&
              AppendDecimal(path, PATH_MAX_BYTES, length, static_cast<uint64_t>(getpid()));
  if (fits && attempt > 0)
    fits = AppendCString(path, PATH_MAX_BYTES, length, "-") &&
           AppendDecimal(path, PATH_MAX_BYTES, length, static_cast<uint64_t>(attempt));
  constexpr char HEX_DIGITS[] = "0123456789abcdef";
  if (fits && groupTag != 0) {
    char tag[GROUP_TAG_DIGITS + 2] = ".";
    for (int i = 0; i < GROUP_TAG_DIGITS; ++i) tag[1 + i] = HEX_DIGITS[(groupTag >> (28 - 4 * i)) & 15];
    tag[GROUP_TAG_DIGITS + 1] = 0;
    fits = AppendCString(path, PATH_MAX_BYTES, length, tag);
  }
  return fits;
}

void FolderOf(const char *path, char *folder) {
  int length = FolderPrefixLength(path);
  std::memcpy(folder, path, static_cast<size_t>(length));
  folder[length] = 0;
  if (length == 0) CopyText(folder, PATH_MAX_BYTES, ".");
}

bool SyncFolderOfPath(const char *path, const char *name, FileStatus &status) {
  char folder[PATH_MAX_BYTES];
  FolderOf(path, folder);
  // A folder that may be written but not read cannot be flushed: the rename
  // stands, as it would have without the flush.
  int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return true;
  bool synced = SyncCounted(fd, STEP_FLUSH_FOLDER) == 0;
  int err = errno;
  close(fd);
  // A file system that cannot flush a folder (EINVAL) has nothing to wait for.
  if (synced || err == EINVAL) return true;
  FailSystem(status, err, false, LOC_COMMIT, name);
  return false;
}

bool OpenTaggedWriter(TextWriter &writer, const char *name, uint32_t groupTag, FileStatus &status) {
  writer.fd = -1;
  writer.groupTag = groupTag;
  writer.length = 0;
  writer.targetPath[0] = 0;
  writer.tempPath[0] = 0;
  writer.keptPath[0] = 0;
  CopyText(writer.name, sizeof writer.name, name);
  if (!ResolvePath(name, true, writer.targetPath, PATH_MAX_BYTES, status)) return false;
  // An existing target must be one we may write; it keeps its permissions.
  struct stat existing;
  bool targetExists = stat(writer.targetPath, &existing) == 0;
  if (targetExists && S_ISDIR(existing.st_mode)) {
    FailSystem(status, EISDIR, false, LOC_OPEN_WRITE, name);
    return false;
  }
  if (targetExists && faccessat(AT_FDCWD, writer.targetPath, W_OK, AT_EACCESS) != 0) {
    FailSystem(status, errno, false, LOC_OPEN_WRITE, name);
    return false;
  }
  int fd = CreateUniqueSibling(writer, writer.tempPath);
  if (fd < 0) {
    FailSystem(status, errno, true, LOC_OPEN_WRITE, name);
    return false;
  }
  writer.fd = fd;
  if (targetExists && fchmod(fd, existing.st_mode & 0777) != 0) {
    FailSystem(status, errno, false, LOC_OPEN_WRITE, name);
    DiscardWriter(writer);
    return false;
  }
  return true;
}

} // namespace datafile_internal

bool OpenWriter(TextWriter &writer, const char *name, FileStatus &status) {
  return OpenTaggedWriter(writer, name, 0, status);
}

bool WriteTextTo(TextWriter &writer, const char *text, FileStatus &status) {
  for (; *text != 0; ++text) {
    if (writer.length == FILE_BUFFER_BYTES && !FlushWriter(writer, status)) return false;
    writer.buffer[writer.length++] = static_cast<unsigned char>(*text);
  }
  return true;
}

bool WriteIntegerTo(TextWriter &writer, int64_t value, FileStatus &status) {
  char text[24];
  int length = 0;
  text[0] = 0;
  if (value < 0) AppendCString(text, sizeof text, length, "-");
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  AppendDecimal(text, sizeof text, length, magnitude);
  return WriteTextTo(writer, text, status);
}

bool WriteLineEndTo(TextWriter &writer, FileStatus &status) { return WriteTextTo(writer, "\r\n", status); }

bool CloseWriter(TextWriter &writer, FileStatus &status) {
  if (writer.fd < 0) return true;
  if (!FlushWriter(writer, status)) return false;
  if (SyncCounted(writer.fd, STEP_FLUSH_FILE) != 0) {
    FailSystem(status, errno, false, LOC_CLOSE_WRITE, writer.name);
    DiscardWriter(writer);
    return false;
  }
  int result = CloseCounted(writer.fd);
  writer.fd = -1;
  if (result != 0 && errno != EINTR) {
    FailSystem(status, errno, false, LOC_CLOSE_WRITE, writer.name);
    DiscardWriter(writer);
    return false;
  }
  return true;
}

bool CommitWriter(TextWriter &writer, FileStatus &status) {
  if (!CloseWriter(writer, status)) return false;
  if (RenameCounted(writer.tempPath, writer.targetPath) != 0) {
    FailSystem(status, errno, true, LOC_COMMIT, writer.name);
    DiscardWriter(writer);
    return false;
  }
  writer.tempPath[0] = 0;
  return SyncFolderOfPath(writer.targetPath, writer.name, status);
}

void DiscardWriter(TextWriter &writer) {
  if (writer.fd >= 0) close(writer.fd);
  writer.fd = -1;
  writer.length = 0;
  if (writer.tempPath[0] != 0) unlink(writer.tempPath);
  writer.tempPath[0] = 0;
}

void ArmWriteFailure(int step, bool noLinks) {
  writeSeam.kinds[0] = 0;
  writeSeam.failAtStep = step;
  writeSeam.stopAtStep = 0;
  writeSeam.stepsTaken = 0;
  writeSeam.noLinks = noLinks;
}

void ArmWriteStop(int step, bool noLinks) {
  writeSeam.kinds[0] = 0;
  writeSeam.failAtStep = 0;
  writeSeam.stopAtStep = step;
  writeSeam.stepsTaken = 0;
  writeSeam.noLinks = noLinks;
}

int WriteStepsTaken() { return writeSeam.stepsTaken; }

const char *WriteStepKinds() { return writeSeam.kinds; }
