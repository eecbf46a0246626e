// The data-file conventions: DOS-style names on a case-sensitive host, number
// tokens and line ends, temporary-file writers and the run-time error stop.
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

#include "console.h"

namespace {

// Where a failure happened, shown after "at $": one fixed code per kind of
// operation, so that the same fault always reports the same location.
constexpr uint32_t LOC_RESOLVE_READ = 0x00010A10;
constexpr uint32_t LOC_RESOLVE_CREATE = 0x00010A24;
constexpr uint32_t LOC_OPEN_READ = 0x00010B08;
constexpr uint32_t LOC_READ = 0x00010B3C;
constexpr uint32_t LOC_CLOSE_READ = 0x00010B70;
constexpr uint32_t LOC_NUMBER = 0x00010C12;
constexpr uint32_t LOC_OPEN_WRITE = 0x00010D06;
constexpr uint32_t LOC_WRITE = 0x00010D4A;
constexpr uint32_t LOC_CLOSE_WRITE = 0x00010D8E;
constexpr uint32_t LOC_COMMIT = 0x00010DC2;

constexpr int END_OF_DATA = -1;
constexpr int READ_FAILED = -2;
constexpr unsigned char END_OF_FILE_MARK = 26;
constexpr unsigned char LINE_FEED = 10;
constexpr unsigned char CARRIAGE_RETURN = 13;
constexpr unsigned char LAST_SEPARATOR = 32; // every code up to this one separates tokens

constexpr int FOLDER_LIST_BYTES = 8192;
constexpr int ENTRY_NAME_MAX = 255;
constexpr int TEMP_NAME_ATTEMPTS = 100;
constexpr mode_t NEW_FILE_MODE = 0644;
constexpr int TOKEN_SHOWN_MAX = 40; // characters of a bad token quoted in the reason
constexpr int NAME_SHOWN_MIN = 9;   // a name shortened below this is left out of a message
constexpr char NAME_CUT_MARK[] = "...";

// Significant digits kept of a long real number: more than the 767 that can
// decide how a decimal rounds to a double, so that with one sticky digit
// standing for all that were dropped the library rounds the shortened
// number exactly as the whole one.
constexpr int SIGNIFICANT_KEPT = 800;
// A real's decimal exponent is clamped here: far beyond both ends of double.
constexpr int64_t EXPONENT_CLAMP = 100000;
constexpr int INTEGER_DIGITS_MAX = 10; // of a 32-bit magnitude
constexpr int EXPONENT_TEXT_BYTES = 16;

// A record of getdents64: inode (8 bytes), offset (8), record length (2),
// type (1), then the name with its terminating 0.
constexpr int ENTRY_LENGTH_OFFSET = 16;
constexpr int ENTRY_NAME_OFFSET = 19;

void CopyText(char *out, int capacity, const char *text) {
  int count = 0;
  while (text[count] != 0 && count < capacity - 1) {
    out[count] = text[count];
    ++count;
  }
  out[count] = 0;
}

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

// The run-time error number of a system error. A missing entry is a missing
// file, unless it is the folder that is missing.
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

bool IsFolderSeparator(char ch) { return ch == '\\' || ch == '/'; }

char LowerAscii(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }

bool SameNameIgnoringCase(const char *entry, const char *part, int partLength) {
  for (int i = 0; i < partLength; ++i)
    if (entry[i] == 0 || LowerAscii(entry[i]) != LowerAscii(part[i])) return false;
  return entry[partLength] == 0;
}

// Looks in `folder` for an entry named `part` in any letter case. When several
// match, the byte-wise smallest is taken so that the choice never depends on
// the order of the listing. Returns 1 when found, 0 when not, -errno when the
// folder cannot be listed.
int FindInFolder(const char *folder, const char *part, int partLength, char *found) {
  int fd;
  do fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return -errno;
  alignas(8) char listing[FOLDER_LIST_BYTES];
  int result = 0;
  for (;;) {
#ifdef __EMSCRIPTEN__
    // The browser build's C library lists through getdents, in the same record layout.
    long count = getdents(fd, reinterpret_cast<dirent *>(listing), sizeof listing);
#else
    long count = syscall(SYS_getdents64, fd, listing, sizeof listing);
#endif
    if (count < 0) {
      if (errno == EINTR) continue;
      result = -errno;
      break;
    }
    if (count == 0) break;
    for (long at = 0; at < count;) {
      const char *entryName = listing + at + ENTRY_NAME_OFFSET;
      unsigned short recordLength;
      std::memcpy(&recordLength, listing + at + ENTRY_LENGTH_OFFSET, sizeof recordLength);
      at += recordLength;
      if (!SameNameIgnoringCase(entryName, part, partLength)) continue;
      if (result == 0 || std::strcmp(entryName, found) < 0) {
        CopyText(found, ENTRY_NAME_MAX + 1, entryName);
        result = 1;
      }
    }
  }
  close(fd);
  return result;
}

// Appends one part of a name to the host path `out`: the exact entry when it
// exists, else one that matches in another letter case, else, for the last
// part of a name being created, the part as typed. Returns 0 or the errno of
// the failure; `folderMissing` tells that the missing entry is a folder.
int AppendMatchingPart(char *out, int capacity, int &length, const char *part, int partLength, bool lastPart,
                       bool forCreate, bool &folderMissing) {
  folderMissing = !lastPart;
  int folderLength = length;
  bool fits = (length == 0 || out[length - 1] == '/' || AppendCString(out, capacity, length, "/")) &&
              AppendText(out, capacity, length, part, partLength);
  if (!fits) return ENAMETOOLONG;
  // The exact name is the common case and costs no listing.
  struct stat info;
  if (fstatat(AT_FDCWD, out, &info, 0) == 0) return 0;
  if (errno != ENOENT) return errno;

  int entryStart = length - partLength;
  char afterFolder = out[folderLength]; // the separator, unless the folder is "/"
  out[folderLength] = 0;
  char found[ENTRY_NAME_MAX + 1];
  int search = FindInFolder(folderLength == 0 ? "." : out, part, partLength, found);
  out[folderLength] = afterFolder;
  if (search < 0) {
    folderMissing = true; // the folder itself cannot be listed
    return -search;
  }
  if (search == 0) return lastPart && forCreate ? 0 : ENOENT; // a new file keeps the name as typed
  length = entryStart;
  out[length] = 0;
  return AppendCString(out, capacity, length, found) ? 0 : ENAMETOOLONG;
}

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

// A number token read one character at a time, so that a token of any
// length is read in fixed space: the first significant digits are kept, the
// rest only counted. It is judged as a whole number and as a real number
// once it ends.
enum NumberPart : uint8_t {
  PART_START,           // nothing yet: a sign may come
  PART_WHOLE,           // digits before a point
  PART_FRACTION,        // digits after the point
  PART_EXPONENT_START,  // after "e": a sign or a digit
  PART_EXPONENT_DIGITS, // digits of the exponent (after its sign)
};

struct NumberScan {
  NumberPart part;
  bool invalid; // a character no number has there
  bool negative;
  bool hasPoint;
  bool hasExponent;
  bool exponentNegative;
  bool droppedNonZero;       // a significant digit beyond those kept is not 0
  int64_t mantissaDigits;    // digits before the exponent
  int64_t significantDigits; // from the first digit that is not 0
  int64_t wholeSignificant;  // of those, the ones before the point
  int64_t leadingZeroDigits; // zeros after the point before the first significant digit
  int64_t exponent;          // clamped at EXPONENT_CLAMP
  int64_t exponentDigits;
  int keptCount;
  char kept[SIGNIFICANT_KEPT];
};

bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

void ScanStart(NumberScan &scan) {
  scan.part = PART_START;
  scan.invalid = false;
  scan.negative = false;
  scan.hasPoint = false;
  scan.hasExponent = false;
  scan.exponentNegative = false;
  scan.droppedNonZero = false;
  scan.mantissaDigits = 0;
  scan.significantDigits = 0;
  scan.wholeSignificant = 0;
  scan.leadingZeroDigits = 0;
  scan.exponent = 0;
  scan.exponentDigits = 0;
  scan.keptCount = 0;
}

void ScanMantissaDigit(NumberScan &scan, char digit) {
  ++scan.mantissaDigits;
  if (scan.significantDigits == 0 && digit == '0') {
    if (scan.part == PART_FRACTION) ++scan.leadingZeroDigits;
    return;
  }
  ++scan.significantDigits;
  if (scan.part == PART_WHOLE) ++scan.wholeSignificant;
  if (scan.keptCount < SIGNIFICANT_KEPT)
    scan.kept[scan.keptCount++] = digit;
  else if (digit != '0')
    scan.droppedNonZero = true;
}

void ScanExponentDigit(NumberScan &scan, char digit) {
  ++scan.exponentDigits;
  scan.exponent = scan.exponent * 10 + (digit - '0');
  if (scan.exponent > EXPONENT_CLAMP) scan.exponent = EXPONENT_CLAMP;
}

void ScanChar(NumberScan &scan, char ch) {
  if (scan.invalid) return;
  bool digit = IsDigit(ch);
  switch (scan.part) {
  case PART_START:
    scan.part = PART_WHOLE;
    if (ch == '+' || ch == '-') {
      scan.negative = ch == '-';
      return;
    }
    [[fallthrough]];
  case PART_WHOLE:
  case PART_FRACTION:
    if (digit) {
      ScanMantissaDigit(scan, ch);
    } else if (ch == '.' && scan.part == PART_WHOLE) {
      scan.hasPoint = true;
      scan.part = PART_FRACTION;
    } else if ((ch == 'e' || ch == 'E') && scan.mantissaDigits > 0) {
      scan.hasExponent = true;
      scan.part = PART_EXPONENT_START;
    } else {
      scan.invalid = true;
    }
    return;
  case PART_EXPONENT_START:
    scan.part = PART_EXPONENT_DIGITS;
    if (ch == '+' || ch == '-') {
      scan.exponentNegative = ch == '-';
      return;
    }
    [[fallthrough]];
  case PART_EXPONENT_DIGITS:
    if (digit)
      ScanExponentDigit(scan, ch);
    else
      scan.invalid = true;
    return;
  }
}

// Digits with an optional sign, of a value that fits 32 bits.
bool ScanInteger(const NumberScan &scan, int32_t &value) {
  constexpr int64_t LOWEST_MAGNITUDE = int64_t{1} << 31; // of -2147483648
  if (scan.invalid || scan.hasPoint || scan.hasExponent || scan.mantissaDigits == 0) return false;
  if (scan.significantDigits > INTEGER_DIGITS_MAX) return false;
  int64_t magnitude = 0;
  for (int i = 0; i < scan.keptCount; ++i) magnitude = magnitude * 10 + (scan.kept[i] - '0');
  if (magnitude > LOWEST_MAGNITUDE || (!scan.negative && magnitude == LOWEST_MAGNITUDE)) return false;
  value = static_cast<int32_t>(scan.negative ? -magnitude : magnitude);
  return true;
}

int64_t Clamp(int64_t value, int64_t limit) {
  return value < -limit ? -limit : value > limit ? limit : value;
}

// A decimal number with optional sign, fraction and exponent, read as the
// library reads it, as long as it stays finite.
bool ScanReal(const NumberScan &scan, double &value) {
  if (scan.invalid || scan.mantissaDigits == 0) return false;
  if (scan.hasExponent && scan.exponentDigits == 0) return false;
  if (scan.significantDigits == 0) {
    value = scan.negative ? -0.0 : 0.0;
    return true;
  }
  // The value is 0.(significant digits) x 10^exponent; the kept digits, a
  // sticky 1 for the dropped ones and that exponent make a short text the
  // library converts with the same rounding.
  int64_t exponent = scan.wholeSignificant - scan.leadingZeroDigits;
  exponent += scan.exponentNegative ? -scan.exponent : scan.exponent;
  exponent = Clamp(exponent, EXPONENT_CLAMP);
  char text[SIGNIFICANT_KEPT + EXPONENT_TEXT_BYTES];
  int length = 0;
  text[0] = 0;
  AppendCString(text, sizeof text, length, scan.negative ? "-0." : "0.");
  AppendText(text, sizeof text, length, scan.kept, scan.keptCount);
  if (scan.droppedNonZero) AppendCString(text, sizeof text, length, "1");
  AppendCString(text, sizeof text, length, exponent < 0 ? "e-" : "e");
  AppendDecimal(text, sizeof text, length, static_cast<uint64_t>(exponent < 0 ? -exponent : exponent));
  double converted = std::strtod(text, nullptr);
  if (std::isinf(converted)) return false; // beyond what a real number holds
  value = converted;
  return true;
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

struct WriteFailureSeam {
  int failAtStep; // 0: nothing fails
  int stepsTaken;
  bool noExchange;
};
WriteFailureSeam writeSeam;

// Counts one system call of a writer; true when the seam makes it fail.
bool InjectedFailure() {
  ++writeSeam.stepsTaken;
  if (writeSeam.failAtStep == 0 || writeSeam.stepsTaken != writeSeam.failAtStep) return false;
  errno = EIO;
  return true;
}

int OpenCounted(const char *path, int flags, mode_t mode) {
  if (InjectedFailure()) return -1;
  int fd;
  do fd = open(path, flags, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

ssize_t WriteCounted(int fd, const unsigned char *bytes, size_t count) {
  return InjectedFailure() ? -1 : write(fd, bytes, count);
}

int SyncCounted(int fd) { return InjectedFailure() ? -1 : fsync(fd); }

// The descriptor is closed whatever the seam says.
int CloseCounted(int fd) {
  bool injected = InjectedFailure();
  int result = close(fd);
  if (injected) {
    errno = EIO;
    return -1;
  }
  return result;
}

int RenameCounted(const char *from, const char *to) { return InjectedFailure() ? -1 : std::rename(from, to); }

// Swaps two names at once, so that the target never goes missing.
int ExchangeCounted(const char *first, const char *second) {
  if (InjectedFailure()) return -1;
  if (writeSeam.noExchange) {
    errno = EINVAL;
    return -1;
  }
#ifdef __EMSCRIPTEN__
  (void)first;
  (void)second;
  errno = EINVAL; // the browser build's file system has no exchanging rename
  return -1;
#else
  return renameat2(AT_FDCWD, first, AT_FDCWD, second, RENAME_EXCHANGE);
#endif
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

// The folder part of a path, with its final "/"; empty for the working folder.
int FolderPrefixLength(const char *path) {
  const char *slash = std::strrchr(path, '/');
  return slash != nullptr ? static_cast<int>(slash - path) + 1 : 0;
}

// A new empty file with a short name in the target's folder (".tmp" + pid,
// and a counter while such a file exists), so that a target whose name is
// as long as the system allows still gets one. Returns its descriptor.
int CreateSibling(const TextWriter &writer, char *path, int attempt) {
  int length = FolderPrefixLength(writer.targetPath);
  std::memcpy(path, writer.targetPath, static_cast<size_t>(length));
  path[length] = 0;
  bool fits = AppendCString(path, PATH_MAX_BYTES, length, ".tmp") &&
              AppendDecimal(path, PATH_MAX_BYTES, length, static_cast<uint64_t>(getpid()));
  if (fits && attempt > 0)
    fits = AppendCString(path, PATH_MAX_BYTES, length, "-") &&
           AppendDecimal(path, PATH_MAX_BYTES, length, static_cast<uint64_t>(attempt));
  if (!fits) {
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

// Where no exchange is to be had: the target moves to a second temporary
// name, then the new file takes its place. Between the two renames the
// target is missing, which the exchange avoids.
int ReplaceByTwoRenames(TextWriter &writer) {
  int fd = CreateUniqueSibling(writer, writer.keptPath);
  if (fd < 0) return -1;
  close(fd);
  if (RenameCounted(writer.targetPath, writer.keptPath) != 0) {
    int err = errno;
    unlink(writer.keptPath);
    writer.keptPath[0] = 0;
    errno = err;
    return -1;
  }
  if (RenameCounted(writer.tempPath, writer.targetPath) != 0) {
    int err = errno;
    std::rename(writer.keptPath, writer.targetPath);
    writer.keptPath[0] = 0;
    errno = err;
    return -1;
  }
  writer.tempPath[0] = 0;
  return 0;
}

// Puts the temporary file at the target and keeps what was there at keptPath.
int ReplaceKeepingOld(TextWriter &writer) {
  writer.keptPath[0] = 0;
  struct stat existing;
  writer.replacedNothing = lstat(writer.targetPath, &existing) != 0 && errno == ENOENT;
  if (writer.replacedNothing) {
    if (RenameCounted(writer.tempPath, writer.targetPath) != 0) return -1;
    writer.tempPath[0] = 0;
    return 0;
  }
  if (ExchangeCounted(writer.tempPath, writer.targetPath) == 0) {
    // The old file now has the temporary name.
    CopyText(writer.keptPath, PATH_MAX_BYTES, writer.tempPath);
    writer.tempPath[0] = 0;
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
  return ReplaceByTwoRenames(writer);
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

void WriteAllToStandardError(const char *text, int length) {
  while (length > 0) {
    ssize_t count = write(STDERR_FILENO, text, static_cast<size_t>(length));
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;
    text += count;
    length -= static_cast<int>(count);
  }
}

} // namespace

void SetFailure(FileStatus &status, int code, uint32_t location, const char *fileName, const char *reason) {
  status.code = code;
  status.location = location;
  CopyText(status.fileName, sizeof status.fileName, fileName);
  CopyText(status.reason, sizeof status.reason, reason);
}

bool ResolvePath(const char *name, bool forCreate, char *out, int capacity, FileStatus &status) {
  int length = 0;
  out[0] = 0;
  int err = IsFolderSeparator(name[0]) && !AppendCString(out, capacity, length, "/") ? ENAMETOOLONG : 0;
  bool folderMissing = false;
  const char *cursor = name;
  while (err == 0) {
    while (IsFolderSeparator(*cursor)) ++cursor;
    if (*cursor == 0) break;
    const char *part = cursor;
    while (*cursor != 0 && !IsFolderSeparator(*cursor)) ++cursor;
    const char *rest = cursor;
    while (IsFolderSeparator(*rest)) ++rest;
    bool lastPart = *rest == 0;
    err = AppendMatchingPart(out, capacity, length, part, static_cast<int>(cursor - part), lastPart,
                             forCreate, folderMissing);
  }
  if (err == 0 && length == 0) err = ENOENT; // an empty name names no file
  if (err == 0) return true;
  FailSystem(status, err, folderMissing, forCreate ? LOC_RESOLVE_CREATE : LOC_RESOLVE_READ, name);
  return false;
}

bool OpenReader(TextReader &reader, const char *name, FileStatus &status) {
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

bool ParseIntegerToken(const char *token, int length, int32_t &value) {
  NumberScan scan;
  ScanStart(scan);
  for (int i = 0; i < length; ++i) ScanChar(scan, token[i]);
  return ScanInteger(scan, value);
}

bool ParseRealToken(const char *token, int length, double &value) {
  NumberScan scan;
  ScanStart(scan);
  for (int i = 0; i < length; ++i) ScanChar(scan, token[i]);
  return ScanReal(scan, value);
}

bool OpenWriter(TextWriter &writer, const char *name, FileStatus &status) {
  writer.fd = -1;
  writer.length = 0;
  writer.targetPath[0] = 0;
  writer.tempPath[0] = 0;
  writer.keptPath[0] = 0;
  writer.replacedNothing = false;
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
  if (SyncCounted(writer.fd) != 0) {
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
  return SyncFolderOf(writer, status);
}

bool CommitWriterKeepingOld(TextWriter &writer, FileStatus &status) {
  if (!CloseWriter(writer, status)) return false;
  if (ReplaceKeepingOld(writer) != 0) {
    FailSystem(status, errno, true, LOC_COMMIT, writer.name);
    DiscardWriter(writer);
    return false;
  }
  return true;
}

bool UndoCommit(TextWriter &writer) {
  if (writer.replacedNothing) return unlink(writer.targetPath) == 0;
  if (writer.keptPath[0] == 0) return false;
  bool undone = std::rename(writer.keptPath, writer.targetPath) == 0;
  if (undone) writer.keptPath[0] = 0;
  return undone;
}

void ForgetReplaced(TextWriter &writer) {
  if (writer.keptPath[0] != 0) unlink(writer.keptPath);
  writer.keptPath[0] = 0;
}

bool SyncFolderOf(const TextWriter &writer, FileStatus &status) {
  char folder[PATH_MAX_BYTES];
  int length = FolderPrefixLength(writer.targetPath);
  std::memcpy(folder, writer.targetPath, static_cast<size_t>(length));
  folder[length] = 0;
  if (length == 0) CopyText(folder, sizeof folder, ".");
  // A folder that may be written but not read cannot be flushed: the rename
  // stands, as it would have without the flush.
  int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return true;
  bool synced = SyncCounted(fd) == 0;
  int err = errno;
  close(fd);
  // A file system that cannot flush a folder (EINVAL) has nothing to wait for.
  if (synced || err == EINVAL) return true;
  FailSystem(status, err, false, LOC_COMMIT, writer.name);
  return false;
}

void DiscardWriter(TextWriter &writer) {
  if (writer.fd >= 0) close(writer.fd);
  writer.fd = -1;
  writer.length = 0;
  if (writer.tempPath[0] != 0) unlink(writer.tempPath);
  writer.tempPath[0] = 0;
}

void ArmWriteFailure(int step, bool noExchange) {
  writeSeam.failAtStep = step;
  writeSeam.stepsTaken = 0;
  writeSeam.noExchange = noExchange;
}

int WriteStepsTaken() { return writeSeam.stepsTaken; }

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

void RunTimeError(const FileStatus &status) {
  constexpr char HEX_DIGITS[] = "0123456789ABCDEF";
  WriteText("Runtime error ");
  WriteNumber(status.code);
  WriteText(" at $");
  for (int shift = 28; shift >= 0; shift -= 4)
    WriteChar(static_cast<uint8_t>(HEX_DIGITS[(status.location >> shift) & 15]));
  WriteLineEnd();
  // On a terminal the explanation then stands on the line below.
  ConsoleFlush();

  char line[FILE_NAME_MAX + sizeof status.reason + 64];
  int length = 0;
  line[0] = 0;
  AppendClipped(line, sizeof line, length, ConsoleProgramName());
  AppendClipped(line, sizeof line, length, ": ");
  char description[FILE_NAME_MAX + sizeof status.reason + 8];
  DescribeFailure(status, description, sizeof description);
  AppendClipped(line, sizeof line, length, description);
  AppendClipped(line, sizeof line, length, "\n");
  WriteAllToStandardError(line, length);
  EndProgram(status.code);
}
