// A clean simulator for each test: fresh module data, no open units, and a
// scratch working directory for the files a run opens by name.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/run_lock.h"
#include "model/errors.h"
#include "model/modules.h"
#include "textio/textio.h"

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    textio::close_all();
    ResetModules();
    previous_ = std::filesystem::current_path();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    dir_ = std::filesystem::temp_directory_path() / "terva-driver-tests" /
           (name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    textio::close_all();
    UnlockRunFiles();
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
  }

  static void WriteFile(const std::string& name, const std::string& text) {
    std::ofstream(name, std::ios::binary) << text;
  }
  static std::string ReadFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);) lines.push_back(line);
    return lines;
  }
  static bool Exists(const std::string& name) { return std::filesystem::exists(name); }

  // Runs `body` with the console captured; returns the console text.  The
  // exit status of a run that ends through ENDRUN is left in `status`
  // (-1 when the body returned).
  static std::string CaptureConsole(const std::function<void()>& body, int& status) {
    status = -1;
    ::testing::internal::CaptureStdout();
    try {
      body();
    } catch (const TervaStop& stop) {
      status = stop.status;
    }
    textio::flush(textio::kConsole);
    std::fflush(stdout);
    std::cout.flush();
    return ::testing::internal::GetCapturedStdout();
  }
  static std::string CaptureConsole(const std::function<void()>& body) {
    int status = 0;
    return CaptureConsole(body, status);
  }

  // The message of the first input-error report on the console, its lines
  // (wrapped at 80 columns) joined again; empty without a report.
  static std::string ReportMessage(const std::string& console) {
    std::string message;
    bool inside = false;
    for (const std::string& line : Lines(console)) {
      if (line == "     Specific Error Information:") {
        inside = true;
      } else if (inside && line.starts_with("     Error is of type ")) {
        break;
      } else if (inside) {
        if (!message.empty()) message += ' ';
        message += line.substr(std::min<std::size_t>(5, line.size()));
      }
    }
    return message;
  }

  // Opens a listing file on a unit of its own and records it in the LST slot.
  static void OpenListing(const std::string& name = "test.lst", int unit = 30) {
    ASSERT_EQ(textio::open(unit, name, textio::OpenStatus::Replace), 0);
    gFileTables.FileTable(iLST) = name;
    gFileTables.UnitTable(iLST) = unit;
  }

 private:
  std::filesystem::path previous_;
  std::filesystem::path dir_;
};
