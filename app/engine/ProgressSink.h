// Where a patch reports how far it has come, in units of its own choosing:
// the window shows it, the tests may count it.
#pragma once
#include <cstdint>

class TProgressSink {
public:
  virtual ~TProgressSink() = default;
  virtual void SetTotal(uint64_t total) = 0;
  virtual void Add(uint64_t done) = 0;
};
