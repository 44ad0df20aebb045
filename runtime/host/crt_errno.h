// The library's error indicator. The host's errno is a macro, hence the trailing
// underscore.
#pragma once

namespace crt {

extern int errno_;

// Values the library stores in errno_.
enum : int {
  ERR_DOMAIN = 1,  // also a base other than 0 and 2 to 36
  ERR_OUT_OF_RANGE = 2,
  ERR_BAD_HANDLE = 43,
};

}  // namespace crt
