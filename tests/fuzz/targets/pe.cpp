// The packer's side of a stub: the input is read as the generic installer.
// When the packer takes it, a small package is written into it, the result is
// read back, and it must hold exactly the resources written, keep every other
// section's bytes, start the package on a page of the file, carry a correct
// checksum, and take the same package again in place, byte for byte.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "package/PackageFormat.h"
#include "tests/fuzz/fakes/MemoryFiles.h"
#include "tests/fuzz/targets/FuzzCheck.h"
#include "tools/pack/os/ByteSource.h"
#include "tools/pack/pe/ImageWriter.h"
#include "tools/pack/os/OutputFile.h"
#include "tools/pack/pe/PeImage.h"
#include "tools/pack/pe/ResourceReader.h"
#include "tools/pack/pe/ResourceTree.h"
#include "tools/pack/tests/TestImage.h"

using namespace pack;

namespace {

const char kOutput[] = "/fuzz/out.exe";

std::string Bytes(const ResourceData& d) {
  if (d.owned) return *d.owned;
  std::string bytes(d.size, '\0');
  d.source->ReadAt(d.offset, bytes.data(), bytes.size());
  return bytes;
}

// The package: a script, a picture, an odd-sized payload, an empty one (a
// resource of size 0) and one whose bytes come from a range of the stub, as
// a payload file's do.
ResourceTree WithPackage(ResourceTree tree, const ByteSource& stub) {
  RemovePackage(tree);
  AddPackageResource(tree, package::kScriptType, package::kScriptName,
                     ResourceData::Bytes("*PatchType\r\n\t1\r\n%OutFiles\r\n\ta\r\n\t\r\n\tb\r\n\tc\r\n%%\r\n"));
  AddPackageResource(tree, package::kBackgroundType, package::kBackgroundName, ResourceData::Bytes("BM" + std::string(35, 'x')));
  AddPackageResource(tree, package::kPayloadType, package::PayloadName(0), ResourceData::Bytes("12345"));
  AddPackageResource(tree, package::kPayloadType, package::PayloadName(2), ResourceData::Bytes(""));
  const uint32_t part = static_cast<uint32_t>(std::min<uint64_t>(stub.Size(), 77));
  AddPackageResource(tree, package::kPayloadType, package::PayloadName(3), ResourceData::Range(stub, stub.Size() - part, part));
  return tree;
}

void CheckSameResources(const ResourceTree& written, const ResourceTree& read) {
  FUZZ_CHECK(written.size() == read.size());
  for (auto w = written.begin(), r = read.begin(); w != written.end(); ++w, ++r) {
    FUZZ_CHECK(!(w->first < r->first) && !(r->first < w->first) && w->second.size() == r->second.size());
    for (auto wn = w->second.begin(), rn = r->second.begin(); wn != w->second.end(); ++wn, ++rn) {
      FUZZ_CHECK(!(wn->first < rn->first) && !(rn->first < wn->first) && wn->second.size() == rn->second.size());
      for (auto wl = wn->second.begin(), rl = rn->second.begin(); wl != wn->second.end(); ++wl, ++rl) {
        FUZZ_CHECK(!(wl->first < rl->first) && !(rl->first < wl->first));
        FUZZ_CHECK(wl->second.size == rl->second.size && wl->second.codePage == rl->second.codePage);
        FUZZ_CHECK(Bytes(wl->second) == Bytes(rl->second));
      }
    }
  }
}

std::string RawBytes(const ByteSource& source, const Section& s) {
  std::string bytes(s.sizeOfRawData, '\0');
  source.ReadAt(s.pointerToRawData, bytes.data(), bytes.size());
  return bytes;
}

// Every section but the old resource section is still there, in order, with
// its bytes, its size and, unless it slid down into the resources' place,
// its address.
void CheckOtherSections(const PeImage& stub, const ByteSource& stubBytes, const PeImage& out,
                        const ByteSource& outBytes, ResourcePlacement placement) {
  const int oldIndex = stub.Directory(pe::kDirResource).rva != 0 ? stub.SectionOf(stub.Directory(pe::kDirResource).rva) : -1;
  const bool dropsOld = placement != ResourcePlacement::Append;
  std::vector<const Section*> kept;
  for (size_t i = 0; i < stub.sections.size(); ++i)
    if (!dropsOld || static_cast<int>(i) != oldIndex) kept.push_back(&stub.sections[i]);
  FUZZ_CHECK(out.sections.size() == kept.size() + 1);
  for (size_t i = 0; i < kept.size(); ++i) {
    const Section& before = *kept[i];
    const Section& after = out.sections[i];
    FUZZ_CHECK(before.sizeOfRawData == after.sizeOfRawData && before.virtualSize == after.virtualSize);
    FUZZ_CHECK(placement == ResourcePlacement::SlideDown || before.virtualAddress == after.virtualAddress);
    if (before.sizeOfRawData != 0) FUZZ_CHECK(RawBytes(stubBytes, before) == RawBytes(outBytes, after));
  }
  // The tables the loader finds through data directories still hold their
  // bytes where the headers now say they are.
  for (uint32_t d = 0; d < stub.directories.size(); ++d) {
    const DataDirectory before = stub.Directory(d), after = out.Directory(d);
    uint64_t from = 0, to = 0;
    if (d == pe::kDirResource || d == pe::kDirSecurity || before.size == 0) continue;
    if (!stub.FileOffsetOf(before.rva, before.size, from)) continue;
    FUZZ_CHECK(after.size == before.size && out.FileOffsetOf(after.rva, after.size, to));
    std::string a(before.size, '\0'), b(after.size, '\0');
    stubBytes.ReadAt(from, a.data(), a.size());
    outBytes.ReadAt(to, b.data(), b.size());
    FUZZ_CHECK(a == b);
  }
  const Section& added = out.sections.back();
  FUZZ_CHECK(out.Directory(pe::kDirResource).rva == added.virtualAddress);
  FUZZ_CHECK(added.pointerToRawData % 0x1000 == 0);  // on a page of the file, for Wine to map it
  FUZZ_CHECK(out.machine == stub.machine && out.pe32Plus == stub.pe32Plus);
}

struct Packed {
  std::string bytes;
  ResourcePlacement placement = ResourcePlacement::Append;
};

// Writes tree into the stub as the packer does; false when it refuses the stub.
bool Pack(const PeImage& image, const ByteSource& stub, const ResourceTree& tree, Packed& packed) {
  try {
    const ImageWriter writer(image, stub, tree);
    {
      OutputFile file(kOutput);
      writer.Write(file);
      file.Commit();
    }
    packed.bytes = fuzz::TakeMemoryFile(kOutput);
    packed.placement = writer.Placement();
    FUZZ_CHECK(packed.bytes.size() == writer.OutputSize());
    FUZZ_CHECK(fuzz::MemoryFileCount() == 0 && fuzz::OpenMemoryFiles() == 0);
    return true;
  } catch (const StubError&) {
    return false;
  } catch (const ImageTooLarge&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const MemorySource stub(data, size, "stub");
  PeImage image;
  ResourceTree tree;
  try {
    image = ReadPeImage(stub);
    tree = ReadResources(image, stub);
  } catch (const StubError&) {
    return 0;  // refused with a reason: what a damaged stub must get
  }
  const ResourceTree written = WithPackage(tree, stub);
  Packed packed;
  if (!Pack(image, stub, written, packed)) return 0;

  // What the installer's loader will see.
  const MemorySource out(packed.bytes.data(), packed.bytes.size(), "packed");
  const PeImage outImage = ReadPeImage(out);
  CheckSameResources(written, ReadResources(outImage, out));
  CheckOtherSections(image, stub, outImage, out, packed.placement);
  const uint32_t checksumAt = outImage.CheckSumOffset();
  FUZZ_CHECK(Get32(reinterpret_cast<const unsigned char*>(packed.bytes.data()) + checksumAt) ==
             packtest::ReferenceChecksum(packed.bytes, checksumAt));

  // A packed installer takes the same package again where the last one was,
  // and comes out the same.
  Packed again;
  FUZZ_CHECK(Pack(outImage, out, WithPackage(ReadResources(outImage, out), stub), again));
  FUZZ_CHECK(again.placement == ResourcePlacement::Replace);
  FUZZ_CHECK(again.bytes == packed.bytes);
  return 0;
}
