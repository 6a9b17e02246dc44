// The main of every test program.  Each test process works in a folder of
// its own, made new under $TMPDIR (or /tmp), so that test processes running
// side by side never read or replace each other's files: the working
// directory and the temporary directories of the process (TMPDIR, and
// TEST_TMPDIR for the test framework) all name that folder.  It is removed when every test passed, and kept, with its path
// printed, when one failed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace {

// Names the folder for the child processes of death tests.
constexpr const char* kFolderVariable = "TERVA_TEST_FOLDER";

// A death test run in its own process starts the program again with this
// option; it works in the folder of the process that started it.
bool IsDeathTestChild(int argc, char** argv) {
  constexpr std::string_view option = "--gtest_internal_run_death_test";
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]).substr(0, option.size()) == option) return true;
  return false;
}

bool EnterFolder(const char* folder) {
  if (::chdir(folder) == 0) return true;
  std::fprintf(stderr, "test folder %s cannot be entered: %s\n", folder, std::strerror(errno));
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (IsDeathTestChild(argc, argv)) {
    const char* folder = std::getenv(kFolderVariable);
    if (folder != nullptr && !EnterFolder(folder)) return 1;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
  }

  const char* tmp = std::getenv("TMPDIR");
  const std::string program = std::filesystem::path(argv[0]).filename().string();
  std::string folder = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" +
                       (program.empty() ? "terva-test" : program) + "-XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr) {
    std::fprintf(stderr, "no test folder could be made from %s: %s\n", folder.c_str(),
                 std::strerror(errno));
    return 1;
  }
  if (!EnterFolder(folder.c_str())) return 1;
  ::setenv(kFolderVariable, folder.c_str(), 1);
  ::setenv("TMPDIR", folder.c_str(), 1);
  ::setenv("TEST_TMPDIR", folder.c_str(), 1);

  testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();

  if (::chdir("/") != 0) return 1;
  if (status == 0) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  } else {
    std::fprintf(stderr, "The files of the failed tests are kept in %s\n", folder.c_str());
  }
  return status;
}
