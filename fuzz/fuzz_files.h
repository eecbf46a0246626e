// What the fuzz targets share: putting their input into real files in a
// scratch folder of their own, splitting an input into parts, and comparing
// level records.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "levelfile.h"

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

inline void WriteWholeFile(const char *path, const std::string &bytes) {
  WriteWholeFile(path, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}

// A whole number by the library: optional sign, digits only, 32 bits.
inline bool ReferenceInteger(const std::string &token, int32_t &value) {
  size_t at = !token.empty() && (token[0] == '+' || token[0] == '-') ? 1 : 0;
  if (at == token.size() || token.find_first_not_of("0123456789", at) != std::string::npos) return false;
  errno = 0;
  long long whole = std::strtoll(token.c_str(), nullptr, 10);
  if (errno == ERANGE || whole < INT32_MIN || whole > INT32_MAX) return false;
  value = static_cast<int32_t>(whole);
  return true;
}

// Removes every file of a folder (not its folders); false when it cannot be opened.
inline bool EmptyFolder(const char *path) {
  DIR *folder = opendir(path);
  if (folder == nullptr) return false;
  while (dirent *entry = readdir(folder))
    if (entry->d_type != DT_DIR) unlinkat(dirfd(folder), entry->d_name, 0);
  closedir(folder);
  return true;
}

inline void RemoveFolder(const char *path) {
  EmptyFolder(path);
  rmdir(path);
}

// Removes every file of the working folder (the programs make no folders in it).
inline void EmptyWorkingFolder() { Check(EmptyFolder(".")); }

// The whole file; false when it cannot be opened.
inline bool ReadWholeFile(const char *path, std::string &bytes) {
  bytes.clear();
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char chunk[4096];
  ssize_t count;
  while ((count = read(fd, chunk, sizeof chunk)) > 0) bytes.append(chunk, static_cast<size_t>(count));
  close(fd);
  return true;
}

// In memory where the system has such a folder: the writers flush every
// file to the disk, which would slow a run down to the disk's pace.
inline char scratchFolder[] = "/dev/shm/fuzz_session_XXXXXX";
inline char scratchFolderOnDisk[] = "/tmp/fuzz_session_XXXXXX";

inline void RemoveScratchFolder() {
  if (chdir(scratchFolder) == 0) {
    EmptyWorkingFolder();
    if (chdir("LEVELS") == 0) { // the game's targets keep their levels there
      EmptyWorkingFolder();
      if (chdir("..") == 0) rmdir("LEVELS");
    }
  }
  if (chdir("/") == 0) rmdir(scratchFolder);
}

// The working folder becomes an empty folder of this process, removed at exit.
inline void EnterScratchFolder() {
  static bool entered = false;
  if (!entered) {
    if (mkdtemp(scratchFolder) == nullptr) {
      Check(mkdtemp(scratchFolderOnDisk) != nullptr);
      std::strcpy(scratchFolder, scratchFolderOnDisk);
    }
    std::atexit(RemoveScratchFolder);
    entered = true;
  }
  Check(chdir(scratchFolder) == 0);
  EmptyWorkingFolder();
}

// libFuzzer's flags that name a file or a folder.
inline const char *const PATH_FLAGS[] = {
    "-artifact_prefix=", "-exact_artifact_path=", "-dict=", "-features_dir=", "-merge_control_file="};

// A name relative to `start` made absolute; others are left as they are.
inline std::string AnchoredPath(const std::string &start, const std::string &path) {
  return path.empty() || path[0] == '/' ? path : start + path;
}

// libFuzzer hands its command line here (LLVMFuzzerInitialize) before it
// reads it. A target that works in its scratch folder would look for a
// corpus or a file named relative to where it was started in that folder:
// every such name is made absolute, and findings go to the starting folder
// unless the command line names a place for them.
inline int AnchorPathsAtStart(int *argc, char ***argv) {
  static std::vector<std::string> anchored;
  static std::vector<char *> pointers;
  char here[PATH_MAX];
  Check(getcwd(here, sizeof here) != nullptr);
  const std::string start = std::string(here) + "/";
  bool findingsPlaced = false;
  for (int i = 0; i < *argc; ++i) {
    std::string arg = (*argv)[i];
    if (i > 0 && arg[0] != '-') arg = AnchoredPath(start, arg);
    for (const char *flag : PATH_FLAGS) {
      size_t length = std::strlen(flag);
      if (i == 0 || arg.compare(0, length, flag) != 0) continue;
      arg = flag + AnchoredPath(start, arg.substr(length));
      findingsPlaced = findingsPlaced || flag == PATH_FLAGS[0] || flag == PATH_FLAGS[1];
    }
    anchored.push_back(arg);
  }
  if (!findingsPlaced) anchored.push_back(PATH_FLAGS[0] + start);
  for (std::string &arg : anchored) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  *argc = static_cast<int>(anchored.size());
  *argv = pointers.data();
  return 0;
}

// The input as parts separated by the byte 255; missing parts are empty.
constexpr uint8_t PART_SEPARATOR = 255;

inline void SplitInput(const uint8_t *data, size_t size, std::string *parts, int count) {
  for (int i = 0; i < count; ++i) parts[i].clear();
  int part = 0;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == PART_SEPARATOR && part < count - 1)
      ++part;
    else
      parts[part] += static_cast<char>(data[i]);
  }
}

// Typed names stay in the working folder: no folder separators reach a program.
inline std::string KeysInWorkingFolder(std::string keys) {
  for (char &key : keys)
    if (key == '/' || key == '\\') key = '_';
  return keys;
}

inline void CheckWithinLimits(const LevelData &data, int maxHeight) {
  Check(data.levelWidth <= LEVEL_MAX_WIDTH && data.levelHeight <= maxHeight);
  Check(data.buttonCount <= MAX_BUTTONS && data.doorCount <= MAX_DOORS &&
        data.dispenserCount <= MAX_DISPENSERS);
}

// What the editor saved reads back as it was, with a reserved 0.
inline void CheckSameLevel(const LevelData &saved, const LevelData &back) {
  Check(back.gunEnabled == saved.gunEnabled && back.reservedValue == 0);
  Check(back.levelWidth == saved.levelWidth && back.levelHeight == saved.levelHeight);
  for (int row = 1; row <= saved.levelHeight; ++row)
    Check(std::memcmp(&back.tiles[row][1], &saved.tiles[row][1], saved.levelWidth) == 0);
  Check(back.startX == saved.startX && back.startY == saved.startY);
  Check(back.buttonCount == saved.buttonCount && back.doorCount == saved.doorCount &&
        back.dispenserCount == saved.dispenserCount);
  for (int i = 1; i <= saved.buttonCount; ++i)
    Check(std::memcmp(&back.buttons[i], &saved.buttons[i], sizeof(Button)) == 0);
  for (int i = 1; i <= saved.doorCount; ++i)
    Check(std::memcmp(&back.doors[i], &saved.doors[i], sizeof(Door)) == 0);
  for (int i = 1; i <= saved.dispenserCount; ++i)
    Check(std::memcmp(&back.dispensers[i], &saved.dispensers[i], sizeof(Dispenser)) == 0);
}
