// Numbered units: opening, positioning, sequential writing and errors.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "textio_fixture.h"

using namespace textio;

using Units = TextFiles;

TEST_F(Units, OpenStatusDecidesWhetherAMissingFileIsCreated) {
  EXPECT_EQ(textio::open(20, path("missing.inp"), OpenStatus::Old), kErrOpen);
  EXPECT_FALSE(is_open(20));
  EXPECT_FALSE(std::filesystem::exists(path("missing.inp")));

  EXPECT_EQ(textio::open(21, path("new.lst"), OpenStatus::Unknown), kOk);
  EXPECT_TRUE(is_open(21));
  EXPECT_TRUE(std::filesystem::exists(path("new.lst")));
  EXPECT_EQ(name_of(21), path("new.lst"));

  put("old.dat", "kept\n");
  EXPECT_EQ(textio::open(22, path("old.dat"), OpenStatus::Unknown), kOk);
  std::string line;
  EXPECT_EQ(read_line(22, line), kOk);
  EXPECT_EQ(line, "kept");

  put("replaced.dat", "gone\n");
  EXPECT_EQ(textio::open(23, path("replaced.dat"), OpenStatus::Replace), kOk);
  EXPECT_EQ(get("replaced.dat"), "");

  EXPECT_EQ(textio::open(24, dir_.string(), OpenStatus::Unknown), kErrOpen);  // a directory
  EXPECT_EQ(textio::open(25, "", OpenStatus::Unknown), kErrOpen);
}

TEST_F(Units, ReopeningAUnitIsANoOpOnlyForTheSameFile) {
  open_with(5, "a.inp", "1\n2\n");
  std::string line;
  ASSERT_EQ(read_line(5, line), kOk);
  EXPECT_EQ(textio::open(5, path("a.inp"), OpenStatus::Old), kOk);
  EXPECT_EQ(read_line(5, line), kOk);  // the position is kept
  EXPECT_EQ(line, "2");
  put("b.inp", "");
  EXPECT_EQ(textio::open(5, path("b.inp"), OpenStatus::Old), kErrUnitInUse);
  EXPECT_EQ(name_of(5), path("a.inp"));
}

TEST_F(Units, EveryOperationOnAUnitNotOpenReportsIt) {
  const int u = 77;
  std::string line = "unchanged";
  double x = 1.0;
  const std::function<int()> ops[] = {
      [&] { return textio::close(u); },
      [&] { return rewind(u); },
      [&] { return backspace(u); },
      [&] { return flush(u); },
      [&] { return read_line(u, line); },
      [&] { return write_line(u, "x"); },
      [&] { return read_list(u, x); },
      [&] { return write_fmt(u, "(F5.1)", 2.0); },
      [&] { return write_list(u, 1, "a"); },
  };
  for (const auto& op : ops) EXPECT_EQ(op(), kErrNotOpen);
  EXPECT_EQ(line, "unchanged");
  EXPECT_EQ(x, 1.0);
  EXPECT_FALSE(is_open(u));
  EXPECT_EQ(name_of(u), "");

  // A closed unit is not open any more.
  open_with(u, "c.inp", "1\n");
  EXPECT_EQ(textio::close(u), kOk);
  EXPECT_EQ(read_line(u, line), kErrNotOpen);
}

TEST_F(Units, TheConsoleIsAlwaysOpenAndOnlyWritten) {
  EXPECT_TRUE(is_open(kConsole));
  EXPECT_EQ(textio::open(kConsole, path("x"), OpenStatus::Unknown), kErrUnitInUse);
  std::string line;
  int n = 0;
  EXPECT_EQ(read_line(kConsole, line), kErrConsole);
  EXPECT_EQ(read_list(kConsole, n), kErrConsole);
  EXPECT_EQ(rewind(kConsole), kErrConsole);
  EXPECT_EQ(backspace(kConsole), kErrConsole);
  testing::internal::CaptureStdout();
  EXPECT_EQ(write_line(kConsole, " Opening input files..."), kOk);
  EXPECT_EQ(write_fmt(kConsole, "(1X, 4X, A)", "Normal Model Termination"), kOk);
  EXPECT_EQ(textio::close(kConsole), kOk);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " Opening input files...\n     Normal Model Termination\n");
  EXPECT_TRUE(is_open(kConsole));
}

