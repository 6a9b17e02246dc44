// Text and memory services of the engine object: message formatting into
// one reusable buffer, interned names and array growth.

#include <cmath>
#include <cstdarg>
#include <cstdio>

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
  return string_pool.emplace(text).first->c_str();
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
    report_error("Illegal argument to function space.", false);
    report_error("Program terminating.", true);
  }
  int grown = capacity <= 1000 ? 2 * capacity : capacity + 1000;
  if (grown < index + 1) grown = index + 1;
  void* moved = engine_realloc(array, static_cast<std::size_t>(grown) * element_size);
  if (moved == nullptr) report_out_of_memory();
  capacity = grown;
  return moved;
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
