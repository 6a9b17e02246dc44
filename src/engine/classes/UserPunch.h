// USER_PUNCH: extra selected-output columns, their headings and the BASIC
// program that fills them.
#pragma once

#include <string>
#include <vector>

#include "engine/classes/NumKeyword.h"

namespace kestrim {

class EngineServices;
struct rate_record;

class UserPunch : public cxxNumKeyword {
 public:
  // The number argument is not used: the caller sets the number afterwards.
  explicit UserPunch(int n = 1, KSTR_io* io = nullptr);
  // With both a program and an engine, the engine releases the compiled
  // program and the program record is deleted; a record without engine leaves
  // its program alone.
  ~UserPunch() override;

  // The program belongs to one record: a copy would release it twice. Records
  // move instead (the source is left without program and engine).
  UserPunch(const UserPunch&) = delete;
  UserPunch& operator=(const UserPunch&) = delete;
  UserPunch(UserPunch&& other) noexcept;
  UserPunch& operator=(UserPunch&& other) noexcept;

  std::vector<std::string> headings;
  rate_record* rate = nullptr;        // owned once engine is set
  EngineServices* engine = nullptr;   // the engine that compiled the program

 private:
  void release_program();
};

}  // namespace kestrim
