// The generic installers built into the packer, so that pelkorpack is one
// file that needs nothing beside it. Which ones it carries is decided when it
// is built (PELKOR_STUB_I686, PELKOR_STUB_X86_64).
#pragma once
#include <cstddef>
#include <string>

namespace pack {

enum class StubArch { I686, X86_64 };

const char* ArchName(StubArch arch);
// False when this packer was built without that installer.
bool BuiltInStub(StubArch arch, const unsigned char*& data, size_t& size);

}  // namespace pack
