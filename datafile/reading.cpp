// Reading a data file: only regular files, through a buffer, number tokens
// and lines with any line end, up to the end of the file or a byte 26.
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

// The next byte without taking it, END_OF_DATA at the end of the file or at a
// byte 26, READ_FAILED when reading fails.
int PeekByte(TextReader &reader, FileStatus &status) {
  if (reader.atEnd) return END_OF_DATA;
  if (reader.position >= reader.length) {
    ssize_t count;
    do count = read(reader.fd, reader.buffer, sizeof reader.buffer);
    while (count < 0 && errno == EINTR);
    if (count < 0) {
      FailSystem(status, errno, false, LOC_READ, reader.name);
      return READ_FAILED;
    }
    if (count == 0) {
      reader.atEnd = true;
      return END_OF_DATA;
    }
    reader.length = static_cast<int>(count);
    reader.position = 0;
  }
  int byte = reader.buffer[reader.position];
  if (byte == END_OF_FILE_MARK) {
    reader.atEnd = true;
    return END_OF_DATA;
  }
  return byte;
}

// A token as it was read: judged by its scan, quoted by its first characters.
struct ReadTokenResult {
  NumberScan scan;
  int64_t length; // 0: the end of the file came first
  char shown[TOKEN_SHOWN_MAX + 1];
};

// Skips separators, then takes the token up to the next separator or the end
// of the file, which stays unread.
bool ReadToken(TextReader &reader, ReadTokenResult &token, FileStatus &status) {
  ScanStart(token.scan);
  token.length = 0;
  int byte;
  while ((byte = PeekByte(reader, status)) >= 0 && byte <= LAST_SEPARATOR) ++reader.position;
  if (byte == READ_FAILED) return false;
  while ((byte = PeekByte(reader, status)) > LAST_SEPARATOR) {
    char ch = static_cast<char>(byte);
    ScanChar(token.scan, ch);
    if (token.length < TOKEN_SHOWN_MAX) token.shown[token.length] = ch;
    ++token.length;
    ++reader.position;
  }
  token.shown[token.length < TOKEN_SHOWN_MAX ? token.length : TOKEN_SHOWN_MAX] = 0;
  return byte != READ_FAILED;
}

void FailNumber(FileStatus &status, const TextReader &reader, const ReadTokenResult &token) {
  char reason[sizeof status.reason];
  int reasonLength = 0;
  reason[0] = 0;
  if (token.length == 0) {
    AppendCString(reason, sizeof reason, reasonLength, "a number is missing at the end of the file");
  } else {
    AppendCString(reason, sizeof reason, reasonLength, "invalid number \"");
    AppendCString(reason, sizeof reason, reasonLength, token.shown);
    AppendCString(reason, sizeof reason, reasonLength, token.length > TOKEN_SHOWN_MAX ? "...\"" : "\"");
  }
  SetFailure(status, ERR_INVALID_NUMBER, LOC_NUMBER, reader.name, reason);
}

// Why a file of this kind is not read; nullptr for a regular file. A folder
// keeps the system's own answer (it is refused when read).
const char *NonFileKind(mode_t mode) {
  if (S_ISREG(mode) || S_ISDIR(mode)) return nullptr;
  if (S_ISFIFO(mode)) return "not a regular file but a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "not a regular file but a device";
  if (S_ISSOCK(mode)) return "not a regular file but a socket";
  return "not a regular file";
}

struct ReadStopSeam {
  int stopAtOpen; // 0: nothing stops
  int opens;
};
ReadStopSeam readSeam;

// A process armed to stop stops before the open, as a slow reader would be
// overtaken there.
void StopIfArmed() {
  if (readSeam.stopAtOpen != 0 && ++readSeam.opens == readSeam.stopAtOpen) raise(SIGSTOP);
}

} // namespace

void ArmReadStop(int opening) {
  readSeam.stopAtOpen = opening;
  readSeam.opens = 0;
}

bool OpenReader(TextReader &reader, const char *name, FileStatus &status) {
  StopIfArmed();
  reader.fd = -1;
  reader.length = 0;
  reader.position = 0;
  reader.atEnd = false;
  CopyText(reader.name, sizeof reader.name, name);
  char path[PATH_MAX_BYTES];
  if (!ResolvePath(name, false, path, sizeof path, status)) return false;
  // Without blocking, so that a FIFO with no writer is refused, not waited on.
  int fd;
  do fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    FailSystem(status, errno, false, LOC_OPEN_READ, name);
    return false;
  }
  struct stat info;
  if (fstat(fd, &info) != 0) {
    FailSystem(status, errno, false, LOC_OPEN_READ, name);
    close(fd);
    return false;
  }
  const char *notAFile = NonFileKind(info.st_mode);
  if (notAFile != nullptr) {
    SetFailure(status, ERR_ACCESS_DENIED, LOC_OPEN_READ, name, notAFile);
    close(fd);
    return false;
  }
  reader.fd = fd;
  return true;
}

bool CloseReader(TextReader &reader, FileStatus &status) {
  if (reader.fd < 0) return true;
  int result = close(reader.fd);
  reader.fd = -1;
  if (result != 0 && errno != EINTR) {
    FailSystem(status, errno, false, LOC_CLOSE_READ, reader.name);
    return false;
  }
  return true;
}

bool ReadInteger(TextReader &reader, int32_t &value, FileStatus &status) {
  ReadTokenResult token;
  value = 0;
  if (!ReadToken(reader, token, status)) return false;
  if (token.length == 0) return true; // a file that is too short reads as zeros
  if (!ScanInteger(token.scan, value)) {
    value = 0;
    FailNumber(status, reader, token);
    return false;
  }
  return true;
}

bool ReadReal(TextReader &reader, double &value, FileStatus &status) {
  ReadTokenResult token;
  value = 0.0;
  if (!ReadToken(reader, token, status)) return false;
  // Unlike a whole number, a real number missing at the end is unreadable.
  if (token.length == 0 || !ScanReal(token.scan, value)) {
    value = 0.0;
    FailNumber(status, reader, token);
    return false;
  }
  return true;
}

bool SkipLine(TextReader &reader, FileStatus &status) {
  for (;;) {
    int byte = PeekByte(reader, status);
    if (byte == READ_FAILED) return false;
    if (byte == END_OF_DATA) return true;
    ++reader.position;
    if (byte == LINE_FEED) return true;
    if (byte == CARRIAGE_RETURN) {
      byte = PeekByte(reader, status);
      if (byte == READ_FAILED) return false;
      if (byte == LINE_FEED) ++reader.position;
      return true;
    }
  }
}

bool ReadTextLine(TextReader &reader, char *out, int capacity, FileStatus &status) {
  int count = 0;
  int byte;
  while ((byte = PeekByte(reader, status)) >= 0 && byte != LINE_FEED && byte != CARRIAGE_RETURN) {
    if (count < capacity - 1) out[count++] = static_cast<char>(byte);
    ++reader.position;
  }
  out[count] = 0;
  return byte != READ_FAILED;
}

bool ReaderStillAt(const TextReader &reader, const char *name) {
  char path[PATH_MAX_BYTES];
  FileStatus ignored;
  struct stat opened;
  struct stat named;
  if (reader.fd < 0 || fstat(reader.fd, &opened) != 0 ||
      !ResolvePath(name, false, path, sizeof path, ignored) || stat(path, &named) != 0)
    return false;
  return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}
