// Text and memory services of the engine object: message formatting into
// one reusable buffer, interned names, array growth and the screen status
// line.

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

#include "engine/instance/Kestrim.h"

namespace kestrim {

char* Kestrim::format_string(const char* format, ...) {
  for (;;) {
    va_list args;
    va_start(args, format);
    int needed = std::vsnprintf(messages.format_buffer, messages.format_capacity, format, args);
    va_end(args);
    if (needed < 0) {  // the C library could not apply the format
      messages.format_buffer[0] = '\0';
      return messages.format_buffer;
    }
    if (static_cast<std::size_t>(needed) + 1 <= messages.format_capacity)
      return messages.format_buffer;
    std::size_t capacity = messages.format_capacity * 2;
    while (capacity < static_cast<std::size_t>(needed) + 1) capacity *= 2;
    char* grown = static_cast<char*>(engine_realloc(messages.format_buffer, capacity));
    if (grown == nullptr) report_out_of_memory();
    messages.format_buffer = grown;
    messages.format_capacity = capacity;
  }
}

const char* Kestrim::string_intern(const char* text) {
  if (text == nullptr) return nullptr;
  // A text pooled already is found without making a string of it (which
  // emplace would, to throw it away).
  const std::string_view view(text);
  const auto found = string_pool.find(view);
  if (found != string_pool.end()) return found->c_str();
  return string_pool.emplace(view).first->c_str();
}

const char* Kestrim::string_intern(const std::string& text) {
  return string_pool.insert(text).first->c_str();
}

void Kestrim::clear_string_pool() { string_pool.clear(); }

void* Kestrim::space(void* array, int index, int& capacity, std::size_t element_size) {
  if (index >= 0 && index + 1 < capacity) return array;
  if (index == -1 && capacity > 0) {
    void* fresh = engine_malloc(static_cast<std::size_t>(capacity) * element_size);
    if (fresh == nullptr) report_out_of_memory();
    return fresh;
  }
  if (index < -1 && index + 1 < capacity) {
    report_error("Illegal argument to function space.");
    report_error_and_stop("Program terminating.");
  }
  int grown = capacity <= 1000 ? 2 * capacity : capacity + 1000;
  if (grown < index + 1) grown = index + 1;
  void* moved = engine_realloc(array, static_cast<std::size_t>(grown) * element_size);
  if (moved == nullptr) report_out_of_memory();
  capacity = grown;
  return moved;
}

bool Kestrim::status_shown() const {
  return print.status != 0 && instance.norvo_mode == 0 && io != nullptr && io->screen_shown();
}

int Kestrim::print_status(int models, const char* text, bool keep_prefix) {
  if (!status_shown()) return 1;
  MessageState& status = messages;
  const bool given = text != nullptr && text[0] != '\0';
  switch (run.run_state) {
    case RS_START:
      status.status_line = format_string("\n%-80s", "Initializing...");
      io->write_screen(status.status_line.c_str());
      status.screen_line_open = 1;
      return 1;
    case RS_TRANSPORT:
      if (given && keep_prefix) {
        if (status.status_line.size() > 43) status.status_line.resize(43);
        status.status_line += text;
      } else if (given) {
        status.status_line = std::string("\r") + text;
      }
      break;
    default:
      if (given && !keep_prefix) {
        status.status_line = std::string("\r") + text;
        break;
      }
      {
        const std::string simulation = format_string("\rSimulation %d.", run.simulation);
        const bool kinetics = use.kinetics.in_use;
        std::string state = " ";
        switch (run.run_state) {
          case RS_INITIAL_SOLUTION:
            state = format_string("Initial solution %d.", use.solution.n_user);
            break;
          case RS_INITIAL_EXCHANGE:
            state = format_string("Initial exchange %d.", use.exchange.n_user);
            break;
          case RS_INITIAL_SURFACE:
            state = format_string("Initial surface %d.", use.surface.n_user);
            break;
          case RS_REACTION:
            state = format_string(kinetics ? "Kinetic step %d." : "Reaction step %d.",
                                  run.reaction_step);
            break;
          case RS_INVERSE:
            state = format_string("Inverse %d. Models = %d.", use.inverse.n_user, models);
            break;
          case RS_ADVECTION:
            state = format_string("Advection, shift %d.", run.advection_step);
            break;
          default: break;
        }
        const char* shown = given ? text : "";
        if (kinetics) {
          status.status_line =
              format_string("%-15s%-27s%38s", simulation.c_str(), state.c_str(), shown);
        } else {
          static constexpr char spinner[] = {'/', '-', '\\'};
          const char turn[2] = {spinner[status.status_spinner], '\0'};
          status.status_spinner = (status.status_spinner + 1) % 3;
          status.status_line = format_string("%-15s%-27s%1s%45s", simulation.c_str(),
                                             state.c_str(), turn, shown);
        }
      }
      break;
  }
  status.screen_pending = status.status_line;
  status.screen_line_open = 1;

  // The screen gets the line at most once per interval of processor time.
  // Reading the processor clock is a system call, the monotonic clock is
  // not: processor time since the last line shown is at most what it was at
  // the last read plus the wall-clock time since then, and while that stays
  // within the interval the processor clock is not read. (Threads of one
  // process may run its processor clock faster than the wall clock; a line
  // then waits a little longer, never less than the interval.)
  const auto cpu_ms = [](long ticks) {
    return static_cast<double>(ticks) * 1000.0 / CLOCKS_PER_SEC;
  };
  const long long wall_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count();
  if (status.status_read_at_ns != 0) {
    const double since_read_ms = static_cast<double>(wall_ns - status.status_read_at_ns) * 1e-6;
    const double bound_ms =
        cpu_ms(status.status_clock_at_read - status.status_last_clock) + since_read_ms;
    if (bound_ms <= status.status_interval) return 1;
  }
  const long now = static_cast<long>(std::clock());
  status.status_clock_at_read = now;
  status.status_read_at_ns = wall_ns;
  if (cpu_ms(now - status.status_last_clock) > status.status_interval) {
    io->write_screen(status.screen_pending.c_str());
    status.screen_pending.clear();
    status.status_last_clock = now;
  }
  return 1;
}

int Kestrim::equal_within(double a, double b, double eps) {
  return std::fabs(a - b) <= eps ? 1 : 0;
}

double Kestrim::pow10_bounded(double x) {
  if (x < -40.0) return 0.0;
  if (x > 3.0) return 1000.0;
  return std::pow(10.0, x);
}

}  // namespace kestrim
