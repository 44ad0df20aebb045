/* Setting the modification time of a file. */
#ifndef _SYS_UTIME_H
#define _SYS_UTIME_H

#include <time.h>

struct utimbuf {
  time_t actime; /* not used */
  time_t modtime;
};

/* Without times the file gets the time now. */
int utime(const char* path, const struct utimbuf* times);

#endif
