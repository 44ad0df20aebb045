// One W-code output stream: a block of named shared memory that the compiler driver
// created, continued in a spill file in the temporary directory when it is full, or a
// file in the temporary directory (/Fd).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "vtx.h"

struct WcodeOutputStream {
  uint8_t* block;        // the mapped block, read through SharedStreamHeader; null for a file
  std::FILE* file;       // the file stream, or the spill file once spilling began; else null
  VtxRc accessResult;    // of the request for the shared memory
  const char* name;      // the DriverFileNames slot
  uint32_t capacity;     // the block's usable size, header included, as handed over
  uint32_t dataEnd;      // the end-of-data offset, mirrored into the header
  bool failed;           // a failure was reported: the fatal path's closing records are dropped
};

// Paths of files in the temporary directory are at most 260 characters.
inline constexpr size_t spillPathLimit = 261;

// Opens a stream; size is not used. Failures end the run (msg::KJT0630, msg::KJT0632,
// msg::KJT0634).
WcodeOutputStream* openOutputStream(const char* name, bool sharedMemory, uint32_t size);
// Appends the bytes and returns how many were taken. Failures end the run
// (msg::KJT0632 spill file, msg::KJT0634 spill path, msg::KJT0635 write).
uint32_t writeOutputStream(const void* data, uint32_t length, WcodeOutputStream* stream);
// Closes the file, gives up the block (which stays with the driver) and frees the
// record. A failing close ends the run (msg::KJT0633).
void closeOutputStream(WcodeOutputStream* stream);
// The Veltix path of name in the temporary directory (TMP). A malformed TMP or a path
// that does not fit size ends the run (msg::KJT0634).
void outputSpillPath(char* buffer, size_t size, const char* name);
