// The input/output hub of one engine instance and the root base of the
// engine classes that report messages.
//
// Every text the engine produces leaves through a KSTR_io (output, log, punch,
// error and dump streams, each with its own switch) and every input line comes
// through it: it keeps a stack of input streams, assembles logical lines,
// strips comments, classifies lines and follows include files. An engine
// instance derives from it and overrides the writers to capture text.
#pragma once

#include <exception>
#include <ios>
#include <iosfwd>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace kestrim {

// Thrown after a fatal engine error has been reported; the current run of the
// engine instance is abandoned.
class KestrimStop : public std::exception {
 public:
  const char* what() const noexcept override;
};

// printf-style formatting onto a stream or onto the end of a text. Results of
// up to 2047 characters are built in a fixed buffer; longer ones on the heap.
// A format the C library cannot apply writes nothing.
void format_to_stream(std::ostream& os, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void format_append(std::string& text, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Opens a file for writing (the mode is given out in any case): the one way
// the engine opens a file of its own, for the hub's streams as for the files
// it writes beside them (export files, the reactants of a failed
// calculation). Null when the file cannot be opened; the caller reports
// that as its message says.
std::unique_ptr<std::ofstream> open_file_for_writing(const std::string& file_name,
                                                     std::ios_base::openmode mode = std::ios_base::out);

class KSTR_io {
 public:
  // Where KSTR_io::write_echo sends input lines.
  enum EchoDestination { echo_to_log = 0, echo_to_output = 1 };

  KSTR_io();
  virtual ~KSTR_io();
  KSTR_io(const KSTR_io&) = delete;
  KSTR_io& operator=(const KSTR_io&) = delete;

  virtual bool open_output(const char* file_name,
                           std::ios_base::openmode mode = std::ios_base::out);
  virtual void write_output(const char* text);
  virtual bool open_log(const char* file_name,
                        std::ios_base::openmode mode = std::ios_base::out);
  virtual void write_log(const char* text);
  virtual bool open_punch(const char* file_name, std::ios_base::openmode mode,
                          int n_user);
  virtual void write_punch(const char* text);
  // A null file name selects the standard error stream.
  virtual bool open_error(const char* file_name,
                          std::ios_base::openmode mode = std::ios_base::out);
  // Counts the error and writes it; with stop set it throws KestrimStop.
  virtual void write_error(const char* text, bool stop);
  virtual void write_warning(const char* text);
  virtual bool open_dump(const char* file_name,
                         std::ios_base::openmode mode = std::ios_base::out);
  virtual void write_dump(const char* text);
  virtual void punch_int(const char* heading, const char* format, int value);
  virtual void punch_string(const char* heading, const char* format,
                            const char* value);
  virtual void punch_double(const char* heading, const char* format,
                            double value);
  virtual void end_punch_row();
  virtual void write_screen(const char* text);
  // False when text written to the output, the log and the screen lands
  // nowhere, so that a caller can skip building it. A hub that captures
  // text in some other way keeps the default.
  virtual bool text_shown() const { return true; }
  // False when text written to the screen lands nowhere, so that the
  // engine builds no status line for it. A hub that shows the screen in
  // some other way overrides this together with write_screen.
  virtual bool screen_shown() const { return ErrorStream != nullptr && ScreenOn; }
  // Next character of the top input stream (a CR LF pair reads as LF), or -1.
  virtual int read_char();
  // Next non-blank line; the result is its line type: -1 end of input,
  // 1 data line, 3 keyword line, 8 option line.
  virtual int read_line();
  // Assembles one logical line into the raw line: 1, or -1 at end of input.
  virtual int read_logical_line();
  virtual void write_echo(const char* text);

  // Input stack. Streams pushed with owned = true are deleted when popped;
  // name is the file a stream reads, for messages (empty: not a file).
  void push_input_stream(std::istream* stream, bool owned, const std::string& name = "");
  void pop_input_stream();
  std::istream* current_input_stream() const;
  void close_streams();

  // Limits of the input, far beyond any honest input and small enough that
  // input without end (a device that never ends a line, a file that
  // includes itself) ends in an error instead of taking all the memory or
  // every file descriptor: the characters of one logical line (joined
  // lines and comments included), and the include files open at once.
  static constexpr std::size_t max_line_length = std::size_t{1} << 20;
  static constexpr int max_include_depth = 32;

  // Closing empties a slot; a stream the hub opened is deleted once no slot
  // refers to it. Streams a caller set are never deleted by the hub.
  void close_output_stream();
  void close_log_stream();
  void close_dump_stream();
  void close_all_output_streams();
  // Hands a stream the hub opened to the caller, who then owns it; null for
  // a stream the hub does not own.
  std::unique_ptr<std::ostream> release_stream(std::ostream* stream);
  void flush_output_stream();
  void flush_punch_stream();
  void flush_error_stream();

  // Stream slots. A stream set here stays the caller's.
  std::ostream* get_output_stream() const { return OutputStream; }
  std::ostream* get_log_stream() const { return LogStream; }
  std::ostream* get_punch_stream() const { return PunchStream; }
  std::ostream* get_error_stream() const { return ErrorStream; }
  std::ostream* get_dump_stream() const { return DumpStream; }
  void set_output_stream(std::ostream* s) { OutputStream = s; }
  void set_log_stream(std::ostream* s) { LogStream = s; }
  void set_punch_stream(std::ostream* s) { PunchStream = s; }
  void set_error_stream(std::ostream* s) { ErrorStream = s; }
  void set_dump_stream(std::ostream* s) { DumpStream = s; }

  // Switches.
  bool get_output_on() const { return OutputOn; }
  bool get_log_on() const { return LogOn; }
  bool get_punch_on() const { return PunchOn; }
  bool get_error_on() const { return ErrorOn; }
  bool get_dump_on() const { return DumpOn; }
  bool get_echo_on() const { return EchoOn; }
  bool get_screen_on() const { return ScreenOn; }
  int get_echo_destination() const { return EchoDestination; }
  void set_output_on(bool on) { OutputOn = on; }
  void set_log_on(bool on) { LogOn = on; }
  void set_punch_on(bool on) { PunchOn = on; }
  void set_error_on(bool on) { ErrorOn = on; }
  void set_dump_on(bool on) { DumpOn = on; }
  void set_echo_on(bool on) { EchoOn = on; }
  void set_screen_on(bool on) { ScreenOn = on; }
  void set_echo_destination(int destination) { EchoDestination = destination; }

  int get_error_count() const { return ErrorCount; }
  void set_error_count(int count) { ErrorCount = count; }

  // The current line: as read, and without its comment; the keyword number of
  // its first word and the type that read_line gave it (2 before any line).
  const std::string& get_raw_line() const { return RawLine; }
  const std::string& get_line() const { return Line; }
  int get_next_keyword() const { return NextKeyword; }
  int get_line_type() const { return CurrentLineType; }
  // Where the current line began, for messages: "line n of file name" (or
  // "of the input" for input that is no file); empty when no input is open.
  std::string line_position() const;
  // Whether the current line began after a ";" that ended the line before
  // it on the same line of its file.
  bool line_follows_semicolon() const { return LineAfterSemicolon; }

  // Where errors of the input are. While the engine reads input (locating
  // on), every line that errors were written on is named once, after them,
  // unless a message named a line itself: "In the SOLUTION block, line 12
  // of file advect.kri: Na 1.0 x" (an error line). The engine names the
  // block each line belongs to (input_block; empty: no block). A keyword
  // line, or the end of the input, read while a block is named ends the
  // block: errors written then, before the next block is named, are the
  // block's own ("In the MIX block begun at line 17 of file ...: MIX 2").
  void set_locating(bool on);
  bool locating() const { return Locating; }
  // Names the block of the current line (its first line), after naming the
  // line that errors of the block before it were written on.
  void set_input_block(const std::string& block);
  // Names the current line as above (as often as it is asked).
  void write_line_location();
  // Names it when errors were written since it was read and none named a
  // line of the input.
  void locate_line_errors();
  // Whether a text names a line of the input ("line 12 of file ...").
  static bool names_input_line(const std::string& text);
  // Where a definition of the input is, for an error about it written after
  // its block was read: the line of the latest block of that name whose
  // number range holds number that holds a word of the message after its
  // first comma, where messages name things (the word that the fewest lines
  // of the block hold), else the block's first line:
  // "In the SOLUTION block, line 23 of file advect.kri: pH 7 w". Empty when
  // no such block was read from the current input (the blocks read are
  // kept from the start of an input to the start of the next).
  std::string definition_place(const std::string& block, int number,
                               const std::string& message) const;
  // Whether a block of that name whose number range holds number was read
  // from the current input.
  bool block_read(const std::string& block, int number) const;

 protected:
  // Opens a file for writing into a slot; the slot keeps its stream when the
  // file cannot be opened.
  bool open_file_stream(std::ostream*& slot, const char* file_name,
                        std::ios_base::openmode mode);
  bool in_a_slot(const std::ostream* stream) const;
  // Whether the hub opened the stream (and so deletes it).
  bool owns_stream(const std::ostream* stream) const;
  // Deletes a stream the hub opened when no slot refers to it any more.
  void close_if_unused(std::ostream* stream);
  void close_slot(std::ostream*& slot);

  std::vector<std::unique_ptr<std::ostream>> OpenedStreams;

  std::ostream* OutputStream = nullptr;
  std::ostream* LogStream = nullptr;
  std::ostream* PunchStream = nullptr;
  std::ostream* ErrorStream = nullptr;
  std::ostream* DumpStream = nullptr;
  int ErrorCount = 0;
  bool OutputOn = true;
  bool LogOn = false;
  bool PunchOn = true;
  bool ErrorOn = true;
  bool DumpOn = true;
  bool EchoOn = true;
  bool ScreenOn = true;
  int EchoDestination = echo_to_output;
  // Reports an input error ("ERROR: " and the text, which names the file
  // and line) and stops the run.
  [[noreturn]] void input_limit_error(const std::string& text);

  // "line n of file name" (or "of the input") for line n of the top stream.
  std::string input_position(long line) const;

  struct InputSource {
    std::istream* stream = nullptr;
    bool owned = false;
    std::string name;       // the file read, or empty
    long lines = 0;         // line ends read so far
    long line_start = 0;    // line where the last logical line began
    int include_depth = 0;  // include files that lead to this one
  };
  std::vector<InputSource> InputStreams;
  std::string Line;
  std::string RawLine;
  bool LineAfterSemicolon = false;
  bool EndedAtSemicolon = false;
  // The location of errors (set_locating): the block named, where its first
  // line is, the error count when the current line was read, and whether
  // the line was named or ends the block.
  bool Locating = false;
  std::string InputBlock;
  std::string BlockStart;
  int ErrorsAtLineRead = 0;
  bool LineLocated = false;
  bool LineEndsBlock = false;
  // The blocks read from the current input while locating: each block's
  // name, the file, its first line and its other lines (number and text).
  struct ReadBlock {
    std::string name;
    std::string file;
    long first_number = 0;
    std::string first;
    std::vector<std::pair<long, std::string>> lines;
  };
  std::vector<ReadBlock> BlocksRead;
  int NextKeyword = 0;
  int CurrentLineType = 2;
};

// Root base of the engine classes that report messages. Without a hub the
// messages go to the console streams. Copies report to the same hub.
class KSTR_base {
 public:
  KSTR_base() = default;
  explicit KSTR_base(KSTR_io* io) : Io(io) {}
  virtual ~KSTR_base() = default;
  KSTR_base(const KSTR_base&) = default;
  KSTR_base& operator=(const KSTR_base&) = default;

  KSTR_io* get_io() const { return Io; }
  void set_io(KSTR_io* io) { Io = io; }
  int get_base_error_count() const { return BaseErrorCount; }
  void set_base_error_count(int count) { BaseErrorCount = count; }

  void write_output(const std::string& text) const;
  void write_echo(const std::string& text) const;
  void write_warning(const std::string& text) const;
  // Counts the error and writes "ERROR: " + text; with stop set it ends by
  // throwing (the hub's exception, or KestrimStop).
  void write_error(const std::string& text, bool stop = false);

 protected:
  KSTR_io* Io = nullptr;
  int BaseErrorCount = 0;
};

}  // namespace kestrim
