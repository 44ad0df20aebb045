#include <gtest/gtest.h>

#include "crt_float.h"

namespace {

constexpr unsigned exceptionMasks = 0x3F;
constexpr unsigned precisionControl = 0x300;
constexpr unsigned zeroDivideMask = 0x04;

// Restores the control word that the test found.
struct ControlWordGuard {
  unsigned saved = crt::_control87(0, 0);
  ~ControlWordGuard() { crt::_control87(saved, 0xFFFF); }
};

TEST(Control87, SetsOnlyTheMaskedBits) {
  ControlWordGuard guard;
  unsigned masked = crt::_control87(exceptionMasks, exceptionMasks);
  EXPECT_EQ(masked & exceptionMasks, exceptionMasks);
  EXPECT_EQ(masked & ~exceptionMasks, guard.saved & ~exceptionMasks);
  EXPECT_EQ(crt::_control87(0, 0), masked);

  unsigned unmasked = crt::_control87(0, zeroDivideMask);
  EXPECT_EQ(unmasked, masked & ~zeroDivideMask);
  EXPECT_EQ(crt::_control87(0xFFFF, 0), unmasked);  // bits outside the mask are ignored
}

#if defined(__x86_64__) || defined(__i386__)
// With precision control at 24 bits, an 80-bit division is rounded to float
// precision: the word reached the hardware.
TEST(Control87, PrecisionControlReachesTheHardware) {
  ControlWordGuard guard;
  volatile long double one = 1.0L, three = 3.0L;
  crt::_control87(0x000, precisionControl);
  volatile long double single = one / three;
  crt::_control87(0x300, precisionControl);
  volatile long double extended = one / three;
  EXPECT_EQ(single, (long double)(1.0f / 3.0f));
  EXPECT_NE(extended, single);
}
#endif

}  // namespace
