// The simulated machine's shell: special folders, environment variables for
// expansion, and the link object, whose COM calls SimCom.h counts. Shortcut
// files live in the simulated file system (SimFileSystem.h); tests write them
// with AddShortcut.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sim/SimCom.h"

namespace sim {

// No special folders, no variables, expansion and COM counts back to 0.
void ClearShell();

void SetShellFolder(int csidl, const std::string& path);
void RemoveShellFolder(int csidl);

// Variable names match ignoring ASCII case.
void SetEnvironmentVariable(const std::string& name, const std::string& value);
void SetExpansionFails(bool fails);
// The buffer size of every expansion asked for since ClearShell.
const std::vector<uint32_t>& ExpansionBufferSizes();

// A shortcut file whose stored target is target (empty: no file-system target).
void AddShortcut(const std::string& path, const std::string& target);
// A shortcut file whose stored target has characters that code page 932
// cannot express. It loads, but its target cannot be read: the Win32
// backend refuses such a path rather than hand on a mangled one.
void AddShortcutBeyondCp932(const std::string& path);
// Whether the link object can be created at all.
void SetLinkObjectAvailable(bool available);

}  // namespace sim
