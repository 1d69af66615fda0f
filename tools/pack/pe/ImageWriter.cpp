/*
 * Writes a copy of a PE stub in which a new section named .rsrc holds the given resources, with
 * the stub's overlay moved to follow it. The constructor finds the old resource section, and Plan
 * picks one placement: replace it when it is the last section, slide the sections after it down
 * over its space, or append a new section. That choice fills FSections with the new header table
 * and FCopies with the stub ranges to copy; the resources are then laid out at the new section's
 * address, and PlanOverlay runs last because it needs the new section's raw size. Write emits the
 * patched headers, the copied ranges, the resource data and the overlay, then patches the checksum
 * over everything written.
 */
#include "tools/pack/pe/ImageWriter.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace pack {
namespace {

constexpr uint32_t kResourceCharacteristics = pe::kScnInitializedData | pe::kScnMemRead;
constexpr char kOldResourceName[8] = {'.', 'o', 'l', 'd', 'r', 's', 'r', 'c'};
constexpr char kResourceName[8] = {'.', 'r', 's', 'r', 'c', 0, 0, 0};
// The largest value the 32-bit header fields can hold.
constexpr uint64_t kMaxImage = 0xFFFFFFFFull;

// Wine maps a section straight from the file only when its data starts on a
// page boundary there; from anywhere else it reads the whole section into
// private memory, so an installer carrying 512 MiB would hold 512 MiB more and
// spend seconds reading before its window shows. A page is a multiple of any
// smaller file alignment, so the headers stay valid for Windows too.
constexpr uint32_t kPageSize = 0x1000;

unsigned char* At(std::string& s, uint32_t offset) { return reinterpret_cast<unsigned char*>(s.data()) + offset; }

// Where the new section starts, which the 32-bit header fields must express.
uint32_t Start(uint64_t end, uint32_t alignment) {
  const uint64_t start = AlignUp(end, alignment);
  if (start > kMaxImage) throw StubError("the image is too large to take another section");
  return static_cast<uint32_t>(start);
}

// Example: file alignment 0x200 is raised to 0x1000, so data ending at 0x5A00 gives a start of
// 0x6000.
uint32_t RawStart(uint64_t end, const PeImage& image) { return Start(end, std::max(image.fileAlignment, kPageSize)); }

bool NamedRsrc(const Section& s) { return std::memcmp(s.header.data(), kResourceName, 8) == 0; }

}  // namespace

ImageWriter::ImageWriter(const PeImage& image, const ByteSource& stub, const ResourceTree& resources)
    : FImage(image), FStub(stub) {
  const DataDirectory dir = image.Directory(pe::kDirResource);
  const int index = dir.rva != 0 ? image.SectionOf(dir.rva) : -1;
  // Only a resource directory that begins exactly at a section's start marks that section as the
  // old one; otherwise FOldIndex keeps its initial value.
  if (index >= 0 && image.sections[static_cast<size_t>(index)].virtualAddress == dir.rva) FOldIndex = index;
  Plan();
  // The layout is given FNew.virtualAddress, so Plan must have set it before this call.
  FLayout = LayOutResources(resources, FNew.virtualAddress);
  const uint64_t rawSize = AlignUp(FLayout.size, image.fileAlignment);
  // Example: address 0x8000, layout 0x1234, section alignment 0x1000 gives 0x9234 rounded up to
  // 0xA000.
  FSizeOfImage = AlignUp(uint64_t{FNew.virtualAddress} + FLayout.size, image.sectionAlignment);
  if (FSizeOfImage > kMaxImage || FLayout.size > kMaxImage || FNew.pointerToRawData + rawSize > kMaxImage)
    throw ImageTooLarge("the installer would exceed the 4 GiB that a Windows program can address");
  FNew.virtualSize = static_cast<uint32_t>(FLayout.size);
  FNew.sizeOfRawData = static_cast<uint32_t>(rawSize);
  // The new section always becomes the last entry of the table the plan built.
  FSections.push_back(FNew);
  PlanOverlay();
}

// The old resource section may go only when the resources are all it holds
// for the loader: a table of another directory inside it (imports, say)
// would be lost with it.
bool ImageWriter::OldSectionHoldsOtherTables() const {
  const Section& old = FImage.sections[static_cast<size_t>(FOldIndex)];
  for (uint32_t d = 0; d < FImage.directories.size(); ++d) {
    const DataDirectory dir = FImage.Directory(d);
    // The resource directory itself is allowed, and the security entry is skipped because its
    // value is a file offset, not an address.
    if (d != pe::kDirResource && d != pe::kDirSecurity && dir.size != 0 && old.Holds(dir.rva)) return true;
  }
  return false;
}