TEST_F(Units, ReadsRecordsAndStepsBack) {
  // The last line has no line end, and one has a carriage return.
  open_with(30, "r.inp", "# comment\r\n\nthird\nlast");
  std::string line;
  const char* expected[] = {"# comment", "", "third", "last"};
  for (const char* e : expected) {
    ASSERT_EQ(read_line(30, line), kOk);
    EXPECT_EQ(line, e);
  }
  EXPECT_EQ(read_line(30, line), kEndOfFile);
  EXPECT_EQ(line, "last");  // unchanged at the end of the file

  EXPECT_EQ(backspace(30), kOk);
  ASSERT_EQ(read_line(30, line), kOk);
  EXPECT_EQ(line, "last");
  for (int k = 0; k < 3; ++k) EXPECT_EQ(backspace(30), kOk);
  ASSERT_EQ(read_line(30, line), kOk);
  EXPECT_EQ(line, "");
  for (int k = 0; k < 5; ++k) EXPECT_EQ(backspace(30), kOk);  // stops at the first
  ASSERT_EQ(read_line(30, line), kOk);
  EXPECT_EQ(line, "# comment");

  EXPECT_EQ(rewind(30), kOk);
  ASSERT_EQ(read_line(30, line), kOk);
  EXPECT_EQ(line, "# comment");

  open_with(31, "empty.inp", "");
  EXPECT_EQ(read_line(31, line), kEndOfFile);
  EXPECT_EQ(backspace(31), kOk);
}

TEST_F(Units, FilesLargerThanOneReadStepBackAndAreWrittenAtThePosition) {
  // Records beyond the first megabyte, and one line of the longest length a
  // record may have, so that reading, stepping back and writing cross the
  // refills of the reader.
  const std::string longLine(kMaxRecordLength, 'x');
  std::string text;
  constexpr int kRecords = 150000;
  for (int i = 1; i <= kRecords; ++i) {
    text += std::to_string(i) + " record\n";
    if (i == 100000) text += longLine + "\n";
  }
  open_with(60, "big.inp", text);
  std::string line;
  EXPECT_EQ(line_number(60), 1);
  for (int i = 1; i <= kRecords; ++i) {
    ASSERT_EQ(read_line(60, line), kOk);
    ASSERT_EQ(line, std::to_string(i) + " record");
    if (i == 100000) {
      ASSERT_EQ(read_line(60, line), kOk);
      ASSERT_EQ(line, longLine);
    }
    // The line of the next record, counted in the bytes read before the
    // reader's window and in the window (the first megabyte and past it).
    if (i == 1 || i == 70000 || i == 100000 || i == 120000) {
      EXPECT_EQ(line_number(60), i + 1 + (i >= 100000 ? 1 : 0)) << i;
    }
  }
  EXPECT_EQ(read_line(60, line), kEndOfFile);

  // Back over the long line to the record before it, 50003 records back.
  for (int k = 0; k < 50003; ++k) ASSERT_EQ(backspace(60), kOk);
  ASSERT_EQ(read_line(60, line), kOk);
  EXPECT_EQ(line, "99999 record");
  for (int k = 0; k < 99999; ++k) ASSERT_EQ(backspace(60), kOk);
  ASSERT_EQ(read_line(60, line), kOk);
  EXPECT_EQ(line, "1 record");

  // From the end back to the start, then forward past the first megabyte.
  EXPECT_EQ(rewind(60), kOk);
  for (int i = 1; i <= 120000; ++i) ASSERT_EQ(read_line(60, line), kOk);
  EXPECT_EQ(line, "119999 record");
  EXPECT_EQ(write_line(60, "end"), kOk);
  EXPECT_EQ(textio::close(60), kOk);
  const std::string written = get("big.inp");
  const std::string kept = text.substr(0, text.find("120000 record"));
  EXPECT_EQ(written, kept + "end\n");
}

