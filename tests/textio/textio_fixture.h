// A scratch directory for the text-unit tests; every unit is closed before
// and after each test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "textio/textio.h"

class TextFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    textio::close_all();
    static int serial = 0;
    std::string name = "textio_test_";
    name += std::to_string(::getpid());
    name += '_';
    name += std::to_string(++serial);
    dir_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    textio::close_all();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  void put(const std::string& name, const std::string& text) const {
    std::ofstream(path(name), std::ios::binary) << text;
  }
  std::string get(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Opens an existing file with the given contents on the unit.
  void open_with(int unit, const std::string& name, const std::string& text) {
    put(name, text);
    ASSERT_EQ(textio::open(unit, path(name), textio::OpenStatus::Old), textio::kOk);
  }

  std::filesystem::path dir_;
};
