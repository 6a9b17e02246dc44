// What the reactant classes ask of the engine object that owns them. The
// engine object implements this interface; the classes keep a non-owning
// pointer to it or receive it for one call.
#pragma once

#include <string>

namespace kestrim {

struct phase_record;
struct rate_record;

class EngineServices {
 public:
  // Empties the program text of rate and, when it has been compiled, has the
  // engine's BASIC interpreter release the compiled form; 0 for a null rate,
  // 1 otherwise.
  virtual int clear_rate_program(rate_record* rate) = 0;

  // The phase of the database named name, letter case ignored, with its
  // position in the engine's sorted phase list; null and -1 when there is
  // none. Only with print 1 is a miss reported ("Could not find phase in
  // list, <name>.").
  virtual const phase_record* find_phase_sorted(const std::string& name, int& index,
                                          int print) = 0;

 protected:
  ~EngineServices() = default;
};

}  // namespace kestrim