bool ImageWriter::CanReplace() const {
  if (FOldIndex != static_cast<int>(FImage.sections.size()) - 1 || OldSectionHoldsOtherTables()) return false;
  const Section& old = FImage.sections.back();
  if (old.sizeOfRawData == 0) return false;
  for (size_t i = 0; i + 1 < FImage.sections.size(); ++i)
    if (FImage.sections[i].sizeOfRawData != 0 && FImage.sections[i].RawEnd() > old.pointerToRawData) return false;
  return true;
}

// The sections after the old resource section may move when nothing holds
// their addresses: the loader finds the base relocations through their data
// directory alone, and discardable sections are debug data. A COFF symbol
// table would number sections, so it rules moving out.
bool ImageWriter::CanSlideDown() const {
  if (FOldIndex < 0 || FOldIndex + 1 >= static_cast<int>(FImage.sections.size()) || OldSectionHoldsOtherTables())
    return false;
  if (FImage.pointerToSymbolTable != 0 || FImage.numberOfSymbols != 0) return false;
  const size_t first = static_cast<size_t>(FOldIndex) + 1;
  const Section& old = FImage.sections[static_cast<size_t>(FOldIndex)];
  if (old.sizeOfRawData == 0) return false;
  for (size_t i = 0; i < FImage.sections.size(); ++i) {
    const Section& s = FImage.sections[i];
    if (s.sizeOfRawData == 0 || i == static_cast<size_t>(FOldIndex)) continue;
    const bool after = i >= first;
    // Earlier sections must end before the old raw data and later ones must start after it, so the
    // file is laid out as before, old, after, and the old part can be cut out.
    if (after ? s.pointerToRawData < old.RawEnd() : s.RawEnd() > old.pointerToRawData) return false;
  }
  for (uint32_t d = 0; d < FImage.directories.size(); ++d) {
    const DataDirectory dir = FImage.Directory(d);
    if (d == pe::kDirSecurity || dir.rva == 0) continue;
    const int in = FImage.SectionOf(dir.rva);
    if (in < static_cast<int>(first)) continue;
    const Section& s = FImage.sections[static_cast<size_t>(in)];
    // A moved section may hold only the base relocation table, and that table must end inside its
    // section.
    if (d != pe::kDirBaseReloc || uint64_t{dir.rva} + dir.size > s.VirtualEnd()) return false;
  }
  const DataDirectory reloc = FImage.Directory(pe::kDirBaseReloc);
  for (size_t i = first; i < FImage.sections.size(); ++i) {
    const Section& s = FImage.sections[i];
    const bool holdsRelocations = reloc.rva != 0 && s.Holds(reloc.rva);
    // Every moved section must hold the relocations or be discardable; anything else might have
    // its addresses held elsewhere.
    if (!holdsRelocations && !(s.characteristics & pe::kScnMemDiscardable)) return false;
  }
  return true;
}

void ImageWriter::Plan() {
  FNew.characteristics = kResourceCharacteristics;
  std::memcpy(FNew.header.data(), kResourceName, 8);
  if (CanReplace()) {
    PlanReplace();
  } else if (CanSlideDown()) {
    PlanSlideDown();
  } else {
    PlanAppend();
  }
}

void ImageWriter::PlanReplace() {
  FPlacement = ResourcePlacement::Replace;
  const Section& old = FImage.sections.back();
  FSections.assign(FImage.sections.begin(), FImage.sections.end() - 1);
  FNew.virtualAddress = old.virtualAddress;
  FNew.pointerToRawData = RawStart(old.pointerToRawData, FImage);
  FRemovedRawSize = old.sizeOfRawData;
  FCopies.push_back({FImage.sizeOfHeaders, old.pointerToRawData});
}

