// DOS-style names on a case-sensitive host: "\\" or "/" between folders, each
// part matched to an existing entry without regard to letter case.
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

// A record of getdents64: inode (8 bytes), offset (8), record length (2),
// type (1), then the name with its terminating 0.
constexpr int ENTRY_LENGTH_OFFSET = 16;
constexpr int ENTRY_NAME_OFFSET = 19;

} // namespace

namespace datafile_internal {

char LowerAscii(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }

bool OpenListing(FolderListing &listing, const char *folder) {
  listing.count = 0;
  listing.at = 0;
  listing.error = 0;
  do listing.fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  while (listing.fd < 0 && errno == EINTR);
  if (listing.fd < 0) listing.error = errno;
  return listing.fd >= 0;
}

const char *NextEntry(FolderListing &listing) {
  while (listing.at >= listing.count) {
#ifdef __EMSCRIPTEN__
    // The browser build's C library lists through getdents, in the same record layout.
    long count = getdents(listing.fd, reinterpret_cast<dirent *>(listing.buffer), sizeof listing.buffer);
#else
    long count = syscall(SYS_getdents64, listing.fd, listing.buffer, sizeof listing.buffer);
#endif
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) listing.error = errno;
    if (count <= 0) return nullptr;
    listing.count = count;
    listing.at = 0;
  }
  const char *entryName = listing.buffer + listing.at + ENTRY_NAME_OFFSET;
  unsigned short recordLength;
  std::memcpy(&recordLength, listing.buffer + listing.at + ENTRY_LENGTH_OFFSET, sizeof recordLength);
  listing.at += recordLength;
  return entryName;
}

void CloseListing(FolderListing &listing) {
  if (listing.fd >= 0) close(listing.fd);
  listing.fd = -1;
}

} // namespace datafile_internal

namespace {

bool IsFolderSeparator(char ch) { return ch == '\\' || ch == '/'; }

bool SameNameIgnoringCase(const char *entry, const char *part, int partLength) {
  for (int i = 0; i < partLength; ++i)
    if (entry[i] == 0 || LowerAscii(entry[i]) != LowerAscii(part[i])) return false;
  return entry[partLength] == 0;
}

// Looks in `folder` for an entry named `part` in any letter case. When several
// match, the byte-wise smallest is taken so that the choice never depends on
// the order of the listing. Returns 1 when found, 0 when not, -errno when the
// folder cannot be listed.
int FindInFolder(const char *folder, const char *part, int partLength, char *found) {
  FolderListing listing;
  if (!OpenListing(listing, folder)) return -listing.error;
  int result = 0;
  for (const char *entryName; (entryName = NextEntry(listing)) != nullptr;) {
    if (!SameNameIgnoringCase(entryName, part, partLength)) continue;
    if (result == 0 || std::strcmp(entryName, found) < 0) {
      CopyText(found, ENTRY_NAME_MAX + 1, entryName);
      result = 1;
    }
  }
  if (listing.error != 0) result = -listing.error;
  CloseListing(listing);
  return result;
}

// Appends one part of a name to the host path `out`: the exact entry when it
// exists, else one that matches in another letter case, else, for the last
// part of a name being created, the part as typed. Returns 0 or the errno of
// the failure; `folderMissing` tells that the missing entry is a folder.
int AppendMatchingPart(char *out, int capacity, int &length, const char *part, int partLength, bool lastPart,
                       bool forCreate, bool &folderMissing) {
  folderMissing = !lastPart;
  int folderLength = length;
  bool fits = (length == 0 || out[length - 1] == '/' || AppendCString(out, capacity, length, "/")) &&
              AppendText(out, capacity, length, part, partLength);
  if (!fits) return ENAMETOOLONG;
  // The exact name is the common case and costs no listing.
  struct stat info;
  if (fstatat(AT_FDCWD, out, &info, 0) == 0) return 0;
  if (errno != ENOENT) return errno;

  int entryStart = length - partLength;
  char afterFolder = out[folderLength]; // the separator, unless the folder is "/"
  out[folderLength] = 0;
  char found[ENTRY_NAME_MAX + 1];
  int search = FindInFolder(folderLength == 0 ? "." : out, part, partLength, found);
  out[folderLength] = afterFolder;
  if (search < 0) {
    folderMissing = true; // the folder itself cannot be listed
    return -search;
  }
  if (search == 0) return lastPart && forCreate ? 0 : ENOENT; // a new file keeps the name as typed
  length = entryStart;
  out[length] = 0;
  return AppendCString(out, capacity, length, found) ? 0 : ENAMETOOLONG;
}

} // namespace

bool ResolvePath(const char *name, bool forCreate, char *out, int capacity, FileStatus &status) {
  int length = 0;
  out[0] = 0;
  int err = IsFolderSeparator(name[0]) && !AppendCString(out, capacity, length, "/") ? ENAMETOOLONG : 0;
  bool folderMissing = false;
  const char *cursor = name;
  while (err == 0) {
    while (IsFolderSeparator(*cursor)) ++cursor;
    if (*cursor == 0) break;
    const char *part = cursor;
    while (*cursor != 0 && !IsFolderSeparator(*cursor)) ++cursor;
    const char *rest = cursor;
    while (IsFolderSeparator(*rest)) ++rest;
    bool lastPart = *rest == 0;
    err = AppendMatchingPart(out, capacity, length, part, static_cast<int>(cursor - part), lastPart,
                             forCreate, folderMissing);
  }
  if (err == 0 && length == 0) err = ENOENT; // an empty name names no file
  if (err == 0) return true;
  FailSystem(status, err, folderMissing, forCreate ? LOC_RESOLVE_CREATE : LOC_RESOLVE_READ, name);
  return false;
}
