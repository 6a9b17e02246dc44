/*
 * Sends an engine instance's messages to five stream slots and turns a stack of input streams into
 * classified logical lines. read_line drives the input: it calls read_logical_line on the top
 * source, pushes a source for an include line and pops one that has run out. The slots are plain
 * pointers, while OpenedStreams owns what the hub opened, so a stream must leave its slots before
 * it is deleted. ErrorCount ties both halves together: if it grew since the current line was read,
 * that line is named before the next one replaces it. KSTR_base forwards to a hub, or to the
 * console when it has none.
 */
#include "engine/base/KSTR_io.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>

#include "engine/base/keywords.h"
#include "engine/base/text_utils.h"
#include "engine/base/tokens.h"

namespace kestrim {

const char* KestrimStop::what() const noexcept {
  return "engine run stopped after a fatal error";
}

namespace {

// Formats into a fixed buffer and, for results of 2048 characters or more,
// into a heap buffer of the size needed; hands the text to sink.
template <class Sink>
void format_into(Sink&& sink, const char* format, va_list args) {
  char buffer[2048];
  va_list again;
  // The first vsnprintf uses up args, so a second pass needs a copy made before it.
  va_copy(again, args);
  int length = std::vsnprintf(buffer, sizeof buffer, format, args);
  // vsnprintf returns the full length without the terminator, so 2047 characters fit here and 2048
  // do not.
  if (length >= 0 && static_cast<std::size_t>(length) < sizeof buffer) {
    sink(buffer, static_cast<std::size_t>(length));
  } else if (length >= 0) {
    // The size doubles until the terminator fits too: length 4095 keeps 4096, length 4096 gives
    // 8192.
    std::size_t size = 4096;
    while (size <= static_cast<std::size_t>(length)) size *= 2;
    std::unique_ptr<char[]> heap(new char[size]);
    std::vsnprintf(heap.get(), size, format, again);
    sink(heap.get(), static_cast<std::size_t>(length));
  }
  va_end(again);
}

// A search by rfind from position 0 can match only at the start, so the rest of the text is not
// scanned.
bool starts_with(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

std::string trim_blanks(const std::string& text) {
  std::size_t first = 0, last = text.size();
  // The cast matters because isspace is undefined for negative char values. For an all-blank text
  // first reaches last, and the result is empty.
  while (first < last && std::isspace(static_cast<unsigned char>(text[first])))
    ++first;
  while (last > first &&
         std::isspace(static_cast<unsigned char>(text[last - 1])))
    --last;
  return text.substr(first, last - first);
}

}  // namespace

void format_to_stream(std::ostream& os, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Text is passed on by length and not as a C string, so a NUL character produced by the format
  // is kept.
  format_into([&os](const char* text, std::size_t n) { os.write(text, n); },
              format, args);
  va_end(args);
}

void format_append(std::string& text, const char* format, ...) {
  va_list args;
  va_start(args, format);
  format_into([&text](const char* s, std::size_t n) { text.append(s, n); },
              format, args);
  va_end(args);
}

// ---------------------------------------------------------------------------
// KSTR_io

KSTR_io::KSTR_io() = default;

// Streams the hub opened are released with it; streams a caller set stay the
// caller's. Include files that are still open are released here too.
KSTR_io::~KSTR_io() { close_streams(); }

std::unique_ptr<std::ofstream> open_file_for_writing(const std::string& file_name,
                                                     std::ios_base::openmode mode) {
  auto file = std::make_unique<std::ofstream>(file_name, mode | std::ios_base::out);
  if (!file->is_open()) return nullptr;
  return file;
}

bool KSTR_io::open_file_stream(std::ostream*& slot, const char* file_name,
                               std::ios_base::openmode mode) {
  if (file_name == nullptr) return false;
  std::unique_ptr<std::ofstream> file = open_file_for_writing(file_name, mode);
  if (file == nullptr) return false;
  // The slot must point at the new stream before the old one is checked. Otherwise in_a_slot would
  // still find the old stream here and it would stay open.
  std::ostream* previous = slot;
  slot = file.get();
  OpenedStreams.push_back(std::move(file));
  close_if_unused(previous);
  return true;
}

// Several slots may share one stream, so every slot is compared. A slot added to the class must be
// added here too, or its stream could be deleted while still in use.
bool KSTR_io::in_a_slot(const std::ostream* stream) const {
  return stream == OutputStream || stream == LogStream || stream == PunchStream ||
         stream == ErrorStream || stream == DumpStream;
}

bool KSTR_io::owns_stream(const std::ostream* stream) const {
  for (const auto& opened : OpenedStreams)
    if (opened.get() == stream) return true;
  return false;
}

void KSTR_io::close_if_unused(std::ostream* stream) {
  if (stream == nullptr || in_a_slot(stream)) return;
  // A stream the hub did not open matches no entry and is left alone, which is what protects
  // console streams and those set by a caller.
  std::erase_if(OpenedStreams, [stream](const std::unique_ptr<std::ostream>& opened) {
    return opened.get() == stream;
  });
}

std::unique_ptr<std::ostream> KSTR_io::release_stream(std::ostream* stream) {
  for (auto& opened : OpenedStreams)
    if (opened.get() == stream) {
      // The move leaves a null entry that the next line erases. Erasing invalidates the loop's
      // reference, so the method must return at once. The slots are not changed and still point at
      // the stream, which the caller now owns.
      std::unique_ptr<std::ostream> taken = std::move(opened);
      std::erase(OpenedStreams, nullptr);
      return taken;
    }
  return nullptr;
}

bool KSTR_io::open_output(const char* file_name, std::ios_base::openmode mode) {
  return open_file_stream(OutputStream, file_name, mode);
}

bool KSTR_io::open_log(const char* file_name, std::ios_base::openmode mode) {
  return open_file_stream(LogStream, file_name, mode);
}

bool KSTR_io::open_punch(const char* file_name, std::ios_base::openmode mode,
                         int /*n_user*/) {
  return open_file_stream(PunchStream, file_name, mode);
}

bool KSTR_io::open_error(const char* file_name, std::ios_base::openmode mode) {
  if (file_name == nullptr) {
    ErrorStream = &std::cerr;
    return true;
  }
  if (open_file_stream(ErrorStream, file_name, mode)) return true;
  // Unlike the other slots, this one does not keep its earlier stream on failure: errors go to the
  // standard error stream, and the false result still tells the caller.
  ErrorStream = &std::cerr;
  return false;
}

bool KSTR_io::open_dump(const char* file_name, std::ios_base::openmode mode) {
  return open_file_stream(DumpStream, file_name, mode);
}

void KSTR_io::write_output(const char* text) {
  if (OutputStream && OutputOn) *OutputStream << text;
}

void KSTR_io::write_log(const char* text) {
  if (LogStream && LogOn) *LogStream << text;
}

void KSTR_io::write_punch(const char* text) {
  if (PunchStream && PunchOn) *PunchStream << text;
}

void KSTR_io::write_dump(const char* text) {
  if (DumpStream && DumpOn) *DumpStream << text;
}

// Error and warning text also passes through here, so it needs both ErrorOn and ScreenOn to
// appear.
void KSTR_io::write_screen(const char* text) {
  if (ErrorStream && ScreenOn) *ErrorStream << text;
}

void KSTR_io::write_error(const char* text, bool stop) {
  // The error is counted even when the stream or its switches suppress the text, since
  // locate_line_errors relies on the count.
  ++ErrorCount;
  // A message that names its own line settles the matter, so no second message about the location
  // follows.
  if (Locating && !LineLocated && names_input_line(text)) LineLocated = true;
  if (ErrorStream && ErrorOn) {
    write_screen(text);
    ErrorStream->flush();
  }
  if (!stop) return;
  if (ErrorStream && ErrorOn) {
    write_screen("Stopping.\n");
    ErrorStream->flush();
  }
  // The output and the log receive just this notice, not the error text. Callers that want the
  // message there write it before calling, as input_limit_error does.
  write_output("Stopping.\n");
  write_log("Stopping.\n");
  throw KestrimStop();
}

// Adds the line end itself, so the text comes without one. A warning does not raise ErrorCount and
// therefore never causes the current line to be named.
void KSTR_io::write_warning(const char* text) {
  std::string line = std::string(text) + "\n";
  if (ErrorStream && ErrorOn) {
    write_screen(line.c_str());
    ErrorStream->flush();
  }
  write_log(line.c_str());
  if (LogStream) LogStream->flush();
  write_output(line.c_str());
  if (OutputStream) OutputStream->flush();
}

void KSTR_io::punch_int(const char* /*heading*/, const char* format,
                        int value) {
  // The format is applied as given and is not a literal the compiler could check here, so it must
  // fit an int.
  if (PunchStream && PunchOn) format_to_stream(*PunchStream, format, value);
}

void KSTR_io::punch_string(const char* /*heading*/, const char* format,
                           const char* value) {
  if (PunchStream && PunchOn) format_to_stream(*PunchStream, format, value);
}

void KSTR_io::punch_double(const char* /*heading*/, const char* format,
                           double value) {
  if (PunchStream && PunchOn) format_to_stream(*PunchStream, format, value);
}

void KSTR_io::end_punch_row() {}

// The text goes through the writer of its destination, whose own switch applies as well: with
// LogOn at its default of false, an echo to the log shows nothing. A destination other than the
// two values drops the text.
void KSTR_io::write_echo(const char* text) {
  if (!EchoOn) return;
  if (EchoDestination == echo_to_log)
    write_log(text);
  else if (EchoDestination == echo_to_output)
    write_output(text);
}

// --- input ------------------------------------------------------------------

void KSTR_io::push_input_stream(std::istream* stream, bool owned, const std::string& name) {
  // A semicolon read in the including file must not mark the first line of this stream as
  // following it.
  EndedAtSemicolon = false;
  // An include file is pushed onto a stack that is not empty, so the blocks read before it are
  // kept.
  if (InputStreams.empty()) BlocksRead.clear();  // a new input
  // Adding an entry may move the others, so references into InputStreams must not be held across a
  // push.
  InputSource& source = InputStreams.emplace_back();
  source.stream = stream;
  source.owned = owned;
  source.name = name;
}

void KSTR_io::pop_input_stream() {
  if (InputStreams.empty()) return;
  if (InputStreams.back().owned) delete InputStreams.back().stream;
  InputStreams.pop_back();
}

std::istream* KSTR_io::current_input_stream() const {
  return InputStreams.empty() ? nullptr : InputStreams.back().stream;
}

void KSTR_io::input_limit_error(const std::string& text) {
  const std::string message = "ERROR: " + text + "\n";
  // write_error reaches the error stream alone, so the output and the log get the message first,
  // before the throw.
  write_output(message.c_str());
  write_log(message.c_str());
  flush_output_stream();
  write_error(message.c_str(), true);
  throw KestrimStop();  // not reached: an error with stop throws
}

std::string KSTR_io::input_position(long line) const {
  const std::string name = InputStreams.empty() ? std::string() : InputStreams.back().name;
  return "line " + std::to_string(line) + " of " +
         (name.empty() ? std::string("the input") : "file " + name);
}

std::string KSTR_io::line_position() const {
  return InputStreams.empty() ? std::string() : input_position(InputStreams.back().line_start);
}

bool KSTR_io::names_input_line(const std::string& text) {
  for (std::size_t at = text.find("ine "); at != std::string::npos; at = text.find("ine ", at + 1)) {
    std::size_t end = at + 4;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    if (end > at + 4 && text.compare(end, 4, " of ") == 0) return true;
  }
  return false;
}

// BlocksRead is left as it is, so definition_place still works on the blocks already read after
// locating is switched off.
void KSTR_io::set_locating(bool on) {
  Locating = on;
  InputBlock.clear();
  BlockStart.clear();
  LineLocated = true;  // nothing before this is named
  LineEndsBlock = false;
}

void KSTR_io::set_input_block(const std::string& block) {
  // This must come first, because the report uses the old InputBlock, BlockStart and current line.
  locate_line_errors();
  InputBlock = block;
  BlockStart = line_position() + ": " + RawLine;
  LineEndsBlock = false;
  // Errors counted so far belong to what came before, so the count starts afresh for this block's
  // first line.
  ErrorsAtLineRead = ErrorCount;
  LineLocated = false;
  if (Locating && !block.empty() && !InputStreams.empty())
    BlocksRead.push_back(
        {block, InputStreams.back().name, InputStreams.back().line_start, RawLine, {}});
}

namespace {

// The words of a text as messages and lines name things: split at white
// space, with the punctuation around them and quotes removed.
std::vector<std::string> words_of(const std::string& text) {
  // Trailing punctuation goes but only quotes are removed in front, so "Calcit." in quotes becomes
  // Calcit while .5 keeps its dot. A word made up of such marks alone disappears.
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    std::size_t end = at;
    while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
    std::string word = text.substr(at, end - at);
    at = end;
    while (!word.empty() && std::strchr(".,:;\"'", word.back()) != nullptr) word.pop_back();
    while (!word.empty() && std::strchr("\"'", word.front()) != nullptr) word.erase(0, 1);
    if (!word.empty()) words.push_back(word);
  }
  return words;
}

// The number range of a block's first line ("SOLUTION 2-4 sea"): 1 when it
// gives none.
void block_range(const std::string& first, long& low, long& high) {
  const std::vector<std::string> words = words_of(first);
  low = high = 1;
  if (words.size() < 2) return;
  const std::string& range = words[1];
  char* end = nullptr;
  const long a = std::strtol(range.c_str(), &end, 10);
  // A second word that does not start with a number is not a range, and the default of 1 stays.
  if (end == range.c_str()) return;
  low = high = a;
  // For "2-4", strtol stops at the dash with 2, and the second call gives 4. For "2-" the second
  // call finds nothing and the range stays 2 to 2. A reversed "4-2" is put in order below.
  if (*end == '-') {
    const char* rest = end + 1;
    const long b = std::strtol(rest, &end, 10);
    if (end != rest) high = b;
  }
  if (low > high) std::swap(low, high);
}

}  // namespace

std::string KSTR_io::definition_place(const std::string& block, int number,
                                      const std::string& message) const {
  auto place = [&](const ReadBlock& read, long line) {
    return "line " + std::to_string(line) + " of " +
           (read.file.empty() ? std::string("the input") : "file " + read.file);
  };
  // The search runs backwards so that the latest block covering the number wins over earlier ones
  // with the same name.
  for (auto it = BlocksRead.rbegin(); it != BlocksRead.rend(); ++it) {
    if (it->name != block) continue;
    long low, high;
    block_range(it->first, low, high);
    if (number < low || number > high) continue;
    // The line holding a word of the message that the fewest lines hold.
    // The names a message names follow its first comma ("Phase not found
    // in database, Calcit."), its words before are prose.
    const std::size_t comma = message.find(',');
    const std::vector<std::string> said =
        words_of(comma == std::string::npos ? message : message.substr(comma + 1));
    std::vector<std::vector<std::string>> line_words;
    for (const auto& line : it->lines) line_words.push_back(words_of(line.second));
    // The index one past the end means that no line has matched yet.
    std::size_t best = it->lines.size();
    std::size_t fewest = 0;
    for (std::size_t i = 0; i < it->lines.size(); ++i) {
      for (const std::string& word : line_words[i]) {
        if (std::find(said.begin(), said.end(), word) == said.end()) continue;
        // Counts lines, not occurrences, to measure how telling a word is. If the message names Na
        // and 1.0, and the lines are "Na 1.0" and "K 1.0", then 1.0 is held by two lines and Na by
        // one, so the first line is chosen through Na. A tie keeps the earlier line.
        std::size_t holding = 0;
        for (const auto& other : line_words)
          if (std::find(other.begin(), other.end(), word) != other.end()) ++holding;
        if (best == it->lines.size() || holding < fewest) {
          best = i;
          fewest = holding;
        }
      }
    }
    if (best < it->lines.size())
      return "In the " + block + " block, " + place(*it, it->lines[best].first) + ": " +
             it->lines[best].second;
    // The block's first line is not among the lines searched, so it serves as the answer when none
    // of them shares a word with the message.
    return "In the " + block + " block begun at " + place(*it, it->first_number) + ": " +
           it->first;
  }
  return std::string();
}

// Uses the same name and range test as definition_place, so it is true exactly when that method
// would return a place.
bool KSTR_io::block_read(const std::string& block, int number) const {
  return std::any_of(BlocksRead.begin(), BlocksRead.end(), [&](const ReadBlock& read) {
    long low, high;
    block_range(read.first, low, high);
    return read.name == block && number >= low && number <= high;
  });
}

void KSTR_io::write_line_location() {
  // The message below raises ErrorCount itself, so without this flag locate_line_errors would name
  // the same line again.
  LineLocated = true;
  const std::string block = InputBlock.empty() ? std::string("In the input")
                                               : "In the " + InputBlock + " block";
  std::string where;
  // By now RawLine holds the keyword line of the next block, or nothing at the end of input, so
  // the finished block is named by its stored start.
  if (LineEndsBlock && !InputBlock.empty())
    where = block + " begun at " + BlockStart;
  else if (!InputStreams.empty())
    where = block + ", " + line_position() + ": " + RawLine;
  else
    where = block + ": " + RawLine;
  const std::string message = "ERROR: " + where + "\n";
  write_output(message.c_str());
  write_log(message.c_str());
  write_error(message.c_str(), false);
}

void KSTR_io::locate_line_errors() {
  if (Locating && !LineLocated && ErrorCount > ErrorsAtLineRead) write_line_location();
}

void KSTR_io::close_streams() {
  while (!InputStreams.empty()) pop_input_stream();
}

int KSTR_io::read_char() {
  std::istream* in = current_input_stream();
  if (in == nullptr) return -1;
  int c = in->get();
  if (c == std::char_traits<char>::eof()) return -1;
  if (c == '\r' && in->peek() == '\n') c = in->get();
  if (c == '\n') ++InputStreams.back().lines;
  // The cast gives bytes above 127 as 128 to 255, which keeps them apart from the -1 for the end.
  return static_cast<unsigned char>(c);
}

int KSTR_io::read_logical_line() {
  RawLine.clear();
  // Characters are taken from the stream's buffer directly: a formatted
  // get() per character costs more than the rest of reading a raw block.
  std::istream* in = current_input_stream();
  if (in == nullptr || !in->good()) return -1;
  std::streambuf* buffer = in->rdbuf();
  // This reference stays valid because nothing in this method pushes or pops a source.
  long& lines = InputStreams.back().lines;
  // After four line ends the next line is number 5. A semicolon does not raise the count, so
  // statements that share a physical line share its number.
  InputStreams.back().line_start = lines + 1;
  // The old flag has to be handed over before it is cleared for the line about to be read.
  LineAfterSemicolon = EndedAtSemicolon;
  EndedAtSemicolon = false;
  auto next = [this, in, buffer, &lines]() -> int {  // as read_char: CR LF reads as LF
    int c = buffer->sbumpc();
    if (c == std::char_traits<char>::eof()) {
      // Reading from the buffer bypasses the stream's state, so the end is recorded by hand; the
      // good() test of the next call depends on it.
      in->setstate(std::ios_base::eofbit | std::ios_base::failbit);
      return -1;
    }
    // A NUL byte would end the line early for every reader that takes it
    // as a C string, silently: "1\0e-9" would read as 1.
    if (c == 0) input_limit_error("A NUL byte in " + input_position(lines + 1) + ".");
    if (c == '\r' && buffer->sgetc() == '\n') c = buffer->sbumpc();
    return static_cast<unsigned char>(c);
  };
  // A line longer than the limit is refused before it takes more memory;
  // line ends are counted once the characters before them are checked.
  auto bounded = [this, &lines] {
    // A line of exactly the limit is accepted; one more character is refused.
    if (RawLine.size() > max_line_length)
      input_limit_error("More than " + std::to_string(max_line_length) + " characters in " +
                        input_position(lines + 1) + ".");
  };
  // Ordinary characters gather in a small buffer appended in one go.
  char run[128];
  std::size_t filled = 0;
  // Has to run before anything is added to RawLine directly, or the characters would end up out of
  // order.
  auto flush = [&] {
    RawLine.append(run, filled);
    filled = 0;
    bounded();
  };
  int c;
  while ((c = next()) != -1) {
    if (c != '#' && c != ';' && c != '\n' && c != '\\') {
      run[filled++] = static_cast<char>(c);
      if (filled == sizeof run) flush();
      continue;
    }
    flush();
    if (c == '#') {
      // The comment runs to the physical line end, so a semicolon or backslash inside it has no
      // effect. It stays in RawLine, and read_line cuts it off for Line.
      do {
        RawLine += static_cast<char>(c);
        bounded();
      } while ((c = next()) != -1 && c != '\n');
      if (c == '\n') ++lines;
      return 1;
    }
    if (c == '\n') ++lines;
    EndedAtSemicolon = c == ';';
    if (c == ';' || c == '\n') return 1;
    // A backslash, possibly followed by blanks, before a line end joins the
    // next physical line; the backslash and the blanks are dropped.
    std::size_t keep = RawLine.size();
    // The backslash is kept until what follows is known. For "a \", a line end and "b", keep is 2,
    // the line end cuts RawLine back to "a " and the result is "a b".
    RawLine += '\\';
    while ((c = next()) != -1) {
      if (c == '\\') {
        // A further backslash becomes the candidate, so two of them before a line end leave one in
        // the text.
        keep = RawLine.size();
        RawLine += '\\';
      } else if (c == '\n') {
        RawLine.resize(keep);
        ++lines;
        break;
      } else {
        RawLine += static_cast<char>(c);
        // Other text after the backslash means no joining, and both are kept. A semicolon in this
        // place is ordinary text and does not end the line.
        if (!std::isspace(c)) break;
      }
      bounded();
    }
    if (c == -1) break;
  }
  flush();
  // A last line without a line end still counts as a line. An empty line inside the stream has
  // already returned 1 above, so an empty RawLine here means there was nothing left.
  return RawLine.empty() ? -1 : 1;
}

int KSTR_io::read_line() {
  // Must run before the next read replaces RawLine and the line number that the report shows.
  locate_line_errors();
  ErrorsAtLineRead = ErrorCount;
  LineLocated = false;
  for (;;) {
    if (InputStreams.empty() || read_logical_line() == -1) {
      if (!InputStreams.empty()) {
        pop_input_stream();
        // When an include file ends, reading goes on in the file that included it; the end of
        // input is reported once the stack is empty.
        if (!InputStreams.empty()) continue;
      }
      Line.clear();
      RawLine.clear();
      NextKeyword = KEY_END;
      LineEndsBlock = !InputBlock.empty();
      return CurrentLineType = end_of_input;
    }
    Line.assign(RawLine, 0, RawLine.find('#'));
    // A line holding nothing but a comment is blank after the cut and is skipped too.
    if (is_blank_text(Line)) continue;

    std::string first;
    auto cursor = Line.cbegin();
    extract_token(first, cursor, Line.cend());
    std::string lowered = first;
    string_tolower(lowered);
    NextKeyword = lookup_keyword(lowered);
    // The keyword table is asked first, so a word that is both a keyword and an option counts as a
    // keyword.
    int type = NextKeyword != KEY_UNKNOWN ? keyword_line
               : is_option_word(first) ? option_line
                                                : data_line;

    if (starts_with(lowered, "include$") || starts_with(lowered, "include_file")) {
      // The name is everything after the first word, so blanks inside it are kept. Without a name
      // the line is treated like any other.
      std::string name = trim_blanks(std::string(cursor, Line.cend()));
      if (!name.empty()) {
        const int depth = InputStreams.back().include_depth + 1;
        // Depth follows the chain of open files, not the total number of includes: level 32 is
        // read and level 33 stops the run.
        if (depth > max_include_depth)
          input_limit_error("Include files nested deeper than " +
                            std::to_string(max_include_depth) + " levels: " + name +
                            ", included at " + input_position(InputStreams.back().line_start) +
                            ".");
        auto file = std::make_unique<std::ifstream>(name);
        if (file->is_open()) {
          // The stack takes over the file and deletes it when it is popped.
          push_input_stream(file.release(), true, name);
          // Set after the push, because a new source starts with depth 0.
          InputStreams.back().include_depth = depth;
          write_output(("\n\tReading data from " + name + " ...\n").c_str());
          continue;
        }
        std::string message = "\n***********  Could not open include file " +
                              name +
                              ".\n             Please, write the full path to "
                              "this file. ***********\n\n";
        write_output(message.c_str());
        flush_output_stream();
        write_error(message.c_str(), true);
      }
    }
    LineEndsBlock = type == keyword_line && !InputBlock.empty();
    // A keyword line is left out because it opens the next block, which set_input_block records.
    // The raw text is stored so that messages can quote the line as it was written.
    if (Locating && type != keyword_line && !InputBlock.empty() && !BlocksRead.empty())
      BlocksRead.back().lines.emplace_back(InputStreams.back().line_start, RawLine);
    return CurrentLineType = type;
  }
}

// --- output streams ---------------------------------------------------------

// A console stream stays in its slot: an instance whose messages go to the
// console keeps them there run after run instead of opening its file.
void KSTR_io::close_slot(std::ostream*& slot) {
  std::ostream* stream = slot;
  if (stream == &std::cout || stream == &std::cerr || stream == &std::clog) return;
  // Emptied first, since close_if_unused spares a stream that a slot still holds.
  slot = nullptr;
  close_if_unused(stream);
}

void KSTR_io::close_output_stream() { close_slot(OutputStream); }
void KSTR_io::close_log_stream() { close_slot(LogStream); }
void KSTR_io::close_dump_stream() { close_slot(DumpStream); }

void KSTR_io::close_all_output_streams() {
  // The slots are cleared before the streams are destroyed, so none is left dangling. Streams set
  // by a caller are forgotten but not closed.
  OutputStream = LogStream = PunchStream = ErrorStream = DumpStream = nullptr;
  OpenedStreams.clear();
}

void KSTR_io::flush_output_stream() {
  if (OutputStream) OutputStream->flush();
}
void KSTR_io::flush_punch_stream() {
  if (PunchStream) PunchStream->flush();
}
void KSTR_io::flush_error_stream() {
  // A unit-buffered stream (the standard error) keeps nothing back; its
  // flush would only flush the stream tied to it, the standard output,
  // under a process-wide lock that instances on other threads wait for.
  if (ErrorStream && !(ErrorStream->flags() & std::ios_base::unitbuf)) ErrorStream->flush();
}

// ---------------------------------------------------------------------------
// KSTR_base

void KSTR_base::write_output(const std::string& text) const {
  if (Io)
    Io->write_output(text.c_str());
  else
    std::cout << text << "\n";
}

void KSTR_base::write_echo(const std::string& text) const {
  if (Io)
    Io->write_echo(text.c_str());
  else
    std::cout << text << "\n";
}

void KSTR_base::write_warning(const std::string& text) const {
  if (Io) {
    Io->write_warning(text.c_str());
  } else {
    std::cerr << text << "\n";
    std::cout << text << "\n";
  }
}

void KSTR_base::write_error(const std::string& text, bool stop) {
  // This object's own count, kept apart from the hub's ErrorCount, which the hub's write_error
  // raises as well.
  ++BaseErrorCount;
  std::string message = "ERROR: " + text + "\n";
  if (Io) {
    Io->write_output(message.c_str());
    Io->write_log(message.c_str());
    // One write, one error: the blank line before the message is part of it.
    Io->write_error(("\n" + message).c_str(), stop);
  } else {
    std::cerr << message;
    std::cout << message;
  }
  // The hub's own write_error throws before this point. The line serves the console case and a hub
  // whose override returns despite stop.
  if (stop) throw KestrimStop();
}

}  // namespace kestrim
