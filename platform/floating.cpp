// Floating-point operations whose exceptions are told rather than trapped: the
// operation runs masked, and its flags are read afterwards.
#include <cfenv>

#include "vtx.h"

namespace {

struct FloatExceptionBit {
  int host;
  uint32_t reported;
};
constexpr FloatExceptionBit reportedExceptions[] = {
    {FE_INVALID, VTX_FLOAT_INVALID},
    {FE_DIVBYZERO, VTX_FLOAT_ZERO_DIVIDE},
    {FE_OVERFLOW, VTX_FLOAT_OVERFLOW},
};

}  // namespace

uint32_t vtxProtectedFloatOperation(void (*operation)(void* context), void* context) {
  std::fenv_t saved;
  std::feholdexcept(&saved);  // saves, clears the flags, masks every exception
  operation(context);
  int raised = std::fetestexcept(FE_ALL_EXCEPT);
  std::fesetenv(&saved);
  uint32_t reported = 0;
  for (const FloatExceptionBit& bit : reportedExceptions)
    if (raised & bit.host) reported |= bit.reported;
  return reported;
}
