// Feeds arbitrary bytes, as a file, to the number, line and text readers in
// an order the input chooses, and checks the token parsers against the
// library's own conversions over the whole input, however long.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "datafile.h"
#include "fuzz_files.h"

namespace {

constexpr int TEXT_CAPACITY = 16;

char inputPath[PATH_MAX_BYTES];
char inputName[PATH_MAX_BYTES]; // the same file named in another case

void PrepareFolder() {
  EnterScratchFolder();
  std::strcpy(inputPath, scratchFolder);
  std::strcat(inputPath, "/INPUT.DAT");
  std::strcpy(inputName, scratchFolder);
  std::strcat(inputName, "\\input.dat");
}

void WriteInput(const uint8_t *data, size_t size) { WriteWholeFile(inputPath, data, size); }

bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

size_t DigitsFrom(const std::string &text, size_t at) {
  size_t count = 0;
  while (at + count < text.size() && IsDigit(text[at + count])) ++count;
  return count;
}

// A real number by the data-file rules: sign, digits, point, digits, then an
// exponent with digits; at least one digit before the exponent.
bool PlainDecimal(const std::string &token) {
  size_t at = !token.empty() && (token[0] == '+' || token[0] == '-') ? 1 : 0;
  size_t whole = DigitsFrom(token, at);
  at += whole;
  size_t fraction = 0;
  if (at < token.size() && token[at] == '.') {
    fraction = DigitsFrom(token, at + 1);
    at += 1 + fraction;
  }
  if (whole + fraction == 0) return false;
  if (at < token.size() && (token[at] == 'e' || token[at] == 'E')) {
    ++at;
    if (at < token.size() && (token[at] == '+' || token[at] == '-')) ++at;
    size_t exponent = DigitsFrom(token, at);
    if (exponent == 0) return false;
    at += exponent;
  }
  return at == token.size();
}

// The whole input as one token, against the library's own conversions.
void CheckParsers(const uint8_t *data, size_t size) {
  const std::string token(reinterpret_cast<const char *>(data), size);
  const int length = static_cast<int>(size);
  int32_t whole = 0;
  int32_t expected = 0;
  bool accepted = ParseIntegerToken(token.data(), length, whole);
  Check(accepted == ReferenceInteger(token, expected));
  if (accepted) Check(whole == expected);

  // A real is accepted when it is plain decimal that the library reads to a
  // finite value, and then it is that value.
  double real = 0;
  bool realAccepted = ParseRealToken(token.data(), length, real);
  bool plain = PlainDecimal(token);
  double converted = plain ? std::strtod(token.c_str(), nullptr) : 0.0;
  Check(realAccepted == (plain && !std::isinf(converted)));
  if (realAccepted) Check(converted == real);
  // A whole number is a real number too.
  if (accepted) Check(realAccepted && real == whole);
}

void ReadAlong(uint8_t schedule, size_t size) {
  TextReader reader;
  FileStatus status{};
  Check(OpenReader(reader, inputName, status));
  const size_t steps = 4 * size + 16;
  for (size_t step = 0; step < steps && !reader.atEnd; ++step) {
    status = FileStatus{};
    bool ok = true;
    switch ((schedule >> (2 * (step % 4))) & 3) {
    case 0: {
      int32_t value;
      ok = ReadInteger(reader, value, status);
      break;
    }
    case 1: {
      double value;
      ok = ReadReal(reader, value, status);
      break;
    }
    case 2: ok = SkipLine(reader, status); break;
    default: {
      char text[TEXT_CAPACITY];
      ok = ReadTextLine(reader, text, sizeof text, status);
      Check(std::strlen(text) < sizeof text);
      break;
    }
    }
    // The only failure a readable file can give is an unreadable number.
    if (!ok) Check(status.code == ERR_INVALID_NUMBER && std::strcmp(status.fileName, inputName) == 0);
    Check(reader.position >= 0 && reader.position <= reader.length && reader.length <= FILE_BUFFER_BYTES);
  }
  Check(CloseReader(reader, status));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) { return AnchorPathsAtStart(argc, argv); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  PrepareFolder();
  CheckParsers(data, size);
  WriteInput(data, size);
  ReadAlong(size > 0 ? data[0] : 0, size);
  return 0;
}
