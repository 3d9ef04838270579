// A temporary folder for one test, made the program folder while it lives
// and removed with everything in it afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/Path.h"

class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "rftest.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
    // Empty when the default (the working folder) was in force.
    savedProgramFolder = ProgramFolder() == CurrentDir() ? std::string() : ProgramFolder();
    SetProgramFolder(root);
  }
  void TearDown() override {
    SetProgramFolder(savedProgramFolder);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  // Writes a file below the root (folders created), bytes as given.
  void Put(const std::string& rel, const std::string& content = "") {
    std::filesystem::path p = std::filesystem::path(root) / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }
  std::string Get(const std::string& rel) {
    std::ifstream in(std::filesystem::path(root) / rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string root;
  std::string savedProgramFolder;
};
