// Programs compressed with their branches converted: the installer's stream
// converts them back exactly, however the frame's pieces fall and whatever
// the file's length, and the conversion is what makes calls compress.
#include <gtest/gtest.h>

#include <string>

#include "package/payload/PayloadDecoder.h"
#include "tests/unit/support/ShiftedCode.h"
#include "tools/pack/os/ByteSource.h"
#include "tools/pack/payload/PayloadEncoder.h"

namespace {

pack::MemorySource Source(const std::string& bytes) { return pack::MemorySource(bytes.data(), bytes.size(), "test"); }

std::string Compressed(const std::string& file, bool machineCode) {
  std::string out;
  pack::CompressWhole(Source(file), 3, [&out](const void* d, size_t n) {
    out.append(static_cast<const char*>(d), n);
  }, {}, machineCode);
  return out;
}

std::string Streamed(const std::string& stored, uint64_t finalSize) {
  package::TPayloadStream stream(stored.data(), stored.size(), finalSize, true);
  std::string out;
  const unsigned char* data;
  size_t size;
  while (stream.Next(data, size)) out.append(reinterpret_cast<const char*>(data), size);
  return out;
}

TEST(BranchFilter, ProgramsComeBackByteForByte) {
  const std::string code = testcode::CallingCode(200000);  // more than a piece and a block of the packer's
  for (const size_t size : {size_t{0}, size_t{1}, size_t{4}, size_t{5}, size_t{9}, size_t{1000}, size_t{262147},
                            code.size()}) {
    const std::string file = code.substr(0, size);
    EXPECT_EQ(Streamed(Compressed(file, true), file.size()), file) << size;
  }
  EXPECT_LT(Compressed(code, true).size(), Compressed(code, false).size() / 2);
}

TEST(BranchFilter, OnlyProgramsAreTried) {
  EXPECT_TRUE(pack::LooksLikeMachineCode(Source(std::string("MZ\x90\x00", 4))));
  EXPECT_TRUE(pack::LooksLikeMachineCode(Source("\x7f" "ELF\x02")));
  EXPECT_FALSE(pack::LooksLikeMachineCode(Source("text")));
  EXPECT_FALSE(pack::LooksLikeMachineCode(Source("MZ")));
}

}  // namespace
