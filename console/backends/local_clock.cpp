// The clock of the backends that run on a real machine (terminal, watch,
// web): the local time of day, hundredths from the wall clock.
#include <ctime>

#include "backend.h"

namespace {
constexpr long NANOS_PER_HUNDREDTH = 10000000;
} // namespace

ClockTime BackendClock() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  return ClockTime{local.tm_hour, local.tm_min, local.tm_sec,
                   static_cast<int>(now.tv_nsec / NANOS_PER_HUNDREDTH)};
}
