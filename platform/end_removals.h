// The files that go with the process, and the file creation they share with files.cpp.
// Internal to the platform layer.
#pragma once
#include <sys/types.h>

#include <string>

#include "vtx.h"

// Removes the files still armed; safe inside a signal handler.
void removeFilesAtEnd();
// The file is no longer removed at the end.
void disarmEndRemoval(const std::string& hostPath);
// Opens or creates a host path with the flags and mode, retrying after interruptions.
VtxRc createHostFile(const std::string& hostPath, int flags, mode_t mode, VtxHandle* handle);
