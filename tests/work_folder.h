// A test that runs in its own empty working folder under /tmp, with a fresh
// headless console; the folder is removed afterwards.
#pragma once

#include "temp_folder.h"

class WorkFolderTest : public TempFolderTest {
protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    EnterFolder();
  }
  void TearDown() override {
    TempFolderTest::TearDown();
    HeadlessReset();
  }
};
