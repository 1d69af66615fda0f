// The file operations the patch needs, each one system call deep. Failures
// raise EFCreateError / EWriteError (their messages are never shown: the patch
// reports failure in its own words).
#pragma once
#include <cstddef>
#include <string>

enum class TargetState { Missing, File, ReadOnlyFile, Folder, Locked, Invalid };

// What is at the path now. Locked: held open by another program so that it
// could not be replaced; Invalid: a name the system refuses, or a folder on
// the way that does not exist.
TargetState QueryTarget(const std::string& path);

// Creates a new file with a fresh name in folder ("" = the current folder),
// writes the bytes, flushes them to disk and closes it. Returns its path. On
// failure nothing is left behind.
std::string WriteTempFile(const std::string& folder, const unsigned char* data, size_t size);

// Renames without replacing anything; false when it could not.
bool RenameFile(const std::string& from, const std::string& to);
// Removes a file; false when it could not.
bool DeleteFileAt(const std::string& path);
