// The console (standard output) of a stretch of a benchmark sent to a file:
// from the construction of a ConsoleToFile to its end, what the program
// writes to standard output goes to the named file, which the end closes
// before giving the console back.
#pragma once

#include <unistd.h>

#include <cstdio>

namespace bench_console {

class ConsoleToFile {
 public:
  explicit ConsoleToFile(const char* path) {
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    file_ = std::fopen(path, "w");
    if (file_ != nullptr) dup2(fileno(file_), STDOUT_FILENO);
  }
  ~ConsoleToFile() {
    std::fflush(stdout);
    if (saved_ >= 0) {
      dup2(saved_, STDOUT_FILENO);
      close(saved_);
    }
    if (file_ != nullptr) std::fclose(file_);
  }
  ConsoleToFile(const ConsoleToFile&) = delete;
  ConsoleToFile& operator=(const ConsoleToFile&) = delete;

 private:
  int saved_ = -1;
  std::FILE* file_ = nullptr;
};

}  // namespace bench_console
