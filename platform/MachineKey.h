// The installer's secret on this machine: a random key that only
// administrators and the system can read, made by the first installer that
// needs it and kept in the machine's part of the registry. A journal sealed
// with it (app/engine/PatchJournal.h) can have been written by an installer
// running elevated and by nobody else, whoever may write the product's folder.
#pragma once
#include <string>

// The key (32 bytes); false when it can be neither read nor made, as for a
// program that is not elevated: such a program must not patch.
bool ReadMachineKey(std::string& key);
