// Decoding the payloads the packer stored compressed (Method::Zstd, ZstdX86 and
// Method::ZstdDelta of package/PackageFormat.h). Sizes come from the payload
// record, never from the stored bytes: a frame that claims another size, asks
// for a larger window than its method allows, or yields more or fewer bytes
// than recorded is damaged.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "package/PackageFormat.h"
#include "platform/Exceptions.h"

namespace package {

// Stored bytes that do not decode into the file the record describes. The
// message is plain ASCII (valid code page 932) and says what was wrong.
class EPayloadDamaged : public Exception {
public:
  explicit EPayloadDamaged(const std::string& why) : Exception("damaged payload: " + why, errorCrc), FWhy(why) {}
  // What was wrong, without the words around it.
  const std::string& Why() const { return FWhy; }

private:
  std::string FWhy;
};

// The final bytes of a whole-file frame, in pieces, decoded through a buffer
// of its own: the decoder's window (at most 8 MiB, kMaxFrameWindowLog) and a
// piece buffer of 256 KiB, whatever the payload's size. The stored bytes must
// stay readable while the stream is in use.
class TPayloadStream {
public:
  // Throws EPayloadDamaged when the frame's header already disagrees.
  // machineCode: the frame holds the file as the branch converter encoded it
  // (Method::ZstdX86), and the pieces come converted back.
  TPayloadStream(const void* stored, size_t storedSize, uint64_t finalSize, bool machineCode = false);
  ~TPayloadStream();
  TPayloadStream(const TPayloadStream&) = delete;
  TPayloadStream& operator=(const TPayloadStream&) = delete;

  // The next piece: true with data and size set (valid until the next call),
  // or false once the frame ended after exactly finalSize bytes. Throws
  // EPayloadDamaged on a damaged, truncated or overlong frame, or on bytes
  // after it.
  bool Next(const unsigned char*& data, size_t& size);
  // Final bytes handed out so far.
  uint64_t Produced() const;
  // The memory it holds now: the decoder's and the piece buffer.
  size_t MemoryUse() const;

private:
  bool NextDecoded(const unsigned char*& data, size_t& size);
  bool NextConverted(const unsigned char*& data, size_t& size);
  struct State;
  std::unique_ptr<State> F;
};

// Called between slices of a delta's input with the final bytes written so far.
using DeltaProgress = std::function<void(uint64_t written)>;

// Decodes a delta made against reference (the old file, whole) into out,
// which holds exactly finalSize bytes: the decoder writes the new file there
// and keeps no window of its own. Input goes in slices of 1 MiB, with progress
// (when given) called after each. Throws EPayloadDamaged on damaged or
// truncated input, a frame of another size, or bytes after the frame; a
// reference other than the one the delta was made against makes a wrong
// file or a damaged frame, so the caller checks the old file's digest first
// and the new file's after.
void DecodeDelta(const void* stored, size_t storedSize, const void* reference, size_t referenceSize,
                 unsigned char* out, uint64_t finalSize, const DeltaProgress& progress = {});
// The same for either kind of delta (package::IsDelta): a zstd frame with
// the old file as its prefix, or a diff (package/payload/DiffDecoder.h).
void DecodeDelta(Method method, const void* stored, size_t storedSize, const void* reference,
                 size_t referenceSize, unsigned char* out, uint64_t finalSize, const DeltaProgress& progress = {});

// What can be checked of a delta without its old file: one whole frame of
// exactly storedSize bytes, naming finalSize as its size, within the delta
// window. Throws EPayloadDamaged when it is not. Cheap (it reads the block
// headers only): the installer may check a delta before it maps any file.
void CheckDelta(const void* stored, size_t storedSize, uint64_t finalSize);
void CheckDelta(Method method, const void* stored, size_t storedSize, uint64_t finalSize);

}  // namespace package
