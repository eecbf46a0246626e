// The run-time error stop, for a program on the console: a failure the
// program cannot go on after, shown as the run-time error with its number and
// explained in one line on standard error; the program then ends with that
// number.
#include <cerrno>
#include <unistd.h>

#include "console.h"
#include "datafile.h"
#include "datafile_internal.h"

using namespace datafile_internal;

namespace {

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
