// What the data-file operations share among their files (names.cpp,
// numbers.cpp, reading.cpp, writing.cpp, errors.cpp, groups.cpp): the code locations of
// failures, the limits, text building and the number scanner. Not for the
// programs: they use datafile.h.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "datafile.h"

namespace datafile_internal {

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
constexpr uint32_t LOC_GROUP = 0x00010E14; // finishing a save that another program left, or waiting for one

constexpr int END_OF_DATA = -1;
constexpr int READ_FAILED = -2;
constexpr unsigned char END_OF_FILE_MARK = 26;
constexpr unsigned char LINE_FEED = 10;
constexpr unsigned char CARRIAGE_RETURN = 13;
constexpr unsigned char LAST_SEPARATOR = 32; // every code up to this one separates tokens

constexpr int FOLDER_LIST_BYTES = 8192;
constexpr int ENTRY_NAME_MAX = 255;
constexpr int TEMP_NAME_ATTEMPTS = 100;
constexpr char TEMP_PREFIX[] =
    ".tmp"; // every temporary name starts so: ".tmp" PID ["-" attempt] ["." group tag]
constexpr int GROUP_TAG_DIGITS = 8; // hexadecimal digits of a group's tag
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

// Text building into fixed buffers (errors.cpp; CopyText is in datafile.h).
// Appends to a text of known length; false when it does not fit.
bool AppendText(char *out, int capacity, int &length, const char *text, int textLength);
bool AppendCString(char *out, int capacity, int &length, const char *text);
// Appends as much of `text` as fits: for messages, which may be cut.
void AppendClipped(char *out, int capacity, int &length, const char *text);
bool AppendDecimal(char *out, int capacity, int &length, uint64_t value);

char LowerAscii(char ch);

// A folder read entry by entry through a fixed buffer (names.cpp).
struct FolderListing {
  int fd;
  long count; // bytes of the buffer filled
  long at;
  int error; // the errno that ended the listing, 0 at its end
  alignas(8) char buffer[FOLDER_LIST_BYTES];
};
bool OpenListing(FolderListing &listing, const char *folder);
// The next entry's name, nullptr after the last one or on a failure.
const char *NextEntry(FolderListing &listing);
void CloseListing(FolderListing &listing);

// The counted system calls of the writers (writing.cpp), which the failure
// seam may fail or stop at.
int RenameCounted(const char *from, const char *to);
int UnlinkCounted(const char *path);
int LinkCounted(const char *from, const char *to);
// The folder part of a path, with its final "/"; empty for the working folder.
int FolderPrefixLength(const char *path);
// The folder that holds `path`, "." for the working folder.
void FolderOf(const char *path, char *folder);
// Flushes the folder that holds `path`; a folder that cannot be opened or
// flushed (EINVAL) is taken as flushed.
bool SyncFolderOfPath(const char *path, const char *name, FileStatus &status);
// The name in `targetPath`'s folder of a temporary of this process: ".tmp",
// the process id, "-" attempt when attempt > 0, "." and the group tag when
// it is not 0. False when it does not fit.
bool BuildTemporaryName(const char *targetPath, uint32_t groupTag, int attempt, char *path);
// Opens a writer whose temporary carries the group tag (0: none).
bool OpenTaggedWriter(TextWriter &writer, const char *name, uint32_t groupTag, FileStatus &status);

// A system error as a failure: its run-time error number (a missing entry is
// a missing file, unless it is the folder that is missing) and its reason.
void FailSystem(FileStatus &status, int err, bool missingMeansFolder, uint32_t location, const char *name);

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

// The scanner (numbers.cpp): ScanStart, then ScanChar for each character of
// the token; the token is then judged by ScanInteger and ScanReal.
void ScanStart(NumberScan &scan);
void ScanChar(NumberScan &scan, char ch);
// Digits with an optional sign, of a value that fits 32 bits.
bool ScanInteger(const NumberScan &scan, int32_t &value);
// A decimal number with optional sign, fraction and exponent, read as the
// library reads it, as long as it stays finite.
bool ScanReal(const NumberScan &scan, double &value);

} // namespace datafile_internal
