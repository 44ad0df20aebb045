/* The status of a file. */
#ifndef _SYS_STAT_H
#define _SYS_STAT_H

#include <time.h>

struct stat {
  unsigned short st_dev; /* the drive, 0 = A */
  unsigned short st_ino;
  unsigned short st_mode;
  short st_nlink;
  unsigned short st_uid;
  unsigned short st_gid;
  unsigned short st_rdev;
  long st_size;
  time_t st_atime;
  time_t st_mtime;
  time_t st_ctime;
};

#define S_IFMT 0xF000
#define S_IFREG 0x8000
#define S_IFDIR 0x4000
#define S_IFCHR 0x2000
#define S_IREAD 0x0100
#define S_IWRITE 0x0080
#define S_IEXEC 0x0040

/* The file type is one value under the mask, not separate flags, so it is compared whole: 0x8100 &
   0xF000 is 0x8000, a regular file, and the permission bit 0x0100 plays no part. */
#define S_ISDIR(mode) (((mode) & S_IFMT) == S_IFDIR)
#define S_ISREG(mode) (((mode) & S_IFMT) == S_IFREG)
#define S_ISCHR(mode) (((mode) & S_IFMT) == S_IFCHR)

int fstat(int handle, struct stat* status);
int stat(const char* path, struct stat* status);

#endif