// A record longer than the limit, or with a NUL byte, is refused, naming
// its file and line, without moving past it: a reader that reads on meets
// it again.  A device that never ends a line is refused once the limit is
// read.  The records before it read as ever.
TEST_F(Units, ARecordTooLongOrWithANulByteIsRefusedNamingItsLine) {
  const std::string nul("1 2\n3 4\n5\0" "6\n", 12);
  struct Case {
    const char* what;
    std::string path;  // the file read
    std::string text;  // written to it first unless empty
    int good;          // records before the refused one
    int status;
    std::string fault;
  };
  const std::string at = path("long.inp");
  const Case cases[] = {
      {"a record one character beyond the limit", at,
       "# first\n" + std::string(kMaxRecordLength + 1, 'x') + "\nlast\n", 1, kErrLongRecord,
       "More than 1048576 characters in line 2 of file " + at + "."},
      {"the same as the last line, without a line end", at,
       "# first\n#\n" + std::string(kMaxRecordLength + 1, 'x'), 2, kErrLongRecord,
       "More than 1048576 characters in line 3 of file " + at + "."},
      {"a NUL byte inside a number", at, nul, 2, kErrNulByte,
       "A NUL byte in line 3 of file " + at + "."},
      {"a device of NUL bytes", "/dev/zero", "", 0, kErrNulByte,
       "A NUL byte in line 1 of file /dev/zero."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.text.empty()) put("long.inp", c.text);
    ASSERT_EQ(textio::open(61, c.path, OpenStatus::Old), kOk);
    std::string line;
    for (int i = 0; i < c.good; ++i) ASSERT_EQ(read_line(61, line), kOk);
    EXPECT_EQ(read_line(61, line), c.status);
    EXPECT_EQ(record_fault(), c.fault);
    int n = 0;
    EXPECT_EQ(read_list(61, n), c.status);
    EXPECT_EQ(textio::close(61), kOk);
  }
  // The longest record reads whole.
  put("long.inp", std::string(kMaxRecordLength, 'y') + "\r\n");
  ASSERT_EQ(textio::open(62, path("long.inp"), OpenStatus::Old), kOk);
  std::string line;
  EXPECT_EQ(read_line(62, line), kOk);
  EXPECT_EQ(line.size(), kMaxRecordLength);
}

TEST_F(Units, WritingDiscardsTheRecordsAfterThePosition) {
  struct Case {
    const char* name;
    const char* before;
    int reads;  // records read before writing
    bool past_end;  // then reads once more, at the end of the file
    int backs;      // then steps back
    const char* after;
  };
  const Case cases[] = {
      {"write at the start replaces", "a\nb\nc\n", 0, false, 0, "new\n"},
      {"write in the middle", "a\nb\nc\n", 2, false, 0, "a\nb\nnew\n"},
      {"write after stepping back", "a\nb\nc\n", 3, false, 1, "a\nb\nnew\n"},
      {"write at the end appends", "a\nb\n", 2, false, 0, "a\nb\nnew\n"},
      {"last line without line end", "a\nb", 2, false, 0, "a\nb\nnew\n"},
      {"after the end of the file", "a\n", 1, true, 0, "a\nnew\n"},
  };
  int unit = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = std::to_string(unit) + ".dat";
    put(name, c.before);
    ASSERT_EQ(textio::open(unit, path(name), OpenStatus::Unknown), kOk);
    std::string line;
    for (int k = 0; k < c.reads; ++k) ASSERT_EQ(read_line(unit, line), kOk);
    if (c.past_end) {
      EXPECT_EQ(read_line(unit, line), kEndOfFile);
    }
    for (int k = 0; k < c.backs; ++k) ASSERT_EQ(backspace(unit), kOk);
    EXPECT_EQ(write_line(unit, "new"), kOk);
    EXPECT_EQ(textio::close(unit), kOk);
    EXPECT_EQ(get(name), c.after);
    ++unit;
  }
}

TEST_F(Units, RewindThenWriteTruncatesAndWrittenRecordsReadBack) {
  ASSERT_EQ(textio::open(6, path("out.lst"), OpenStatus::Unknown), kOk);
  for (const char* s : {"one", "two", "three"}) ASSERT_EQ(write_line(6, s), kOk);
  std::string line;
  EXPECT_EQ(read_line(6, line), kEndOfFile);  // after a write: the end of the file
  EXPECT_EQ(backspace(6), kOk);
  ASSERT_EQ(read_line(6, line), kOk);
  EXPECT_EQ(line, "three");
  EXPECT_EQ(rewind(6), kOk);
  ASSERT_EQ(read_line(6, line), kOk);
  EXPECT_EQ(line, "one");
  EXPECT_EQ(flush(6), kOk);
  EXPECT_EQ(get("out.lst"), "one\ntwo\nthree\n");

  EXPECT_EQ(rewind(6), kOk);
  EXPECT_EQ(write_line(6, "fresh"), kOk);
  EXPECT_EQ(flush(6), kOk);
  EXPECT_EQ(get("out.lst"), "fresh\n");

  // Rewinding while writing, then writing again.
  EXPECT_EQ(write_line(6, "more"), kOk);
  EXPECT_EQ(rewind(6), kOk);
  EXPECT_EQ(write_line(6, "only"), kOk);
  EXPECT_EQ(textio::close(6), kOk);
  EXPECT_EQ(get("out.lst"), "only\n");
}

