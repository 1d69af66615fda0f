/*
 * Builds the simulated machine the installer tests start on. The package's script, background and
 * payloads become resources under the package format's names and types. Reset clears every
 * simulator store and sets the application title that the message boxes use as their caption.
 * Start creates FormMain through Application, as the entry does.
 */
#include "tests/unit/support/InstallerWorld.h"

#include <cstdint>

#include "package/PackageFormat.h"
#include "platform/sim/SimForms.h"
#include "platform/sim/SimFileSystem.h"
#include "platform/sim/SimFolderBrowser.h"
#include "platform/sim/SimResources.h"

namespace testworld {
namespace {
// Writes v little-endian over the given number of bytes. Any byte past the fourth is written as 0,
// so a long span also clears it.
void Put(std::string& s, size_t at, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s[at + static_cast<size_t>(i)] = static_cast<char>(i < 4 ? v >> (8 * i) : 0);
}
}  // namespace

std::string Bitmap(int width, int height) {
  // Each row is padded to a multiple of 4. Width 8 gives 24 bytes, and width 601 gives 1803,
  // rounded up to 1804.
  const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
  const size_t bits = stride * static_cast<size_t>(height);
  // 54 is the 14-byte file header plus the 40-byte info header. Every pixel byte is 0x40.
  std::string b(54 + bits, '\x40');
  b[0] = 'B', b[1] = 'M';
  Put(b, 2, static_cast<uint32_t>(b.size()), 4);
  Put(b, 6, 0, 4);
  Put(b, 10, 54, 4);
  Put(b, 14, 40, 4);
  Put(b, 18, static_cast<uint32_t>(width), 4);
  Put(b, 22, static_cast<uint32_t>(height), 4);
  Put(b, 26, 1, 2);
  Put(b, 28, 24, 2);
  Put(b, 30, 0, 4);
  Put(b, 34, static_cast<uint32_t>(bits), 4);
  Put(b, 38, 0, 16);
  Put(b, 46, 0, 8);
  return b;
}

void Reset() {
  sim::ClearResources();
  sim::ClearBoxes();
  sim::ClearFiles();
  sim::ClearBrowser();
  sim::SetBeforeRename(nullptr);
  Application->SetTitle("pelkorPatch");
}

void SetScript(const std::string& script) { sim::SetResource(package::kScriptName, package::kScriptType, script); }
void SetBackground(const std::string& bytes) {
  sim::SetResource(package::kBackgroundName, package::kBackgroundType, bytes);
}
void SetPayload(int index, const std::string& bytes) {
  sim::SetResource(package::PayloadName(index), package::kPayloadType, bytes);
}

TFormMain& Start() {
  Application->CreateForm(FormMain);
  return *FormMain;
}

// Puts a caption and a blank line before the body, so tests that use it get "Caption" unless they
// check otherwise.
std::string Script(const std::string& body) { return "*Caption\r\n\tCaption\r\n\r\n" + body; }

}  // namespace testworld
