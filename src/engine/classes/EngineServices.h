// What the reactant classes ask of the engine object that owns them. The
// engine object implements this interface; the classes keep a non-owning
// pointer to it.
#pragma once

namespace kestrim {

struct rate_record;

class EngineServices {
 public:
  // Empties the program text of rate and, when it has been compiled, has the
  // engine's BASIC interpreter release the compiled form; 0 for a null rate,
  // 1 otherwise.
  virtual int clear_rate_program(rate_record* rate) = 0;

 protected:
  ~EngineServices() = default;
};

}  // namespace kestrim
