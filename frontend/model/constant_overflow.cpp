/*
 * Judges from the operands' signs and the wrapped sum, or from a full product, whether a 32-bit
 * constant operation overflowed.
 */
#include "model/constant_overflow.h"

namespace {

int reportOverflow(const SourcePosition& at) {
  reportDiagnostic(msg::KJT0417, at, "", nullptr);
  return 1;
}

}  // namespace

int checkConstOverflow(bool aNonNegative, bool bNonNegative, bool isSigned, int sizeKind,
                       int32_t result, const SourcePosition& at) {
  bool overflow = false;
  if (isSigned) {
    bool checked = sizeKind == 4 || sizeKind == 5;
    if (checked && aNonNegative == bNonNegative)
      overflow = aNonNegative ? result <= 1 : result >= 0;
  } else if (sizeKind != 2 && sizeKind != 3) {
    // With both top bits set the sum must carry. With one set it carried exactly when the result's
    // top bit is clear: 0xFFFFFFFF + 1 wraps to 0.
    bool aTop = !aNonNegative;
    bool bTop = !bNonNegative;
    overflow = (aTop && bTop) || (aTop != bTop && result >= 0);
  }
  return overflow ? reportOverflow(at) : 0;
}

int checkConstMultiplyOverflow(uint32_t magnitudeA, uint32_t magnitudeB, bool isSigned,
                               const SourcePosition& at) {
  // The 64-bit product cannot wrap. 0x10000 * 0x8000 gives 0x80000000, which passes as unsigned
  // but is reported as signed.
  uint64_t product = uint64_t(magnitudeA) * magnitudeB;
  bool overflow = (product >> 32) != 0 || (isSigned && (product & 0x80000000u) != 0);
  return overflow ? reportOverflow(at) : 0;
}
