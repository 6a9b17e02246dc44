// USER_PUNCH: extra selected-output columns, their headings and the BASIC
// program that fills them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/classes/NumKeyword.h"

namespace kestrim {

class EngineServices;
struct rate_record;

// Releases a program record: the engine that compiled it first frees the
// compiled form, then the record is deleted.
struct RateProgramRelease {
  EngineServices* engine = nullptr;
  void operator()(rate_record* rate) const;
};
using OwnedRateProgram = std::unique_ptr<rate_record, RateProgramRelease>;

class UserPunch : public cxxNumKeyword {
 public:
  // The number argument is not used: the caller sets the number afterwards.
  explicit UserPunch(int n = 1, KSTR_io* io = nullptr);
  ~UserPunch() override = default;

  // The program belongs to one record: records move, and the source is left
  // without program.
  UserPunch(const UserPunch&) = delete;
  UserPunch& operator=(const UserPunch&) = delete;
  UserPunch(UserPunch&& other) noexcept = default;
  UserPunch& operator=(UserPunch&& other) noexcept = default;

  std::vector<std::string> headings;
  OwnedRateProgram rate;  // its deleter names the engine that compiled it
};

}  // namespace kestrim
