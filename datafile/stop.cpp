// The run-time error stop, for a program on the console: a failure the
// program cannot go on after, shown as the run-time error with its number and
// explained in one line on standard error; the program then ends with that
// number.
#include "console.h"
#include "datafile.h"
#include "datafile_internal.h"

using namespace datafile_internal;

// The line on the screen at the console cursor, as the stop always showed it;
// the explanation on standard error; both again below a window cleared at
// the end.
void RunTimeError(const FileStatus &status) {
  constexpr char HEX_DIGITS[] = "0123456789ABCDEF";
  char screenLine[48];
  int screenLength = 0;
  screenLine[0] = 0;
  AppendClipped(screenLine, sizeof screenLine, screenLength, "Runtime error ");
  AppendDecimal(screenLine, sizeof screenLine, screenLength, static_cast<uint64_t>(status.code));
  AppendClipped(screenLine, sizeof screenLine, screenLength, " at $");
  for (int shift = 28; shift >= 0; shift -= 4) {
    const char digit[2] = {HEX_DIGITS[(status.location >> shift) & 15], 0};
    AppendClipped(screenLine, sizeof screenLine, screenLength, digit);
  }
  WriteText(screenLine);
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
  EndProgramWithError(status.code, screenLine, line);
}
