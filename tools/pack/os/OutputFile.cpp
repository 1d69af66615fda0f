#include "tools/pack/os/OutputFile.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <random>
#include <vector>

namespace pack {
namespace {

constexpr size_t kBlock = 1u << 20;

// The clock and the address of this stack, which address-space randomisation
// moves from run to run, and not std::random_device: with the C++ runtime
// linked in, as in the Linux packer we ship, that brings in glibc 2.36's
// arc4random, and the packer would not start on Ubuntu 22.04 (glibc 2.35).
// Two packers that draw the same name lose nothing: CreateNew never takes an
// existing file, and the next attempt has another name.
unsigned TemporaryNameSeed() {
  const int local = 0;
  const auto time = static_cast<uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
  const auto address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&local));
  const uint64_t mixed = time ^ (address * 0x9E3779B97F4A7C15u);
  return static_cast<unsigned>(mixed ^ (mixed >> 32));
}

std::string TemporaryName(const std::string& finalPath, unsigned attempt) {
  static std::mt19937 random{TemporaryNameSeed()};
  return finalPath + ".pelkorpack-" + std::to_string(random() % 1000000u) + "-" + std::to_string(attempt) + ".tmp";
}

File CreateTemporary(const std::string& besidePath) {
  File file;
  try {
    for (unsigned attempt = 0; attempt < 100; ++attempt)
      if (File::CreateNew(TemporaryName(besidePath, attempt), file)) return file;
  } catch (const IoError& e) {
    throw IoError(besidePath, e.Detail());  // the user knows the name they gave, not ours
  }
  throw IoError(besidePath, "cannot create a temporary file beside it");
}

}  // namespace

OutputFile::OutputFile(std::string finalPath) : FFinalPath(std::move(finalPath)), FFile(CreateTemporary(FFinalPath)) {}

OutputFile::~OutputFile() {
  if (FCommitted) return;
  const std::string path = FFile.Path();
  FFile = File();  // closes it, so that Windows lets it be deleted
  RemoveQuietly(path);
}

void OutputFile::Write(const void* data, size_t size) {
  if (Interrupted()) throw IoError(FFinalPath, "interrupted; nothing written");
  FFile.Append(data, size);
  FChecksum.Add(data, size);
  FWritten += size;
  if (FProgress) FProgress(FWritten);
}

void OutputFile::WriteZeros(uint64_t count) {
  static const std::vector<char> zeros(kBlock, 0);
  while (count != 0) {
    const size_t n = count < kBlock ? static_cast<size_t>(count) : kBlock;
    Write(zeros.data(), n);
    count -= n;
  }
}

void OutputFile::Copy(const ByteSource& source, uint64_t offset, uint64_t size) {
  std::vector<char> block(size < kBlock ? static_cast<size_t>(size) : kBlock);
  while (size != 0) {
    const size_t n = size < kBlock ? static_cast<size_t>(size) : kBlock;
    source.ReadAt(offset, block.data(), n);
    Write(block.data(), n);
    offset += n;
    size -= n;
  }
}

void OutputFile::Finish() {
  if (FFile.IsOpen()) FFile.Close();
}

void OutputFile::Commit() {
  const std::string path = FFile.Path();
  try {
    Finish();
    RenameReplacing(path, FFinalPath);
  } catch (...) {
    RemoveQuietly(path);
    FCommitted = true;  // nothing left to clean up
    throw;
  }
  FCommitted = true;
}

TemporaryFolder::TemporaryFolder(const std::string& besidePath) {
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const std::string name = TemporaryName(besidePath, attempt);
    std::error_code ec;
    if (std::filesystem::create_directory(std::filesystem::u8path(name), ec)) {
      FPath = name;
      return;
    }
    if (ec) throw IoError(besidePath, "cannot create a temporary folder beside it: " + ec.message());
  }
  throw IoError(besidePath, "cannot create a temporary folder beside it");
}

TemporaryFolder::~TemporaryFolder() {
  std::error_code ec;
  std::filesystem::remove_all(std::filesystem::u8path(FPath), ec);
}

Spool::~Spool() {
  FSource.reset();
  FFile = File();  // closed, so that Windows lets it be deleted
  if (!FPath.empty()) RemoveQuietly(FPath);
}

void Spool::Append(const void* data, size_t size) {
  if (Interrupted()) throw IoError(FBeside, "interrupted; nothing written");
  if (!FFile.IsOpen()) {
    FFile = CreateTemporary(FBeside);
    FPath = FFile.Path();
  }
  FFile.WriteAt(FSize, data, size);
  FSize += size;
}

void Spool::Seal() {
  if (!FFile.IsOpen()) return;
  FFile.Close();
  FSource = std::make_unique<FileSource>(FPath);
}

const ByteSource& Spool::Source() const {
  static const MemorySource kNothing(nullptr, 0, "spool");
  if (FSource) return *FSource;
  return kNothing;
}

}  // namespace pack
