#include "crt_errno.h"

namespace crt {

int errno_ = 0;

}  // namespace crt
