// The status of an open file, as the migration library reports it.
#pragma once
#include <cstdint>

namespace crt {

// The host's <sys/stat.h> makes macros of the usual st_ names, so these fields
// have names of their own.
struct FileStatus {
  uint32_t size;          // bytes; the largest value for a file of 4 GB or more
  int64_t lastWriteTime;  // seconds since 1970-01-01 00:00 UTC
};

// Fills status for an open handle and returns 0; for a handle that is not valid,
// or whose information the system cannot give, returns -1 with errno_ 43.
int fstat(int handle, FileStatus* status);

}  // namespace crt
