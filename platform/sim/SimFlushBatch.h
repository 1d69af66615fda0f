// The simulated side of TFlushBatch, which WriteNewFile (SimFileOps.cpp)
// hands its files to.
#pragma once
#include <string>
#include <vector>

#include "platform/FlushBatch.h"

// The simulated disk takes one flush at a time, in the order the files came.
struct TFlushBatch::Impl {
  std::vector<std::string> files;
};
