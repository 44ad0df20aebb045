/* What the files of the standard library share and do not export. */
#ifndef CRT_INTERNAL_H
#define CRT_INTERNAL_H
#include <stddef.h>
#include <stdint.h>

#include "crt_records.h"

/* Exported data keeps the default visibility; everything else is hidden, and the
   exported functions are reached through their entry stubs. */
#define CRT_EXPORTED_DATA __attribute__((visibility("default")))

#endif
