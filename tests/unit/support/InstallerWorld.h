// A simulated machine with the installer's package in its resources, and
// the installer started on it the way the entry starts it.
#pragma once
#include <string>

#include "app/Uformmain.h"

namespace testworld {

// A valid uncompressed 24-bit picture of the given size.
std::string Bitmap(int width = 600, int height = 300);

// Resets the simulated machine: no resources, files, boxes or browser answers.
void Reset();
void SetScript(const std::string& script);
void SetBackground(const std::string& bytes);
void SetPayload(int index, const std::string& bytes);

// Constructs the window and runs its creation handler, like the entry does.
TFormMain& Start();

// The script of a complete package: the given lines after a caption.
std::string Script(const std::string& body);

}  // namespace testworld
