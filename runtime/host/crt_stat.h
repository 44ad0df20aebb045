// The status of an open file, as the migration library reports it.
#pragma once
#include <cstdint>

namespace crt {

// The host's <sys/stat.h> makes macros of the usual st_ names, so these fields
// have names of their own.
struct FileStatus {
  uint32_t size;          // bytes; the largest value for a file of 4 GB or more
  int64_t lastWriteTime;  // seconds since 1970-01-01 00:00 UTC, as the system's record keeps it
};

// Fills status for an open handle and returns 0 (size and time 0 for a character
// device); for a handle that is not valid, a pipe, or one whose information the
// system cannot give, returns -1 with errno_ 43. The
// last-write time is the local time (under TZ, as localtime shows it) in steps of
// two seconds, and no earlier than 1 January 1980 00:00; -1 for a local year
// beyond 2037.
int fstat(int handle, FileStatus* status);

}  // namespace crt
