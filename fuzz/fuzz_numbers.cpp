// Feeds arbitrary bytes, as a file, to the number, line and text readers in
// an order the input chooses, and checks the token parsers against the
// library's own conversions.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "datafile.h"
#include "fuzz_files.h"

namespace {

constexpr int PROBE_MAX = 64; // bytes of the input also tried as one token
constexpr int TEXT_CAPACITY = 16;

char inputPath[PATH_MAX_BYTES];
char inputName[PATH_MAX_BYTES]; // the same file named in another case

char folder[] = "/tmp/fuzz_numbers_XXXXXX";

void RemoveFolder() {
  unlink(inputPath);
  rmdir(folder);
}

void PrepareFolder() {
  if (inputPath[0] != 0) return;
  Check(mkdtemp(folder) != nullptr);
  std::atexit(RemoveFolder);
  std::strcpy(inputPath, folder);
  std::strcat(inputPath, "/INPUT.DAT");
  std::strcpy(inputName, folder);
  std::strcat(inputName, "\\input.dat");
}

void WriteInput(const uint8_t *data, size_t size) { WriteWholeFile(inputPath, data, size); }

// A whole number by the library: optional sign, digits only, 32 bits.
bool ReferenceInteger(const char *token, int length, int32_t &value) {
  int at = length > 0 && (token[0] == '+' || token[0] == '-') ? 1 : 0;
  if (at == length) return false;
  for (int i = at; i < length; ++i)
    if (token[i] < '0' || token[i] > '9') return false;
  char text[PROBE_MAX + 1];
  std::memcpy(text, token, static_cast<size_t>(length));
  text[length] = 0;
  errno = 0;
  long long whole = std::strtoll(text, nullptr, 10);
  if (errno == ERANGE || whole < INT32_MIN || whole > INT32_MAX) return false;
  value = static_cast<int32_t>(whole);
  return true;
}

void CheckParsers(const uint8_t *data, size_t size) {
  int length = size < PROBE_MAX ? static_cast<int>(size) : PROBE_MAX;
  const char *token = reinterpret_cast<const char *>(data);
  int32_t whole = 0;
  int32_t expected = 0;
  bool accepted = ParseIntegerToken(token, length, whole);
  Check(accepted == ReferenceInteger(token, length, expected));
  if (accepted) Check(whole == expected);

  // An accepted real is one the library reads completely to the same value.
  double real = 0;
  if (ParseRealToken(token, length, real)) {
    char text[PROBE_MAX + 1];
    std::memcpy(text, token, static_cast<size_t>(length));
    text[length] = 0;
    Check(std::strlen(text) == static_cast<size_t>(length));
    char *end = nullptr;
    double converted = std::strtod(text, &end);
    Check(end == text + length);
    Check(converted == real);
  }
  // A whole number is a real number too.
  if (accepted) Check(ParseRealToken(token, length, real) && real == whole);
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  PrepareFolder();
  CheckParsers(data, size);
  WriteInput(data, size);
  ReadAlong(size > 0 ? data[0] : 0, size);
  return 0;
}
