#include "engine/classes/UserPunch.h"

#include <utility>

#include "engine/classes/EngineServices.h"
#include "engine/base/records.h"

namespace kestrim {

UserPunch::UserPunch(int /*n*/, KSTR_io* io) : cxxNumKeyword(io) {}

UserPunch::~UserPunch() { release_program(); }

void UserPunch::release_program() {
  if (rate != nullptr && engine != nullptr) {
    engine->clear_rate_program(rate);
    delete rate;
  }
  rate = nullptr;
  engine = nullptr;
}

UserPunch::UserPunch(UserPunch&& other) noexcept
    : cxxNumKeyword(other),
      headings(std::move(other.headings)),
      rate(std::exchange(other.rate, nullptr)),
      engine(std::exchange(other.engine, nullptr)) {}

UserPunch& UserPunch::operator=(UserPunch&& other) noexcept {
  if (this != &other) {
    release_program();
    cxxNumKeyword::operator=(other);
    headings = std::move(other.headings);
    rate = std::exchange(other.rate, nullptr);
    engine = std::exchange(other.engine, nullptr);
  }
  return *this;
}

}  // namespace kestrim