TEST_F(Units, AReadOnlyFileIsReadButNotWritten) {
  put("ro.inp", "data\n");
  ASSERT_EQ(::chmod(path("ro.inp").c_str(), 0444), 0);
  // The superuser may write any file: there is no read-only file to open.
  if (::access(path("ro.inp").c_str(), W_OK) == 0)
    GTEST_SKIP() << "file permissions do not bind this process";
  ASSERT_EQ(textio::open(50, path("ro.inp"), OpenStatus::Old), kOk);
  std::string line;
  EXPECT_EQ(read_line(50, line), kOk);
  EXPECT_EQ(line, "data");
  EXPECT_EQ(write_line(50, "x"), kErrWrite);
  EXPECT_EQ(textio::close(50), kOk);
  EXPECT_EQ(get("ro.inp"), "data\n");
}

TEST_F(Units, BytesInsertedLaterStandBeforeTheRecordsWrittenSince) {
  ASSERT_EQ(textio::open(7, path("out.nod"), OpenStatus::Replace), kOk);
  ASSERT_EQ(::chmod(path("out.nod").c_str(), 0640), 0);
  ASSERT_EQ(write_line(7, "head"), kOk);
  const std::int64_t at = size_of(7);  // pending output counts
  EXPECT_EQ(at, 5);
  ASSERT_EQ(write_line(7, "block 1"), kOk);
  ASSERT_EQ(write_line(7, "block 2"), kOk);
  EXPECT_EQ(insert_bytes(7, at, "list\n"), kOk);
  EXPECT_EQ(get("out.nod"), "head\nlist\nblock 1\nblock 2\n");
  // The unit writes on at the end of the new file, which keeps the mode.
  ASSERT_EQ(write_line(7, "block 3"), kOk);
  EXPECT_EQ(size_of(7), 34);
  EXPECT_EQ(insert_bytes(7, 0, "top\n"), kOk);
  EXPECT_EQ(textio::close(7), kOk);
  EXPECT_EQ(get("out.nod"), "top\nhead\nlist\nblock 1\nblock 2\nblock 3\n");
  struct stat st {};
  ASSERT_EQ(::stat(path("out.nod").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_),
                          std::filesystem::directory_iterator()), 1);

  // Through a symbolic link the bytes go into the file it leads to, and the
  // link stays.
  std::filesystem::create_directory(dir_ / "scratch");
  ASSERT_EQ(::symlink("scratch/real.nod", path("linked.nod").c_str()), 0);
  ASSERT_EQ(textio::open(10, path("linked.nod"), OpenStatus::Replace), kOk);
  ASSERT_EQ(write_line(10, "head"), kOk);
  ASSERT_EQ(write_line(10, "block 1"), kOk);
  EXPECT_EQ(insert_bytes(10, 5, "list\n"), kOk);
  ASSERT_EQ(write_line(10, "block 2"), kOk);
  EXPECT_EQ(textio::close(10), kOk);
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "linked.nod"));
  EXPECT_EQ(get("scratch/real.nod"), "head\nlist\nblock 1\nblock 2\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_ / "scratch"),
                          std::filesystem::directory_iterator()), 1);

  // An offset beyond the end, a unit not open and the console change nothing.
  open_with(8, "short.dat", "ab\n");
  EXPECT_EQ(insert_bytes(8, 4, "x"), kErrWrite);
  EXPECT_EQ(get("short.dat"), "ab\n");
  EXPECT_EQ(insert_bytes(9, 0, "x"), kErrNotOpen);
  EXPECT_EQ(size_of(9), -1);
  EXPECT_EQ(size_of(kConsole), -1);
}

