// The process-wide parameters of one test, a fixture or one case of a table.
#pragma once
#include <vector>

// On construction saves every key and the process-wide MAXALLELES, NOALPHA and ORIGMISSING,
// then sets the keys to their presets (PresetValues) and those three to 0, as a fresh process
// has them; on destruction puts everything back as it was saved. A test that holds one for
// its whole body (a fixture as a member) starts from the presets and leaves nothing changed for
// the next, whatever it sets, so that no test resets keys by hand.
class ScopedParams {
 public:
  ScopedParams();
  ~ScopedParams();
  ScopedParams(const ScopedParams&) = delete;
  ScopedParams& operator=(const ScopedParams&) = delete;

 private:
  std::vector<char> keys_;
  int maxalleles_, noalpha_, origmissing_;
};
