// The fuzz targets as plain programs: every file named, or every file of a
// folder named, goes once through the target's entry point. The ordinary
// test run replays the committed inputs this way, the crashes once found
// among them.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

void RunFile(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::fprintf(stderr, "%s\n", path.c_str()); // a finding aborts after its name
  LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
}

// Paths are read before the first run: a target may change the working folder.
void Collect(const std::string &path, std::vector<std::string> &files) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return;
  if (!S_ISDIR(info.st_mode)) {
    files.push_back(path);
    return;
  }
  DIR *folder = opendir(path.c_str());
  if (folder == nullptr) return;
  std::vector<std::string> names;
  while (dirent *entry = readdir(folder))
    if (entry->d_name[0] != '.') names.push_back(path + "/" + entry->d_name);
  closedir(folder);
  std::sort(names.begin(), names.end());
  for (const std::string &name : names) Collect(name, files);
}

} // namespace

int main(int argc, char **argv) {
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) Collect(argv[i], files);
  if (files.empty()) {
    std::fprintf(stderr, "no inputs found\n");
    return 1;
  }
  for (const std::string &file : files) RunFile(file);
  std::printf("%zu inputs passed\n", files.size());
  return 0;
}
