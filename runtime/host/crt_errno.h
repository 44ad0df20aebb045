// The library's error indicator. The host's errno is a macro, hence the trailing
// underscore.
#pragma once

namespace crt {

extern int errno_;

// Values the library stores in errno_.
enum : int {
  ERR_NOTHING_CONVERTED = 1,
  ERR_OUT_OF_RANGE = 2,
  ERR_BAD_HANDLE = 43,
};

}  // namespace crt