// A failed open keeps the system's reason, for the message that names the
// file; a missing file that cannot be created is refused for want of
// permission (not for being missing, which the read-only try would say).
TEST_F(Units, AFailedOpenKeepsTheSystemsReason) {
  ASSERT_EQ(::mkdir(path("folder").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(path("locked").c_str(), 0555), 0);
  const bool permissionsBind = ::access(path("locked").c_str(), W_OK) != 0;
  const struct {
    std::string name;
    OpenStatus status;
    int reason;
  } cases[] = {
      {path("folder"), OpenStatus::Unknown, EISDIR},
      {path("missing.inp"), OpenStatus::Old, ENOENT},
      {path("no/such/folder/run.lst"), OpenStatus::Unknown, ENOENT},
      {"", OpenStatus::Unknown, ENOENT},
      {path("locked/run.lst"), OpenStatus::Unknown, permissionsBind ? EACCES : 0},
  };
  for (const auto& c : cases) {
    if (c.reason == 0) continue;  // the superuser may create files anywhere
    EXPECT_EQ(textio::open(51, c.name, c.status), kErrOpen) << c.name;
    EXPECT_EQ(open_failure(), c.reason) << c.name;
    EXPECT_FALSE(is_open(51));
  }
  ::chmod(path("locked").c_str(), 0755);
}

// A unit opened New writes a file that takes the name only when published:
// until then the file of that name stays as it was, a unit closed before
// leaves nothing, and the file published keeps the mode of the one it
// replaces.  Through a link the link's target is replaced and the link
// stays; a device is written as it stands.
TEST_F(Units, ANewFileTakesItsNameOnlyWhenPublished) {
  const auto entries = [](const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  put("run.lst", "earlier run\n");
  ASSERT_EQ(::chmod(path("run.lst").c_str(), 0640), 0);
  ASSERT_EQ(textio::open(20, path("run.lst"), OpenStatus::New), kOk);
  EXPECT_TRUE(is_new(20));
  EXPECT_EQ(name_of(20), path("run.lst"));
  ASSERT_EQ(write_line(20, "this run"), kOk);
  ASSERT_EQ(flush(20), kOk);
  EXPECT_EQ(get("run.lst"), "earlier run\n");
  EXPECT_EQ(insert_bytes(20, 0, "x"), kErrWrite);
  EXPECT_EQ(publish(20), kOk);
  EXPECT_FALSE(is_new(20));
  EXPECT_EQ(get("run.lst"), "this run\n");
  ASSERT_EQ(write_line(20, "goes on"), kOk);
  EXPECT_EQ(publish(20), kOk);  // once published, nothing more to do
  EXPECT_EQ(textio::close(20), kOk);
  EXPECT_EQ(get("run.lst"), "this run\ngoes on\n");
  struct stat st {};
  ASSERT_EQ(::stat(path("run.lst").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(entries(dir_), std::vector<std::string>{"run.lst"});

  // Closed unpublished (also at the end of all units): nothing is left of
  // it, and the earlier file is whole.
  put("run.nod", "earlier nodes\n");
  ASSERT_EQ(textio::open(21, path("run.nod"), OpenStatus::New), kOk);
  ASSERT_EQ(textio::open(22, path("fresh.nod"), OpenStatus::New), kOk);
  ASSERT_EQ(write_line(21, "refused run"), kOk);
  ASSERT_EQ(write_line(22, "refused run"), kOk);
  EXPECT_EQ(textio::close(21), kOk);
  close_all();
  EXPECT_EQ(get("run.nod"), "earlier nodes\n");
  EXPECT_EQ(entries(dir_), (std::vector<std::string>{"run.lst", "run.nod"}));

  // Published under another name: the file of its own name is untouched.
  ASSERT_EQ(textio::open(23, path("run.lst"), OpenStatus::New), kOk);
  ASSERT_EQ(write_line(23, "report"), kOk);
  EXPECT_EQ(publish(23, path("run.lst.refused")), kOk);
  EXPECT_EQ(name_of(23), path("run.lst.refused"));
  EXPECT_EQ(textio::close(23), kOk);
  EXPECT_EQ(get("run.lst"), "this run\ngoes on\n");
  EXPECT_EQ(get("run.lst.refused"), "report\n");

  // Through a link, to a file made already and to one not made yet.
  std::filesystem::create_directory(dir_ / "out");
  put("out/real.nod", "earlier\n");
  ASSERT_EQ(::symlink("out/real.nod", path("linked.nod").c_str()), 0);
  ASSERT_EQ(::symlink("out/later.nod", path("dangling.nod").c_str()), 0);
  ASSERT_EQ(textio::open(24, path("linked.nod"), OpenStatus::New), kOk);
  ASSERT_EQ(textio::open(25, path("dangling.nod"), OpenStatus::New), kOk);
  ASSERT_EQ(write_line(24, "new"), kOk);
  ASSERT_EQ(write_line(25, "made"), kOk);
  EXPECT_EQ(get("out/real.nod"), "earlier\n");
  EXPECT_EQ(publish_all(), kConsole);
  close_all();
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "linked.nod"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "dangling.nod"));
  EXPECT_EQ(get("out/real.nod"), "new\n");
  EXPECT_EQ(get("out/later.nod"), "made\n");
  EXPECT_EQ(entries(dir_ / "out"), (std::vector<std::string>{"later.nod", "real.nod"}));

  // A device is opened as it stands; a missing folder and a folder in the
  // place of the file are refused with the system's reason.
  ASSERT_EQ(textio::open(26, "/dev/null", OpenStatus::New), kOk);
  EXPECT_FALSE(is_new(26));
  EXPECT_EQ(textio::open(27, path("nodir/run.lst"), OpenStatus::New), kErrOpen);
  EXPECT_EQ(open_failure(), ENOENT);
  EXPECT_EQ(textio::open(27, path("out"), OpenStatus::New), kErrOpen);
  EXPECT_EQ(open_failure(), EISDIR);
}

// What killed processes left beside the files of a run is removed, each
// folder read once for all its files: the scratch files of a process that
// no longer runs, named for the file they belong to; those of a running
// process, those beside a file not named and names of another form stay.
TEST_F(Units, LeftoversOfProcessesThatEndedAreRemovedBesideEachFile) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  const std::string ended = std::to_string(child);
  const std::string running = std::to_string(::getpid());
  std::filesystem::create_directory(dir_ / "out");
  for (const char* name : {"a.nod", "b.ele", "out/c.lst"}) put(name, "result\n");
  const std::vector<std::vector<std::string>> left = {
      {"a.nod.~" + ended + ".k3x9a2", "a.nod.~" + ended + ".zz0011"},
      {"b.ele.~" + ended + ".abcdef"},
      {"out/c.lst.~" + ended + ".q1w2e3"}};
  const std::vector<std::string> kept = {
      "a.nod.~" + running + ".k3x9a2", "d.obs.~" + ended + ".k3x9a2",
      "b.ele.~" + ended + ".abcdefg", "b.ele.~x" + ended + ".abcdef"};
  for (const auto& names : left) {
    for (const std::string& name : names) put(name, "scratch\n");
  }
  for (const std::string& name : kept) put(name, "scratch\n");

  std::vector<std::vector<std::string>> removed =
      remove_leftovers(std::vector<std::string>{path("a.nod"), path("b.ele"), path("out/c.lst")});
  ASSERT_EQ(removed.size(), left.size());
  for (std::size_t i = 0; i < left.size(); ++i) {
    std::vector<std::string> expected;
    for (const std::string& name : left[i]) expected.push_back(path(name));
    std::sort(removed[i].begin(), removed[i].end());
    EXPECT_EQ(removed[i], expected) << i;
    for (const std::string& name : left[i]) EXPECT_FALSE(std::filesystem::exists(path(name)));
  }
  for (const std::string& name : kept) EXPECT_EQ(get(name), "scratch\n") << name;
  for (const char* name : {"a.nod", "b.ele", "out/c.lst"}) EXPECT_EQ(get(name), "result\n");
}

TEST_F(Units, CloseAllFlushesAndClosesEveryUnit) {
  ASSERT_EQ(textio::open(1, path("TOTAL_FLUID_MASS.DAT"), OpenStatus::Unknown), kOk);
  ASSERT_EQ(textio::open(2009888, path("ELEMENT.DAT"), OpenStatus::Unknown), kOk);
  ASSERT_EQ(write_line(1, "mass"), kOk);
  ASSERT_EQ(write_line(2009888, "element"), kOk);
  close_all();
  EXPECT_FALSE(is_open(1));
  EXPECT_FALSE(is_open(2009888));
  EXPECT_EQ(get("TOTAL_FLUID_MASS.DAT"), "mass\n");
  EXPECT_EQ(get("ELEMENT.DAT"), "element\n");
}

TEST(StatusText, NamesEveryStatus) {
  EXPECT_EQ(status_text(kEndOfFile), "end of file");
  EXPECT_EQ(status_text(kErrBadInteger), "bad integer");
  for (int s = kEndOfRecord; s <= kErrNulByte; ++s)
    EXPECT_NE(status_text(s), "unknown status") << s;
  EXPECT_EQ(status_text(999), "unknown status");
}
