// Writes a copy of an executable with a new resource section, the last
// section of the image, so that a later package can replace it in place:
//
//   replace     the resource section is already the last one (a stub the
//               packer wrote before): it is rebuilt where it is, or on the
//               next page of the file if it did not start on one;
//   slide down  it is followed only by sections nothing refers to by address
//               but one data directory (the base relocations, discardable
//               debug data): those move down into its place and the new
//               resource section follows them;
//   append      otherwise a new section is added after the last one; the old
//               resources stay behind, unused, under the name ".oldrsrc".
//
// The new section's data starts on a 4 KiB page of the file, so that the
// loader maps the package instead of copying it. Everything else keeps its
// bytes and addresses. Data after the last section (a COFF symbol table,
// appended data) moves behind the new section; an Authenticode signature is
// dropped, since the new content would break it.
// The headers follow: section table, resource directory entry, SizeOfImage,
// SizeOfInitializedData and the checksum, which is computed as the bytes go out.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/pack/os/OutputFile.h"
#include "tools/pack/pe/PeImage.h"
#include "tools/pack/pe/ResourceTree.h"
#include "tools/pack/pe/ResourceWriter.h"

namespace pack {

// The package makes the image larger than the format can describe.
class ImageTooLarge : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

enum class ResourcePlacement { Replace, SlideDown, Append };

class ImageWriter {
public:
  // Throws StubError when the stub's layout leaves no way to add the
  // section, ImageTooLarge when the result could not be addressed.
  ImageWriter(const PeImage& image, const ByteSource& stub, const ResourceTree& resources);

  ResourcePlacement Placement() const { return FPlacement; }
  uint64_t OutputSize() const { return FOverlayAt + (FOverlayEnd - FOverlayStart); }
  uint64_t ImageSize() const { return FSizeOfImage; }
  bool DropsSignature() const { return FDropsSignature; }

  // Writes the whole file, checksum included.
  void Write(OutputFile& out) const;

private:
  void Plan();
  bool OldSectionHoldsOtherTables() const;
  bool CanReplace() const;
  bool CanSlideDown() const;
  void PlanReplace();
  void PlanSlideDown();
  void PlanAppend();
  void PlanOverlay();
  std::string PatchedHeaders() const;
  static void WriteSectionHeader(unsigned char* at, const Section& s);

  const PeImage& FImage;
  const ByteSource& FStub;
  ResourceSectionLayout FLayout;

  ResourcePlacement FPlacement = ResourcePlacement::Append;
  int FOldIndex = -1;                // the old resource section, if any
  std::vector<Section> FSections;    // the new section table
  Section FNew;                      // the new resource section
  uint32_t FRemovedRawSize = 0;      // initialised data that leaves the image
  uint32_t FRelocShift = 0;          // how far the base relocations move down
  struct Range {
    uint64_t from, to;
  };
  std::vector<Range> FCopies;        // stub bytes written before the section
  uint64_t FOverlayStart = 0, FOverlayEnd = 0, FOverlayAt = 0;
  uint64_t FSizeOfImage = 0;
  bool FDropsSignature = false;
};

}  // namespace pack
