// Failures: how a failure is recorded and described in one line; the text
// building the messages share. Showing a failure that stops the program is
// the program's own (stop.cpp): the code here only reports it.
#include "datafile.h"

#include <cerrno>
#include <cmath>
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

void CopyText(char *out, int capacity, const char *text) {
  int count = 0;
  while (text[count] != 0 && count < capacity - 1) {
    out[count] = text[count];
    ++count;
  }
  out[count] = 0;
}

namespace datafile_internal {

// Appends to a text of known length; false when it does not fit.
bool AppendText(char *out, int capacity, int &length, const char *text, int textLength) {
  if (length + textLength >= capacity) return false;
  std::memcpy(out + length, text, static_cast<size_t>(textLength));
  length += textLength;
  out[length] = 0;
  return true;
}

bool AppendCString(char *out, int capacity, int &length, const char *text) {
  return AppendText(out, capacity, length, text, static_cast<int>(std::strlen(text)));
}

// Appends as much of `text` as fits: for messages, which may be cut.
void AppendClipped(char *out, int capacity, int &length, const char *text) {
  while (*text != 0 && length < capacity - 1) out[length++] = *text++;
  out[length] = 0;
}

bool AppendDecimal(char *out, int capacity, int &length, uint64_t value) {
  char digits[24];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  char text[24];
  for (int i = 0; i < count; ++i) text[i] = digits[count - 1 - i];
  return AppendText(out, capacity, length, text, count);
}

const char *SystemReason(int err) {
#ifdef __EMSCRIPTEN__
  const char *text = strerror(err); // the browser build's C library has no strerrordesc_np
#else
  const char *text = strerrordesc_np(err);
#endif
  return text != nullptr ? text : "Unknown system error";
}

int ErrorNumberOf(int err, bool missingMeansFolder) {
  switch (err) {
  case ENOENT: return missingMeansFolder ? ERR_PATH_NOT_FOUND : ERR_FILE_NOT_FOUND;
  case ENOTDIR: return ERR_PATH_NOT_FOUND;
  case EACCES:
  case EPERM:
  case EROFS: return ERR_ACCESS_DENIED;
  default: return err;
  }
}

void FailSystem(FileStatus &status, int err, bool missingMeansFolder, uint32_t location, const char *name) {
  SetFailure(status, ErrorNumberOf(err, missingMeansFolder), location, name, SystemReason(err));
}

} // namespace datafile_internal

void SetFailure(FileStatus &status, int code, uint32_t location, const char *fileName, const char *reason) {
  status.code = code;
  status.location = location;
  CopyText(status.fileName, sizeof status.fileName, fileName);
  CopyText(status.reason, sizeof status.reason, reason);
}

void DescribeFailure(const FileStatus &status, char *out, int capacity) {
  int length = 0;
  out[0] = 0;
  int nameLength = static_cast<int>(std::strlen(status.fileName));
  int room = capacity - 1 - static_cast<int>(std::strlen(status.reason)) - 2; // for the name and ": "
  if (nameLength > 0 && nameLength <= room) {
    AppendClipped(out, capacity, length, status.fileName);
    AppendClipped(out, capacity, length, ": ");
  } else if (nameLength > 0 && room >= NAME_SHOWN_MIN) {
    // Both ends of the name stay: the folder it is in and the file itself.
    int kept = room - static_cast<int>(sizeof NAME_CUT_MARK - 1);
    int head = kept / 2;
    AppendText(out, capacity, length, status.fileName, head);
    AppendClipped(out, capacity, length, NAME_CUT_MARK);
    AppendText(out, capacity, length, status.fileName + nameLength - (kept - head), kept - head);
    AppendClipped(out, capacity, length, ": ");
  }
  AppendClipped(out, capacity, length, status.reason);
}
