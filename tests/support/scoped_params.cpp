#include "support/scoped_params.h"

#include <gtest/gtest.h>

#include "base/model.h"
#include "base/params.h"

ScopedParams::ScopedParams()
    : keys_(SaveKeyValues()), maxalleles_(MAXALLELES), noalpha_(NOALPHA),
      origmissing_(ORIGMISSING) {
  PresetValues();
  MAXALLELES = 0;
  NOALPHA = 0;
  ORIGMISSING = 0;
}

ScopedParams::~ScopedParams() {
  RestoreKeyValues(keys_);
  MAXALLELES = maxalleles_;
  NOALPHA = noalpha_;
  ORIGMISSING = origmissing_;
}

namespace {

// Every test of every test program runs inside one scope of its own, so that a test that
// sets keys through a helper, without a ScopedParams of its own, still leaves the process as
// it found it.
class ParamsPerTest : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { scope_ = new ScopedParams; }
  void OnTestEnd(const ::testing::TestInfo&) override {
    delete scope_;
    scope_ = nullptr;
  }
  ScopedParams* scope_ = nullptr;
};

const bool kRegistered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new ParamsPerTest);
  return true;
}();

}  // namespace
