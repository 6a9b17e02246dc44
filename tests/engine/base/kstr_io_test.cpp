/*
 * Checks KSTR_io from both sides: how it cuts input streams into typed logical lines, and where
 * its echo, output, warning, error and punch texts go. The reading tests push string streams or
 * included files and read until read_line gives -1. The writing tests mostly use a StringHub,
 * whose output, log and error texts can be compared after each call. The last test covers which
 * streams closing may delete.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/base/KSTR_io.h"
#include "engine/engine_test_support.h"

namespace kestrim {
namespace {

using test::StringHub;

// One logical line: its type, its text without the comment, and its raw text with the comment
// kept.
struct Read {
  int type;
  std::string line;
  std::string raw;
};

// Reads until type -1, the end of all pushed streams. That last call adds no entry, so the size is
// the number of logical lines.
std::vector<Read> read_all(KSTR_io& io) {
  std::vector<Read> lines;
  for (int type; (type = io.read_line()) != -1;)
    lines.push_back({type, io.get_line(), io.get_raw_line()});
  return lines;
}

std::vector<Read> read_text(const std::string& text) {
  KSTR_io io;
  std::istringstream in(text);
  io.push_input_stream(&in, false);
  return read_all(io);
}

TEST(OutputHub, LogicalLinesCommentsAndJoins) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<Read> expected;
  };
  // Type 1 is data, 3 a keyword line and 8 an option. In the joined line, the backslash, the
  // blanks after it and the line end all go, but the blanks that open the next line stay: "Ca 1 "
  // and "  2" make "Ca 1   2", in the raw text too. A semicolon splits a line only outside a
  // comment.
  const std::vector<Case> cases = {
      {"semicolon splits", "SOLUTION 1; -temp 25\n",
       {{3, "SOLUTION 1", "SOLUTION 1"}, {8, " -temp 25", " -temp 25"}}},
      {"semicolon in comment", "-pH 7 # acid; neutral\n",
       {{8, "-pH 7 ", "-pH 7 # acid; neutral"}}},
      {"backslash and blanks join", "Ca 1 \\   \n  2\n",
       {{1, "Ca 1   2", "Ca 1   2"}}},
      {"backslash before letter stays", "a\\b\n", {{1, "a\\b", "a\\b"}}},
      {"last line without line end", "x 1\nend", {{1, "x 1", "x 1"}, {3, "end", "end"}}},
      {"CR LF line ends", "a\r\nb\r\n", {{1, "a", "a"}, {1, "b", "b"}}},
      {"blank and comment lines skipped", "\n   \n# only\n\tq\n", {{1, "\tq", "\tq"}}},
      {"dash and digit or lone dash is data", "-1 2\n-\n-x\n",
       {{1, "-1 2", "-1 2"}, {1, "-", "-"}, {8, "-x", "-x"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto lines = read_text(c.text);
    // Has to stop the test on a mismatch, since the loop indexes both vectors by the same i.
    ASSERT_EQ(lines.size(), c.expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].type, c.expected[i].type);
      EXPECT_EQ(lines[i].line, c.expected[i].line);
      EXPECT_EQ(lines[i].raw, c.expected[i].raw);
    }
  }
}

TEST(OutputHub, EndOfInputSetsEndKeyword) {
  KSTR_io io;
  // The type before anything has been read.
  EXPECT_EQ(io.get_line_type(), 2);
  std::istringstream in("  \n\n");
  io.push_input_stream(&in, false);
  EXPECT_EQ(io.read_line(), -1);
  // Keyword number 1 is the one the end of input sets. Reading again after the end has to give -1
  // once more.
  EXPECT_EQ(io.get_next_keyword(), 1);
  EXPECT_EQ(io.read_line(), -1);
}

TEST(OutputHub, ReadingContinuesInTheStreamBelow) {
  KSTR_io io;
  std::istringstream outer("outer 2\n"), inner("inner 1\n");
  io.push_input_stream(&outer, false);
  // The streams form a stack: the one pushed last is read first, and at its end reading goes on in
  // the one below.
  io.push_input_stream(&inner, false);
  auto lines = read_all(io);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].line, "inner 1");
  EXPECT_EQ(lines[1].line, "outer 2");
}

class IncludeFiles : public ::testing::Test {
 protected:
  // The process number in the name keeps test processes that run at the same time out of each
  // other's directories.
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("kestrim_include_" + std::to_string(::getpid()));
  void SetUp() override { std::filesystem::create_directories(dir); }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string write(const std::string& name, const std::string& text) {
    // The temporary stream is destroyed at the end of this statement, so the file is complete and
    // closed before its path is used.
    std::ofstream(dir / name) << text;
    return (dir / name).string();
  }
};

TEST_F(IncludeFiles, IncludedLinesReplaceTheIncludeLine) {
  std::string inner = write("inner.kri", "from inner\n");
  // The two include lines use both spellings of the directive, in different letter case, and this
  // one has extra blanks around the file name, which must not become part of the path.
  std::string outer = write("outer.kri", "INCLUDE$  " + inner + "  \nafter\n");
  StringHub hub;
  std::istringstream in("first\nInclude_file " + outer + "\nlast\n");
  hub.io.push_input_stream(&in, false);
  auto lines = read_all(hub.io);
  // Two includes deep, the lines come out as first, from inner, after, last. The include lines
  // themselves give no entry.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].line, "first");
  EXPECT_EQ(lines[1].line, "from inner");
  EXPECT_EQ(lines[2].line, "after");
  EXPECT_EQ(lines[3].line, "last");
  EXPECT_NE(hub.output.str().find("\n\tReading data from " + inner + " ...\n"),
            std::string::npos);
}

TEST_F(IncludeFiles, IncludeWithoutNameIsADataLineAndMissingFileIsFatal) {
  StringHub hub;
  std::istringstream in("include$\ninclude$ " + (dir / "absent.kri").string() + "\n");
  hub.io.push_input_stream(&in, false);
  // Without a file name the directive is returned as plain data, type 1, and reading goes on; the
  // next line names an absent file and stops the run.
  EXPECT_EQ(hub.io.read_line(), 1);
  EXPECT_EQ(hub.io.get_line(), "include$");
  EXPECT_THROW(hub.io.read_line(), KestrimStop);
  EXPECT_NE(hub.output.str().find("Could not open include file"), std::string::npos);
  EXPECT_NE(hub.error.str().find("Please, write the full path to this file."),
            std::string::npos);
  EXPECT_NE(hub.error.str().find("Stopping.\n"), std::string::npos);
}

TEST(OutputHub, SwitchesAndEchoDestinations) {
  StringHub hub;
  hub.io.write_echo("to output|");
  hub.io.set_echo_destination(KSTR_io::echo_to_log);
  hub.io.write_echo("to log|");
  // Destination 2 is neither output nor log, so the text reaches no stream.
  hub.io.set_echo_destination(2);
  hub.io.write_echo("nowhere|");
  // The echo switch wins over the destination: "off|" is dropped although the echo is directed to
  // output again.
  hub.io.set_echo_on(false);
  hub.io.set_echo_destination(KSTR_io::echo_to_output);
  hub.io.write_echo("off|");
  hub.io.set_output_on(false);
  hub.io.write_output("muted|");
  EXPECT_EQ(hub.output.str(), "to output|");
  EXPECT_EQ(hub.log.str(), "to log|");
}

TEST(OutputHub, ErrorsWarningsAndPunchFormatting) {
  StringHub hub;
  // A warning goes to all three streams with the same text.
  hub.io.write_warning("careful");
  EXPECT_EQ(hub.error.str(), "careful\n");
  EXPECT_EQ(hub.log.str(), "careful\n");
  EXPECT_EQ(hub.output.str(), "careful\n");

  std::ostringstream punch;
  hub.io.set_punch_stream(&punch);
  // The first argument, a name, does not appear in the punched text. The format pads 0.5 to twelve
  // characters, "  5.0000e-01".
  hub.io.punch_double("ignored", "%12.4e\t", 0.5);
  hub.io.punch_int("ignored", "%d;", 7);
  // 5000 characters have to arrive whole, so formatting must not cut a text at some fixed length.
  hub.io.punch_string("ignored", "%s", std::string(5000, 'x').c_str());
  EXPECT_EQ(punch.str(), "  5.0000e-01\t7;" + std::string(5000, 'x'));

  // With true as second argument the error is counted first and then thrown, so the count below is
  // 1.
  EXPECT_THROW(hub.io.write_error("fatal\n", true), KestrimStop);
  EXPECT_EQ(hub.io.get_error_count(), 1);
  EXPECT_NE(hub.output.str().find("Stopping.\n"), std::string::npos);
}

TEST(OutputHub, BaseWriterCountsAndPrefixes) {
  StringHub hub;
  KSTR_base object(&hub.io);
  object.write_error("bad value");
  // One error raises both the object's own count and that of the hub it writes to.
  EXPECT_EQ(object.get_base_error_count(), 1);
  EXPECT_EQ(hub.io.get_error_count(), 1);  // the empty line before it is part of the one error
  EXPECT_EQ(hub.output.str(), "ERROR: bad value\n");
  EXPECT_EQ(hub.log.str(), "ERROR: bad value\n");
  EXPECT_EQ(hub.error.str(), "\nERROR: bad value\n");

  // A copy writes to the same hub and starts from the count reached so far.
  KSTR_base copy = object;
  EXPECT_EQ(copy.get_io(), &hub.io);
  EXPECT_EQ(copy.get_base_error_count(), 1);
  EXPECT_THROW(copy.write_error("worse", true), KestrimStop);
}

TEST(OutputHub, FormattingLongTexts) {
  std::string text = "a";
  // The result is added after the text already there, which is why the leading "a" has to survive.
  format_append(text, "%s|%d", std::string(3000, 'b').c_str(), 42);
  EXPECT_EQ(text, "a" + std::string(3000, 'b') + "|42");
  std::ostringstream os;
  format_to_stream(os, "%5.2f", 3.14159);
  EXPECT_EQ(os.str(), " 3.14");
}

TEST(OutputHub, ClosingDeletesOwnStreamsOnceAndNeverConsoles) {
  auto path = std::filesystem::temp_directory_path() /
              ("kestrim_out_" + std::to_string(::getpid()) + ".txt");
  KSTR_io io;
  // Opening by path makes a stream that the hub owns and has to delete on closing.
  ASSERT_TRUE(io.open_output(path.c_str()));
  io.set_log_stream(io.get_output_stream());  // one file in two slots
  io.set_dump_stream(&std::cout);
  // A null name selects std::cerr instead of a file.
  ASSERT_TRUE(io.open_error(nullptr));
  EXPECT_EQ(io.get_error_stream(), &std::cerr);
  io.close_all_output_streams();  // a double delete would crash here
  EXPECT_EQ(io.get_output_stream(), nullptr);
  EXPECT_EQ(io.get_log_stream(), nullptr);
  EXPECT_EQ(io.get_dump_stream(), nullptr);

  std::ostringstream mine;
  // Closing may only let go of a stream handed in like this one, a local variable here; writing to
  // it afterwards has to work.
  io.set_output_stream(&mine);  // a caller's stream outlives closing
  io.close_output_stream();
  mine << "still usable";
  EXPECT_EQ(mine.str(), "still usable");

  // A path that cannot be opened gives false and leaves std::cerr as the error stream, so errors
  // still have somewhere to go.
  EXPECT_FALSE(io.open_error("/nonexistent-dir/x/err.txt"));
  EXPECT_EQ(io.get_error_stream(), &std::cerr);
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace kestrim
