// The Veltix return code of a host error number, by a table of each service's own.
#pragma once
#include <cstddef>

#include "vtx.h"

struct ErrnoCode {
  int error;
  VtxRc rc;
};

template <size_t N>
VtxRc rcForErrno(const ErrnoCode (&table)[N], int error, VtxRc otherwise) {
  for (const ErrnoCode& entry : table)
    if (entry.error == error) return entry.rc;
  return otherwise;
}
