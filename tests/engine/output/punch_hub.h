// An engine whose hub keeps selected-output files as strings: opening a
// punch stream records the name and hands out a string stream, except for
// one name that the test makes unopenable.
#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/KSTR_io.h"
#include "engine/instance/Kestrim.h"

namespace kestrim::test {

class PunchHub : public KSTR_io {
 public:
  PunchHub() {
    set_output_stream(&output);
    set_log_stream(&log);
    set_error_stream(&error);
  }
  bool open_punch(const char* file_name, std::ios_base::openmode /*mode*/,
                  int /*n_user*/) override {
    opened_names.push_back(file_name);
    if (refused_name == file_name) return false;
    auto stream = std::make_unique<std::ostringstream>();
    PunchStream = stream.get();
    OpenedStreams.push_back(std::move(stream));
    return true;
  }

  std::ostringstream output, log, error;
  std::vector<std::string> opened_names;
  std::string refused_name;
};

struct PunchEngine {
  PunchHub hub;
  Kestrim engine{&hub};
  // Reads one simulation of text.
  int read(const std::string& text) {
    hub.push_input_stream(new std::istringstream(text), true);
    return engine.dispatch_keywords();
  }
  std::string output() const { return hub.output.str(); }
  // What definition n wrote into its file.
  std::string file(int n) const {
    auto* stream =
        dynamic_cast<std::ostringstream*>(engine.selected_output_map.at(n).punch_stream.get());
    return stream != nullptr ? stream->str() : std::string();
  }
};

// A heading line as a reader would write it by hand: each heading
// right-aligned in width characters and followed by a tab.
inline std::string heading_line(const std::vector<std::string>& headings, std::size_t width = 12) {
  std::string line;
  for (const std::string& heading : headings)
    line += std::string(heading.size() < width ? width - heading.size() : 0, ' ') + heading + "\t";
  return line + "\n";
}

}  // namespace kestrim::test
