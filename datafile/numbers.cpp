// Number tokens by the data-file rules, of any length, read in fixed space:
// the scanner the reader feeds one character at a time, and the parsing of
// whole tokens that typed input shares.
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

namespace {

bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

int64_t Clamp(int64_t value, int64_t limit) {
  return value < -limit ? -limit : value > limit ? limit : value;
}

} // namespace

namespace datafile_internal {

// Begins a token: ScanChar then takes its characters in order, and ScanInteger or ScanReal judges
// the finished scan. A scan must pass through here before each token, since counts and flags add
// up. The kept digits are not cleared because keptCount bounds their use.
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

// Sorts digits into leading zeros, kept digits and dropped ones. In 0.00125 the two zeros after
// the point only raise leadingZeroDigits, and 125 is kept.
void ScanMantissaDigit(NumberScan &scan, char digit) {
  ++scan.mantissaDigits;
  if (scan.significantDigits == 0 && digit == '0') {
    if (scan.part == PART_FRACTION) ++scan.leadingZeroDigits;
    return;
  }
  ++scan.significantDigits;
  if (scan.part == PART_WHOLE) ++scan.wholeSignificant;
  // Digits past the buffer still count as significant, so the exponent stays right; only whether
  // one was non-zero is remembered.
  if (scan.keptCount < SIGNIFICANT_KEPT)
    scan.kept[scan.keptCount++] = digit;
  else if (digit != '0')
    scan.droppedNonZero = true;
}

void ScanExponentDigit(NumberScan &scan, char digit) {
  ++scan.exponentDigits;
  scan.exponent = scan.exponent * 10 + (digit - '0');
  // Holding the exponent at the limit after each digit keeps a token with endless exponent digits
  // from overflowing it.
  if (scan.exponent > EXPONENT_CLAMP) scan.exponent = EXPONENT_CLAMP;
}

void ScanChar(NumberScan &scan, char ch) {
  // One bad character condemns the whole token, whatever follows.
  if (scan.invalid) return;
  bool digit = IsDigit(ch);
  switch (scan.part) {
  case PART_START:
    // Moving on before the sign is looked at allows one sign only: in "+-5" the minus meets
    // PART_WHOLE and is invalid.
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

// Leaves value untouched on failure. A point or exponent is refused even when the number is whole,
// as in "5." or "1e3".
bool ScanInteger(const NumberScan &scan, int32_t &value) {
  constexpr int64_t LOWEST_MAGNITUDE = int64_t{1} << 31; // of -2147483648
  if (scan.invalid || scan.hasPoint || scan.hasExponent || scan.mantissaDigits == 0) return false;
  // Leading zeros are not significant, so "0000000000007" passes and gives 7.
  if (scan.significantDigits > INTEGER_DIGITS_MAX) return false;
  int64_t magnitude = 0;
  for (int i = 0; i < scan.keptCount; ++i) magnitude = magnitude * 10 + (scan.kept[i] - '0');
  // 2147483648 is accepted only with a minus sign.
  if (magnitude > LOWEST_MAGNITUDE || (!scan.negative && magnitude == LOWEST_MAGNITUDE)) return false;
  value = static_cast<int32_t>(scan.negative ? -magnitude : magnitude);
  return true;
}

// Sets value only on success. For "120.5" three significant digits precede the point, so the text
// becomes 0.1205e3; "0.00125" becomes 0.125e-2.
bool ScanReal(const NumberScan &scan, double &value) {
  if (scan.invalid || scan.mantissaDigits == 0) return false;
  // "1e" and "1e+" scan without an error and are refused only here.
  if (scan.hasExponent && scan.exponentDigits == 0) return false;
  // Zero needs no conversion, whatever its exponent, and keeps its sign.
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
  // The extra 1 lifts a value just above a halfway point off the tie, so it rounds up in magnitude
  // as the full digits would.
  if (scan.droppedNonZero) AppendCString(text, sizeof text, length, "1");
  AppendCString(text, sizeof text, length, exponent < 0 ? "e-" : "e");
  AppendDecimal(text, sizeof text, length, static_cast<uint64_t>(exponent < 0 ? -exponent : exponent));
  double converted = std::strtod(text, nullptr);
  // Only overflow is refused; a value too small for a double is accepted as strtod returns it.
  if (std::isinf(converted)) return false; // beyond what a real number holds
  value = converted;
  return true;
}

} // namespace datafile_internal

// An empty token fails, having no digits.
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
