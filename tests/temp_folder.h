// A test with a fresh folder under /tmp that it names files in by absolute
// path (and may enter); the working folder and the folder itself are
// restored and removed afterwards, also when a test took its permissions.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "headless.h"

class TempFolderTest : public ::testing::Test {
protected:
  void SetUp() override {
    HeadlessReset();
    home = std::filesystem::current_path();
    char pattern[] = "/tmp/cellquest_files_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
  }
  void TearDown() override {
    namespace fs = std::filesystem;
    std::error_code ignored;
    fs::current_path(home, ignored);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (const auto &entry : fs::recursive_directory_iterator(folder, ignored))
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(folder, ignored);
  }

  std::string PathOf(const std::string &name) const { return folder + "/" + name; }
  void EnterFolder() { ASSERT_EQ(chdir(folder.c_str()), 0); }

  void Put(const std::string &name, const std::string &bytes) {
    std::filesystem::create_directories(std::filesystem::path(PathOf(name)).parent_path());
    std::ofstream(PathOf(name), std::ios::binary) << bytes;
  }
  std::string Get(const std::string &name) const {
    std::ifstream in(PathOf(name), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  // Entries of a folder below the test folder, sorted.
  std::vector<std::string> Listing(const std::string &subfolder = "") const {
    std::vector<std::string> names;
    for (const auto &entry :
         std::filesystem::directory_iterator(subfolder.empty() ? folder : PathOf(subfolder)))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::filesystem::path home;
  std::string folder;
};
