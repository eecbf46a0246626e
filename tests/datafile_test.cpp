// Data files: number tokens, line ends, DOS-style names, writers through a
// temporary file, and the run-time error stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <pwd.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "console.h"
#include "datafile.h"
#include "headless.h"
#include "screen.h"
#include "temp_folder.h"
#include "unprivileged.h"

namespace {

namespace fs = std::filesystem;

// Checks the text reader and writer, name matching and the run-time error stop on real files in a
// temporary folder. Tests put files there, open them through the data file functions, and compare
// values, error codes, the reported name and the folder's listing. Failures travel in a
// FileStatus, which DescribeFailure and RunTimeError later turn into text. A writer fills a
// temporary file that takes the target's place at CommitWriter, so many tests look at the listing
// to see that nothing is left behind.
class DatafileTest : public TempFolderTest {
protected:
  // Opens `bytes` as a file for reading.
  void OpenContent(TextReader &reader, const std::string &bytes) {
    Put("data.txt", bytes);
    FileStatus status{};
    // A failed ASSERT leaves this helper but not the test that called it, so the caller still goes
    // on to its reads.
    ASSERT_TRUE(OpenReader(reader, PathOf("data.txt").c_str(), status)) << status.reason;
  }
};

// One number, as a real or as a whole number.
bool ReadNumber(TextReader &reader, bool real, double &value, FileStatus &status) {
  if (real) return ReadReal(reader, value, status);
  // Starts at -1 and is handed on after a failure as well. That lets TokensOfAnyLength see that a
  // failed read sets its output to 0 instead of leaving it alone.
  int32_t whole = -1;
  bool ok = ReadInteger(reader, whole, status);
  value = whole;
  return ok;
}

// A code of 0 means the read succeeds. The value is compared just in that case, so the 0 in
// failing rows says nothing.
struct TokenCase {
  const char *content;
  bool real;
  int code;
  double value;
};

// The rows mark the edges of the two number forms: the 32-bit limits and one beyond each, signs
// without digits, a missing exponent, and spellings such as 0x10, inf and nan that the C library
// would accept. A literal with byte 26 before a digit is split in two, because a hexadecimal
// escape would otherwise swallow the digit.
TEST_F(DatafileTest, NumberTokens) {
  const TokenCase cases[] = {
      {"+5", false, 0, 5},
      {"-0", false, 0, 0},
      {"2147483647", false, 0, 2147483647.0},
      {"2147483648", false, ERR_INVALID_NUMBER, 0},
      {"-2147483648", false, 0, -2147483648.0},
      {"-2147483649", false, ERR_INVALID_NUMBER, 0},
      {"0000000000012", false, 0, 12},
      {"12a", false, ERR_INVALID_NUMBER, 0},
      {"+", false, ERR_INVALID_NUMBER, 0},
      {"-", true, ERR_INVALID_NUMBER, 0},
      {"1e3", false, ERR_INVALID_NUMBER, 0},
      {"1e3", true, 0, 1000},
      {"1.5", false, ERR_INVALID_NUMBER, 0},
      {".5", true, 0, 0.5},
      {"5.", true, 0, 5},
      {"-12", true, 0, -12},
      {"1.5e-2", true, 0, 0.015},
      {"2E+2", true, 0, 200},
      {".", true, ERR_INVALID_NUMBER, 0},
      {"e5", true, ERR_INVALID_NUMBER, 0},
      {"1e", true, ERR_INVALID_NUMBER, 0},
      {"1e+", true, ERR_INVALID_NUMBER, 0},
      {"1.2.3", true, ERR_INVALID_NUMBER, 0},
      {"0x10", true, ERR_INVALID_NUMBER, 0},
      {"inf", true, ERR_INVALID_NUMBER, 0},
      {"nan", true, ERR_INVALID_NUMBER, 0},
      {"1e400", true, ERR_INVALID_NUMBER, 0},
      // The end of the file: 0 for a whole number, unreadable for a real one.
      {"", false, 0, 0},
      {" \r\n\t ", false, 0, 0},
      {"", true, ERR_INVALID_NUMBER, 0},
      // Byte 26 ends the file, also in the middle of a token.
      {"\x1a"
       "5",
       false, 0, 0},
      {"\x1a"
       "5",
       true, ERR_INVALID_NUMBER, 0},
      {"7\x1a"
       "9",
       false, 0, 7},
      // Every code of 32 or less separates, across lines.
      {"\t\x01\x1f\r\n\n\r 42 x", false, 0, 42},
      {"\x7f", false, ERR_INVALID_NUMBER, 0},
  };
  for (const TokenCase &test : cases) {
    SCOPED_TRACE(testing::Message() << '"' << test.content << "\" as " << (test.real ? "real" : "integer"));
    TextReader reader;
    OpenContent(reader, test.content);
    FileStatus status{};
    double value = -1;
    bool ok = ReadNumber(reader, test.real, value, status);
    EXPECT_EQ(ok, test.code == 0);
    if (ok) {
      EXPECT_DOUBLE_EQ(value, test.value);
    } else {
      EXPECT_EQ(status.code, test.code);
      // The name is reported as it was passed to the open call.
      EXPECT_STREQ(status.fileName, PathOf("data.txt").c_str());
    }
    FileStatus closeStatus{};
    // A reader has to close normally after a failed read too.
    EXPECT_TRUE(CloseReader(reader, closeStatus));
  }
}

// The length decides, not the terminator: "123" cut to 2 is 12, and "2.5e1" cut to 3 is 2.5 and
// not 25. An empty token is no number.
TEST_F(DatafileTest, ParsersReadOnlyTheGivenLength) {
  int32_t whole = 0;
  EXPECT_TRUE(ParseIntegerToken("123", 2, whole));
  EXPECT_EQ(whole, 12);
  double real = 0;
  EXPECT_TRUE(ParseRealToken("2.5e1", 3, real));
  EXPECT_DOUBLE_EQ(real, 2.5);
  EXPECT_FALSE(ParseIntegerToken("", 0, whole));
}

// A token may be as long as the file: its value is what counts.
TEST_F(DatafileTest, TokensOfAnyLength) {
  const std::string zeros(1000, '0');
  const std::string tenMegabytes(10 * 1000 * 1000, '0');
  const struct {
    std::string content;
    bool real;
    int code;
    double value;
  } cases[] = {
      {std::string(254, '0') + "12", false, 0, 12},
      {"-" + tenMegabytes + "7", false, 0, -7},
      {"+" + zeros + "2147483647", false, 0, 2147483647.0},
      {zeros + "2147483648", false, ERR_INVALID_NUMBER, 0},
      {"-" + zeros + "2147483648", false, 0, -2147483648.0},
      {"1" + zeros, false, ERR_INVALID_NUMBER, 0},
      {zeros + "x", false, ERR_INVALID_NUMBER, 0},
      {zeros + "1.5", true, 0, 1.5},
      {"0." + zeros + "15e1001", true, 0, 1.5},
      {"1" + zeros + "e-1000", true, 0, 1},
      {"1" + zeros, true, ERR_INVALID_NUMBER, 0}, // beyond what a real holds
      {"1e" + zeros + "5", true, 0, 1e5},
      {"1e-" + tenMegabytes + "9", true, 0, 1e-9},
      {tenMegabytes + "e", true, ERR_INVALID_NUMBER, 0},
  };
  for (const auto &test : cases) {
    // The trace shows the last 12 characters because some contents have ten million. A row shorter
    // than 12 would make the start wrap round and substr throw.
    SCOPED_TRACE(testing::Message() << test.content.size() << " characters ending \""
                                    << test.content.substr(test.content.size() - 12) << "\"");
    TextReader reader;
    // The 5 behind the blank is a marker: if it is the next number, the long token was consumed to
    // its end, even when it was refused.
    OpenContent(reader, test.content + " 5");
    FileStatus status{};
    double value = -1;
    bool ok = ReadNumber(reader, test.real, value, status);
    EXPECT_EQ(ok, test.code == 0) << status.reason;
    EXPECT_DOUBLE_EQ(value, ok ? test.value : 0.0);
    EXPECT_EQ(status.code, test.code);
    int32_t next = 0;
    EXPECT_TRUE(ReadInteger(reader, next, status)); // the whole token was taken
    EXPECT_EQ(next, 5);
    FileStatus closeStatus{};
    EXPECT_TRUE(CloseReader(reader, closeStatus));
  }
}

// Digits far beyond those that decide the rounding still round as the
// library rounds the whole text.
TEST_F(DatafileTest, LongRealsRoundAsTheLibraryDoes) {
  const std::string halfway = "9007199254740993"; // 2^53 + 1: halfway between two doubles
  const std::string tokens[] = {
      halfway,
      halfway + "." + std::string(2000, '0'),
      halfway + "." + std::string(2000, '0') + "1", // just above halfway: rounds up
      halfway + std::string(2000, '0') + "e-2000",
      "-" + std::string(1500, '9') + "e-1500",
      "0." + std::string(5000, '0') + "4940656458412465441765687928682213723651e-319", // the smallest double
  };
  for (const std::string &token : tokens) {
    SCOPED_TRACE(token.substr(0, 60));
    double value = 0;
    ASSERT_TRUE(ParseRealToken(token.c_str(), static_cast<int>(token.size()), value));
    // Compares exactly; EXPECT_DOUBLE_EQ allows a few units in the last place and would hide a
    // wrong rounding.
    EXPECT_EQ(value, std::strtod(token.c_str(), nullptr));
  }
}

TEST_F(DatafileTest, TokensAndLineEndsAcrossTheBuffer) {
  // A token and a CR LF pair each straddle the end of a buffer load.
  std::string bytes(FILE_BUFFER_BYTES - 3, ' ');
  bytes += "12345 -7\r\n";
  bytes += std::string(2 * FILE_BUFFER_BYTES - 1 - bytes.size(), 'x');
  bytes += "\r\nlast";
  ASSERT_EQ(bytes[2 * FILE_BUFFER_BYTES - 1], '\r');

  TextReader reader;
  OpenContent(reader, bytes);
  FileStatus status{};
  int32_t value = 0;
  ASSERT_TRUE(ReadInteger(reader, value, status));
  EXPECT_EQ(value, 12345);
  ASSERT_TRUE(ReadInteger(reader, value, status));
  EXPECT_EQ(value, -7);
  // The number read stopped before its line end, so this first skip takes just the CR LF after -7.
  ASSERT_TRUE(SkipLine(reader, status));
  ASSERT_TRUE(SkipLine(reader, status)); // the x run and the split CR LF
  char line[16];
  ASSERT_TRUE(ReadTextLine(reader, line, sizeof line, status));
  EXPECT_STREQ(line, "last");
  // Nothing follows "last", and a whole number read at the end of the file succeeds with 0.
  ASSERT_TRUE(ReadInteger(reader, value, status));
  EXPECT_EQ(value, 0);
  EXPECT_TRUE(reader.atEnd);
  EXPECT_TRUE(CloseReader(reader, status));
}

TEST_F(DatafileTest, SkipLineTakesEachKindOfLineEnd) {
  TextReader reader;
  OpenContent(reader, "a 1\r\nb\nc\rd\r\n\r\ne\x1a"
                      "after");
  FileStatus status{};
  // CR LF is one line end, not two, or an empty line would follow "a 1". Byte 26 ends the file
  // after "e", so "after" never shows, and reading and skipping beyond the end go on succeeding
  // with empty lines.
  const char *expected[] = {"a 1", "b", "c", "d", "", "e", "", ""};
  for (const char *text : expected) {
    char line[16];
    ASSERT_TRUE(ReadTextLine(reader, line, sizeof line, status));
    EXPECT_STREQ(line, text);
    ASSERT_TRUE(SkipLine(reader, status));
  }
  EXPECT_TRUE(CloseReader(reader, status));
}

TEST_F(DatafileTest, ReadTextLineCutsToItsCapacityAndLeavesTheLineEnd) {
  TextReader reader;
  OpenContent(reader, "abcdefgh\r\n12");
  FileStatus status{};
  // Room for three characters and the terminator. The cut-off "defgh" is consumed as well, so the
  // second read finds an empty rest of the line.
  char line[4];
  ASSERT_TRUE(ReadTextLine(reader, line, sizeof line, status));
  EXPECT_STREQ(line, "abc");
  ASSERT_TRUE(ReadTextLine(reader, line, sizeof line, status)); // still at the line end
  EXPECT_STREQ(line, "");
  ASSERT_TRUE(SkipLine(reader, status));
  int32_t value = 0;
  ASSERT_TRUE(ReadInteger(reader, value, status));
  EXPECT_EQ(value, 12);
  EXPECT_TRUE(CloseReader(reader, status));
}

// The calls go open, write, close, commit.
TEST_F(DatafileTest, WriterWritesNumbersAndLineEnds) {
  FileStatus status{};
  TextWriter writer;
  ASSERT_TRUE(OpenWriter(writer, PathOf("out.dat").c_str(), status)) << status.reason;
  std::string expected;
  // The five values with their blanks and the line end take 53 bytes, so 500 lines make 26500.
  const int64_t values[] = {0, -15, 200, INT64_MIN, INT64_MAX};
  // Enough lines to pass through the buffer more than once.
  for (int line = 0; line < 500; ++line) {
    for (int64_t value : values) {
      ASSERT_TRUE(WriteIntegerTo(writer, value, status));
      ASSERT_TRUE(WriteTextTo(writer, " ", status));
      expected += std::to_string(value) + " ";
    }
    ASSERT_TRUE(WriteLineEndTo(writer, status));
    expected += "\r\n";
  }
  ASSERT_TRUE(CloseWriter(writer, status));
  ASSERT_TRUE(CommitWriter(writer, status));
  EXPECT_EQ(Get("out.dat"), expected);
  // After the commit the temporary file is gone from the folder and just the target remains.
  EXPECT_EQ(Listing(), std::vector<std::string>{"out.dat"});
}

TEST_F(DatafileTest, TargetChangesOnlyOnCommit) {
  Put("save.dat", "old\r\n");
  FileStatus status{};
  // Discarding comes first, so the old content is still there for the second round to replace.
  for (bool commit : {false, true}) {
    TextWriter writer;
    ASSERT_TRUE(OpenWriter(writer, PathOf("save.dat").c_str(), status));
    ASSERT_TRUE(WriteTextTo(writer, "new", status));
    ASSERT_TRUE(WriteLineEndTo(writer, status));
    ASSERT_TRUE(CloseWriter(writer, status));
    EXPECT_EQ(Get("save.dat"), "old\r\n");
    EXPECT_EQ(Listing().size(), 2u); // the temporary beside the target
    if (commit)
      ASSERT_TRUE(CommitWriter(writer, status));
    else
      DiscardWriter(writer);
    EXPECT_EQ(Get("save.dat"), commit ? "new\r\n" : "old\r\n");
    EXPECT_EQ(Listing(), std::vector<std::string>{"save.dat"});
  }
}

// Permissions are checked after the commit, since the file that takes the target's place was
// created under another name and has to end up with the right mode.
TEST_F(DatafileTest, FileModes) {
  FileStatus status{};
  auto writeFile = [&](const char *name) {
    TextWriter writer;
    ASSERT_TRUE(OpenWriter(writer, PathOf(name).c_str(), status));
    ASSERT_TRUE(CommitWriter(writer, status));
  };
  auto modeOf = [&](const char *name) {
    struct stat info {};
    EXPECT_EQ(stat(PathOf(name).c_str(), &info), 0);
    // Masks out the file type bits that st_mode also carries.
    return info.st_mode & 0777;
  };
  // The umask belongs to the whole process, so the old one is put back below. A failed ASSERT in
  // writeFile leaves just the lambda and can't skip that. A new file gets 0666 less the mask: 0644
  // for 022 and 0600 for 077.
  mode_t previous = umask(022);
  writeFile("new.dat");
  EXPECT_EQ(modeOf("new.dat"), 0644u);
  umask(077);
  writeFile("private.dat");
  EXPECT_EQ(modeOf("private.dat"), 0600u);
  umask(previous);
  // A file that is replaced keeps its permissions.
  Put("script.dat", "x");
  ASSERT_EQ(chmod(PathOf("script.dat").c_str(), 0751), 0);
  writeFile("script.dat");
  EXPECT_EQ(modeOf("script.dat"), 0751u);
}

TEST_F(DatafileTest, NamesMatchWithoutRegardToCase) {
  Put("levels/1-1.map", "11");
  EnterFolder();
  FileStatus status{};
  // The spellings cover backslashes, a doubled separator, an absolute path, and "." and ".."
  // between folders whose case differs.
  const std::string names[] = {"LEVELS\\1-1.MAP", "levels/1-1.map", "Levels\\\\1-1.Map",
                               PathOf("LEVELS\\1-1.MAP"), "./LEVELS/../levels\\1-1.MAP"};
  for (const std::string &name : names) {
    SCOPED_TRACE(name);
    TextReader reader;
    ASSERT_TRUE(OpenReader(reader, name.c_str(), status)) << status.reason;
    int32_t value = 0;
    EXPECT_TRUE(ReadInteger(reader, value, status));
    EXPECT_EQ(value, 11);
    EXPECT_TRUE(CloseReader(reader, status));
  }
  char path[PATH_MAX_BYTES];
  ASSERT_TRUE(ResolvePath("LEVELS\\1-1.MAP", false, path, sizeof path, status));
  // The resolved path has the spelling found on disk, with forward slashes, and stays relative as
  // the given name was.
  EXPECT_STREQ(path, "levels/1-1.map");
}

// Needs a file system that tells case apart, or the three files would be one. Capital letters sort
// before small ones in ASCII, so "B.DAT" is the smallest of the three and wins for "b.DAT", which
// matches none exactly.
TEST_F(DatafileTest, ExactNameFirstThenTheSmallestMatch) {
  Put("b.dat", "lower");
  Put("B.DAT", "upper");
  Put("B.dat", "mixed");
  FileStatus status{};
  char path[PATH_MAX_BYTES];
  ASSERT_TRUE(ResolvePath(PathOf("B.dat").c_str(), false, path, sizeof path, status));
  EXPECT_EQ(std::string(path), PathOf("B.dat"));
  // No exact match: the choice does not depend on the order of the listing.
  ASSERT_TRUE(ResolvePath(PathOf("b.DAT").c_str(), false, path, sizeof path, status));
  EXPECT_EQ(std::string(path), PathOf("B.DAT"));
}

TEST_F(DatafileTest, CreatingOverAFileInAnotherCaseReplacesIt) {
  Put("Levels/Save.Dat", "old");
  EnterFolder();
  FileStatus status{};
  // The first name finds a file in another case and keeps that file's spelling. The second finds
  // the folder alone, so the new file takes its name as typed.
  const char *names[] = {"LEVELS\\SAVE.DAT", "levels\\New.Dat"};
  for (const char *name : names) {
    TextWriter writer;
    ASSERT_TRUE(OpenWriter(writer, name, status)) << status.reason;
    ASSERT_TRUE(WriteTextTo(writer, "new", status));
    // Commits without a CloseWriter before it, and the text written above must still reach the
    // file.
    ASSERT_TRUE(CommitWriter(writer, status));
  }
  EXPECT_EQ(Listing(), std::vector<std::string>{"Levels"});
  EXPECT_EQ(Listing("Levels"), (std::vector<std::string>{"New.Dat", "Save.Dat"}));
  EXPECT_EQ(Get("Levels/Save.Dat"), "new");
}

struct MissingCase {
  const char *name;
  bool forWriting;
  int code;
};

// A missing last part is a file not found. A missing folder, or a plain file where a folder should
// be, is a path not found, for reading and writing alike. The empty name counts as a missing file.
TEST_F(DatafileTest, MissingFileAndMissingFolder) {
  Put("levels/1-1.map", "");
  Put("plain.txt", "");
  EnterFolder();
  const MissingCase cases[] = {
      {"nothere.dat", false, ERR_FILE_NOT_FOUND},
      {"LEVELS\\9-9.MAP", false, ERR_FILE_NOT_FOUND},
      {"NOFOLDER\\1-1.MAP", false, ERR_PATH_NOT_FOUND},
      {"levels\\deeper\\1-1.map", false, ERR_PATH_NOT_FOUND},
      {"plain.txt\\x.dat", false, ERR_PATH_NOT_FOUND},
      {"", false, ERR_FILE_NOT_FOUND},
      {"NOFOLDER\\SAVE.DAT", true, ERR_PATH_NOT_FOUND},
      {"plain.txt\\x.dat", true, ERR_PATH_NOT_FOUND},
  };
  for (const MissingCase &test : cases) {
    SCOPED_TRACE(testing::Message() << test.name << (test.forWriting ? " for writing" : " for reading"));
    FileStatus status{};
    bool ok;
    if (test.forWriting) {
      TextWriter writer;
      ok = OpenWriter(writer, test.name, status);
    } else {
      TextReader reader;
      ok = OpenReader(reader, test.name, status);
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(status.code, test.code);
    // The name is reported as typed, backslashes and case included, and not as a resolved path.
    EXPECT_STREQ(status.fileName, test.name);
  }
  // A refused write leaves neither a new folder nor a temporary file.
  EXPECT_EQ(Listing(), (std::vector<std::string>{"levels", "plain.txt"}));
}

// The name differs in case from the folder, so it has to be matched to it first. The refusal comes
// from OpenWriter, not from the commit, and no temporary file appears.
TEST_F(DatafileTest, WritingOverAFolderFailsBeforeAnythingIsWritten) {
  fs::create_directory(PathOf("save.dat"));
  FileStatus status{};
  TextWriter writer;
  EXPECT_FALSE(OpenWriter(writer, PathOf("SAVE.DAT").c_str(), status));
  EXPECT_NE(status.code, 0);
  EXPECT_EQ(Listing(), std::vector<std::string>{"save.dat"});
}

// What is wrong with an open that should have been refused, or "".
std::string DeniedOrWhy(const std::string &name, bool opened, const FileStatus &status) {
  if (opened) return name + " was opened\n";
  if (status.code != ERR_ACCESS_DENIED) return name + ": error " + std::to_string(status.code) + "\n";
  return "";
}

// Run by the superuser too: then as nobody, to whom the files belong.
TEST_F(DatafileTest, AccessDenied) {
  Put("secret.dat", "1");
  ASSERT_EQ(chmod(PathOf("secret.dat").c_str(), 0), 0);
  // The inner file is made before its folder loses write permission; afterwards it could not be
  // created.
  Put("locked/inside.dat", "1");
  ASSERT_EQ(chmod(PathOf("locked/inside.dat").c_str(), 0444), 0);
  ASSERT_EQ(chmod(PathOf("locked").c_str(), 0555), 0);
  std::string found = AsUnprivileged(folder, [this] {
    FileStatus status{};
    TextReader reader;
    std::string wrong =
        DeniedOrWhy("SECRET.DAT", OpenReader(reader, PathOf("SECRET.DAT").c_str(), status), status);
    for (const char *name : {"locked/new.dat", "locked/INSIDE.DAT"}) {
      TextWriter writer;
      // Cleared so that an error code from the previous open can't pass for this one's.
      status = FileStatus{};
      wrong += DeniedOrWhy(name, OpenWriter(writer, PathOf(name).c_str(), status), status);
    }
    return wrong;
  });
  EXPECT_EQ(found, "");
}

// Runs RunTimeError and hands back the exit code and what went to standard error.
int StopWith(const FileStatus &status, std::string &errorOutput) {
  int exitCode = -1;
  testing::internal::CaptureStderr();
  try {
    RunTimeError(status);
  } catch (const ProgramEnded &ended) {
    exitCode = ended.exitCode;
  }
  errorOutput = testing::internal::GetCapturedStderr();
  return exitCode;
}

// "Runtime error N at $" and eight upper-case hexadecimal digits.
bool IsRunTimeErrorLine(const std::string &line, int code) {
  std::string start = "Runtime error " + std::to_string(code) + " at $";
  if (line.size() != start.size() + 8 || line.compare(0, start.size(), start) != 0) return false;
  return line.find_first_not_of("0123456789ABCDEF", start.size()) == std::string::npos;
}

// Cuts each glyph to a char, so it suits rows of plain ASCII. Blanks at the end are dropped but
// those at the start stay, which shows where a message began.
std::string ScreenRowText(int row) {
  std::string text;
  for (int column = 1; column <= CONSOLE_COLS; ++column)
    text += static_cast<char>(Screen().cells[row][column].glyph);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// A FIFO with no writer, a device that never ends: refused at once, with the
// kind named.
TEST_F(DatafileTest, OnlyRegularFilesAreRead) {
  ASSERT_EQ(mkfifo(PathOf("pipe.map").c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", PathOf("zero.map"));
  // The default action of the alarm signal ends the whole process; the call with 0 at the end
  // cancels it for the tests that follow.
  alarm(60); // a reader that waits ends the test instead of hanging it
  const struct {
    const char *name;
    const char *kind;
  } cases[] = {{"PIPE.MAP", "FIFO"}, {"zero.map", "device"}};
  for (const auto &test : cases) {
    SCOPED_TRACE(test.name);
    TextReader reader;
    FileStatus status{};
    EXPECT_FALSE(OpenReader(reader, PathOf(test.name).c_str(), status));
    EXPECT_EQ(status.code, ERR_ACCESS_DENIED);
    EXPECT_STREQ(status.fileName, PathOf(test.name).c_str());
    EXPECT_NE(std::strstr(status.reason, test.kind), nullptr) << status.reason;
  }
  alarm(0);
}

// A name as long as the system allows is written through a temporary file
// with a short name of its own.
TEST_F(DatafileTest, ANameOfTheLongestLengthIsWritten) {
  const std::string name(NAME_MAX, 'n');
  FileStatus status{};
  TextWriter writer;
  ASSERT_TRUE(OpenWriter(writer, PathOf(name).c_str(), status)) << status.reason;
  ASSERT_TRUE(WriteTextTo(writer, "7", status));
  ASSERT_TRUE(CommitWriter(writer, status)) << status.reason;
  EXPECT_EQ(Get(name), "7");
  EXPECT_EQ(Listing(), std::vector<std::string>{name});
}

// The reason stands whole on a line of any width; the name gives way in
// its middle, or altogether when too little room is left for it.
TEST_F(DatafileTest, DescriptionsShortenTheNameNeverTheReason) {
  const std::string longName = "LEVELS\\" + std::string(240, 'n') + "end.map";
  const struct {
    std::string name;
    const char *reason;
    int capacity;
    std::string expected;
  } cases[] = {
      {"a.map", "No such file or directory", 80, "a.map: No such file or directory"},
      {longName, "File name too long", 80,
       "LEVELS\\" + std::string(21, 'n') + "..." + std::string(21, 'n') + "end.map: File name too long"},
      {std::string(60, 'n'), "File name too long", 30, "nnn...nnn: File name too long"},
      {std::string(60, 'n'), "File name too long", 29, "File name too long"},
      {"", "not a regular file but a FIFO", 80, "not a regular file but a FIFO"},
      {"b.map", "level has 201 buttons; at most 200 fit", 20, "level has 201 butto"},
  };
  for (const auto &test : cases) {
    SCOPED_TRACE(test.expected);
    FileStatus status{};
    SetFailure(status, 2, 0, test.name.c_str(), test.reason);
    char description[512];
    DescribeFailure(status, description, test.capacity);
    EXPECT_EQ(std::string(description), test.expected);
    EXPECT_LT(static_cast<int>(std::strlen(description)), test.capacity);
  }
}

TEST_F(DatafileTest, RunTimeErrorStopsWithTheErrorNumber) {
  Put("levels/readme.txt", "");
  Put("bad.dat", "12a");
  EnterFolder();
  const char *previousName = ConsoleProgramName();
  // The program name opens the lines on standard error, so a fixed one is set for the comparisons
  // and the previous one put back at the end.
  ConsoleSetProgramName("game");

  FileStatus missing{};
  TextReader reader;
  ASSERT_FALSE(OpenReader(reader, "LEVELS\\1-1.MAP", missing));
  // The message starts at the cursor, not at a new line, so six blanks precede it in row 10. It
  // ends with a line end, which puts the second message in row 11.
  MoveCursor(7, 10);
  std::string errorOutput;
  EXPECT_EQ(StopWith(missing, errorOutput), ERR_FILE_NOT_FOUND);
  // Standard error names the file as it was typed and gives the reason, while the screen shows
  // just the number and location.
  EXPECT_EQ(errorOutput, "game: LEVELS\\1-1.MAP: No such file or directory\n");
  std::string line = ScreenRowText(10);
  EXPECT_EQ(line.substr(0, 6), "      ");
  EXPECT_TRUE(IsRunTimeErrorLine(line.substr(6), ERR_FILE_NOT_FOUND)) << line;
  EXPECT_EQ(Screen().cursorColumn, 1);
  EXPECT_EQ(Screen().cursorRow, 11);

  // Another kind of failure reports another location, the same one each time.
  FileStatus unreadable[2];
  for (FileStatus &status : unreadable) {
    status = FileStatus{};
    // The same reader is opened again after a failed open and after a close.
    ASSERT_TRUE(OpenReader(reader, "BAD.DAT", status));
    int32_t value;
    EXPECT_FALSE(ReadInteger(reader, value, status));
    EXPECT_TRUE(CloseReader(reader, status));
  }
  EXPECT_EQ(unreadable[0].location, unreadable[1].location);
  EXPECT_NE(unreadable[0].location, missing.location);
  EXPECT_EQ(StopWith(unreadable[0], errorOutput), ERR_INVALID_NUMBER);
  EXPECT_EQ(errorOutput, "game: BAD.DAT: invalid number \"12a\"\n");
  EXPECT_TRUE(IsRunTimeErrorLine(ScreenRowText(11), ERR_INVALID_NUMBER)) << ScreenRowText(11);

  char description[64];
  // The missing status still holds its own name and reason after the later failures and stops.
  DescribeFailure(missing, description, sizeof description);
  EXPECT_STREQ(description, "LEVELS\\1-1.MAP: No such file or directory");
  ConsoleSetProgramName(previousName);
}

} // namespace