void ImageWriter::PlanSlideDown() {
  FPlacement = ResourcePlacement::SlideDown;
  const size_t oldIndex = static_cast<size_t>(FOldIndex);
  const Section& old = FImage.sections[oldIndex];
  FSections.assign(FImage.sections.begin(), FImage.sections.begin() + FOldIndex);
  // Example: old at 0x5000 and the next section at 0x7000 give a shift of 0x2000, so a section at
  // 0x9000 moves to 0x7000.
  FRelocShift = FImage.sections[oldIndex + 1].virtualAddress - old.virtualAddress;
  const uint64_t rawEnd = FImage.RawDataEnd();
  uint64_t rawStart = rawEnd;
  for (size_t i = oldIndex + 1; i < FImage.sections.size(); ++i)
    if (FImage.sections[i].sizeOfRawData != 0) rawStart = std::min<uint64_t>(rawStart, FImage.sections[i].pointerToRawData);
  // The later sections' raw data moves back to where the old section's raw data began.
  const uint32_t rawShift = static_cast<uint32_t>(rawStart - old.pointerToRawData);
  uint64_t virtualEnd = old.virtualAddress;
  for (size_t i = oldIndex + 1; i < FImage.sections.size(); ++i) {
    Section s = FImage.sections[i];
    s.virtualAddress -= FRelocShift;
    if (s.sizeOfRawData != 0) s.pointerToRawData -= rawShift;
    virtualEnd = s.VirtualEnd();
    FSections.push_back(s);
  }
  FNew.virtualAddress = Start(virtualEnd, FImage.sectionAlignment);
  // The new data follows the moved bytes: old raw start plus the length of the range moved down.
  FNew.pointerToRawData = RawStart(old.pointerToRawData + (rawEnd - rawStart), FImage);
  FRemovedRawSize = old.sizeOfRawData;
  // The first copy runs from the headers' end to the old section; the second takes the later
  // sections' raw data.
  FCopies.push_back({FImage.sizeOfHeaders, old.pointerToRawData});
  FCopies.push_back({rawStart, rawEnd});
}

void ImageWriter::PlanAppend() {
  FPlacement = ResourcePlacement::Append;
  const uint64_t tableEnd = FImage.SectionHeaderOffset(FImage.sections.size() + 1);
  uint64_t firstRaw = FImage.sizeOfHeaders;
  for (const Section& s : FImage.sections)
    if (s.sizeOfRawData != 0) firstRaw = std::min<uint64_t>(firstRaw, s.pointerToRawData);
  // The header table needs room for one more entry before any section's raw data.
  if (tableEnd > firstRaw) throw StubError("its headers leave no room for another section");
  FSections = FImage.sections;
  if (FOldIndex >= 0 && NamedRsrc(FSections[static_cast<size_t>(FOldIndex)]))
    std::memcpy(FSections[static_cast<size_t>(FOldIndex)].header.data(), kOldResourceName, 8);
  uint64_t virtualEnd = 0;
  for (const Section& s : FImage.sections) virtualEnd = std::max(virtualEnd, s.VirtualEnd());
  const uint64_t rawEnd = FImage.RawDataEnd();
  FNew.virtualAddress = Start(virtualEnd, FImage.sectionAlignment);
  FNew.pointerToRawData = RawStart(rawEnd, FImage);
  // The stub's raw data is copied unchanged, from the headers' end to the end of the last
  // section's data.
  FCopies.push_back({FImage.sizeOfHeaders, rawEnd});
}

void ImageWriter::PlanOverlay() {
  FOverlayStart = FImage.RawDataEnd();
  FOverlayEnd = FImage.fileSize;
  const DataDirectory signature = FImage.Directory(pe::kDirSecurity);
  // The security entry's address is a file offset; a nonzero one means the signature is dropped
  // and its directory cleared.
  FDropsSignature = signature.rva != 0 && signature.size != 0;
  // The entry is a file offset that nothing checks: one past the end of the
  // file names no bytes to leave out.
  if (FDropsSignature && signature.rva >= FOverlayStart && signature.rva <= FOverlayEnd &&
      uint64_t{signature.rva} + signature.size >= FOverlayEnd)
    FOverlayEnd = signature.rva;
  // The overlay moves to just after the new section's raw data.
  FOverlayAt = uint64_t{FNew.pointerToRawData} + FNew.sizeOfRawData;
}

// The name and the remaining fields come from the stored header; the offsets are the PE section
// header's size, address, raw size, raw pointer and characteristics fields.
void ImageWriter::WriteSectionHeader(unsigned char* at, const Section& s) {
  std::memcpy(at, s.header.data(), pe::kSectionHeaderSize);
  Put32(at + 8, s.virtualSize);
  Put32(at + 12, s.virtualAddress);
  Put32(at + 16, s.sizeOfRawData);
  Put32(at + 20, s.pointerToRawData);
  Put32(at + 36, s.characteristics);
}

