/* Handle-level I/O of the migration library: the open flags, sharing modes
   and permission bits, and the workers that the handle functions share. */
#ifndef MIGRATION_HANDLE_IO_H
#define MIGRATION_HANDLE_IO_H
#include <stdint.h>

#include "migration.h"

/* Open flags. Exactly one access value; text unless binary is given. */
enum {
  OPEN_WRITE_ONLY = 0x0001,
  OPEN_READ_WRITE = 0x0002,
  OPEN_READ_ONLY = 0x0004,
  OPEN_APPEND = 0x0008,
  OPEN_NO_INHERIT = 0x0080,
  OPEN_CREATE = 0x0100,
  OPEN_TRUNCATE = 0x0200,
  OPEN_EXCLUSIVE = 0x0400,
  OPEN_TEXT = 0x4000,
  OPEN_BINARY = 0x8000,
  OPEN_ACCESS = OPEN_WRITE_ONLY | OPEN_READ_WRITE | OPEN_READ_ONLY,
};
/* Sharing modes; open and creat deny others writing. */
enum { SHARE_DENY_READ_WRITE = 0x10, SHARE_DENY_WRITE = 0x20, SHARE_DENY_READ = 0x30, SHARE_DENY_NONE = 0x40 };
/* Permission bits of a file created (and of the umask). */
enum { PERMIT_WRITE = 0x0080, PERMIT_READ = 0x0100 };

/* Opens the name with the open flags, sharing mode and permission: the
   handle, or -1 with errno. */
int _SysOpen(const char* name, int flags, int sharing, int permission);
/* One system read or write: the bytes moved, or -1 with errno. */
int _RawRead(int handle, void* buffer, uint32_t count);
int _RawWrite(int handle, const void* buffer, uint32_t count);

int open(const char* name, int flags, ...);
int sopen(const char* name, int flags, int sharing, ...);
int creat(const char* name, int permission);
int close(int handle);
int read(int handle, void* buffer, uint32_t count);
int write(int handle, const void* buffer, uint32_t count);
long lseek(int handle, long offset, int origin);
long tell(int handle);
int eof(int handle);

#endif
