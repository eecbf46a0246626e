// A test that runs in its own empty working folder under /tmp, with a fresh
// headless console; the folder is removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <system_error>

#include "headless.h"

class WorkFolderTest : public ::testing::Test {
protected:
  void SetUp() override {
    HeadlessReset();
    home = std::filesystem::current_path();
    char pattern[] = "/tmp/cellquest_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    std::filesystem::current_path(folder);
  }
  void TearDown() override {
    std::filesystem::current_path(home);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    HeadlessReset();
  }
  std::filesystem::path home;
  std::filesystem::path folder;
};