std::string ImageWriter::PatchedHeaders() const {
  std::string h = FImage.headers;
  Put16(At(h, FImage.NumberOfSectionsOffset()), static_cast<uint16_t>(FSections.size()));
  for (size_t i = 0; i < FSections.size(); ++i) WriteSectionHeader(At(h, FImage.SectionHeaderOffset(i)), FSections[i]);
  // Removed raw data is subtracted, clamped at zero, and the new size added: 0x30000 - 0x8000 +
  // 0xA000 = 0x32000.
  const uint64_t initialised = uint64_t{FImage.sizeOfInitializedData} - std::min(FImage.sizeOfInitializedData, FRemovedRawSize) + FNew.sizeOfRawData;
  Put32(At(h, FImage.SizeOfInitializedDataOffset()), static_cast<uint32_t>(std::min(initialised, kMaxImage)));
  Put32(At(h, FImage.SizeOfImageOffset()), static_cast<uint32_t>(FSizeOfImage));
  // Zeroed here; Write computes the checksum over the finished file and patches it in at the end.
  Put32(At(h, FImage.CheckSumOffset()), 0);
  Put32(At(h, FImage.DirectoryOffset(pe::kDirResource)), FNew.virtualAddress);
  Put32(At(h, FImage.DirectoryOffset(pe::kDirResource)) + 4, FNew.virtualSize);
  if (FDropsSignature) {
    Put32(At(h, FImage.DirectoryOffset(pe::kDirSecurity)), 0);
    Put32(At(h, FImage.DirectoryOffset(pe::kDirSecurity)) + 4, 0);
  }
  const DataDirectory reloc = FImage.Directory(pe::kDirBaseReloc);
  // The relocation address shifts only when its section lies after the old one, which means it was
  // moved.
  if (FRelocShift != 0 && reloc.rva != 0 && FImage.SectionOf(reloc.rva) > FOldIndex)
    Put32(At(h, FImage.DirectoryOffset(pe::kDirBaseReloc)), reloc.rva - FRelocShift);
  const uint32_t symbols = FImage.pointerToSymbolTable;
  // A symbol table inside the overlay moves with it: its new offset is the old one minus
  // FOverlayStart plus FOverlayAt.
  if (symbols != 0 && symbols >= FOverlayStart && symbols < FOverlayEnd)
    Put32(At(h, FImage.PointerToSymbolTableOffset()), static_cast<uint32_t>(symbols - FOverlayStart + FOverlayAt));
  return h;
}

void ImageWriter::Write(OutputFile& out) const {
  const std::string headers = PatchedHeaders();
  out.Write(headers.data(), headers.size());
  for (const Range& r : FCopies) out.Copy(FStub, r.from, r.to - r.from);
  // Pads from the end of the copied ranges up to the new section's aligned raw start.
  out.WriteZeros(FNew.pointerToRawData - out.Written());
  const uint64_t base = out.Written();
  out.Write(FLayout.directory.data(), FLayout.directory.size());
  for (const ResourceSectionLayout::Placement& p : FLayout.data) {
    // Placement offsets are relative to the section start; zeros fill the gaps the layout left.
    out.WriteZeros(base + p.offset - out.Written());
    if (p.data->owned) {
      out.Write(p.data->owned->data(), p.data->owned->size());
    } else if (p.data->make) {
      const std::string bytes = p.data->make();
      // A resource made now must match its laid-out size, or every offset after it would be wrong.
      if (bytes.size() != p.data->size) throw std::logic_error("a resource made at writing time is not the size laid out");
      out.Write(bytes.data(), bytes.size());
    } else {
      out.Copy(*p.data->source, p.data->offset, p.data->size);
    }
  }
  out.WriteZeros(FOverlayAt - out.Written());
  // The overlay is copied up to FOverlayEnd, which leaves out a trailing signature.
  out.Copy(FStub, FOverlayStart, FOverlayEnd - FOverlayStart);
  unsigned char checksum[4];
  // The checksum covers every byte written, including the zeroed checksum field.
  Put32(checksum, out.Checksum().Finish(out.Written()));
  out.Patch(FImage.CheckSumOffset(), checksum, sizeof checksum);
}

}  // namespace pack
