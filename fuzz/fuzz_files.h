// What both fuzz targets need to put their input into real files.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// A broken assumption is a finding: abort so that libFuzzer keeps the input.
inline void Check(bool condition) {
  if (!condition) std::abort();
}

inline void WriteWholeFile(const char *path, const uint8_t *data, size_t size) {
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  Check(fd >= 0);
  while (size > 0) {
    ssize_t count = write(fd, data, size);
    Check(count > 0);
    data += count;
    size -= static_cast<size_t>(count);
  }
  Check(close(fd) == 0);
}
