/*
 * Checks that vtxProtectedFloatOperation reports the right exceptions and hands the caller's
 * floating-point environment back unchanged. Each operation runs as a callback on a struct reached
 * through the context pointer, which also carries the result out. The x87 control word is state of
 * the running thread, so the test that changes it restores the default before its checks.
 */
#include <gtest/gtest.h>

#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "vtx.h"

namespace {

uint16_t x87ControlWord() {
  uint16_t word = 0;
  asm volatile("fnstcw %0" : "=m"(word));
  return word;
}
void setX87ControlWord(uint16_t word) { asm volatile("fldcw %0" : : "m"(word)); }

constexpr uint16_t defaultControlWord = 0x037F;  // all masked, 64-bit precision, nearest

// One long double operation as a fold would do it: operands and result in memory.
struct Fold {
  long double left;
  char op;
  long double right;
  long double result = 0;
};

// The context must point to a Fold; an operator outside the four leaves result as it was.
void runFold(void* context) {
  auto* fold = static_cast<Fold*>(context);
  switch (fold->op) {
    case '+': fold->result = fold->left + fold->right; break;
    case '-': fold->result = fold->left - fold->right; break;
    case '*': fold->result = fold->left * fold->right; break;
    case '/': fold->result = fold->left / fold->right; break;
  }
}

uint32_t protectedFold(Fold& fold) { return vtxProtectedFloatOperation(runFold, &fold); }

TEST(ProtectedFloatOperation, ReportsOverflowDivisionByZeroAndInvalidOnly) {
  const long double inf = INFINITY;
  struct Case {
    Fold fold;
    uint32_t raised;
  } cases[] = {
      {{LDBL_MAX, '*', 2}, VTX_FLOAT_OVERFLOW},
      {{-LDBL_MAX, '-', LDBL_MAX}, VTX_FLOAT_OVERFLOW},
      {{1, '/', 0}, VTX_FLOAT_ZERO_DIVIDE},
      {{0, '/', 0}, VTX_FLOAT_INVALID},
      {{inf, '-', inf}, VTX_FLOAT_INVALID},
      {{6, '*', 7}, 0},
      {{1, '/', 3}, 0},                  // inexact
      {{LDBL_MIN, '*', LDBL_MIN}, 0},    // underflow
      {{LDBL_MAX, '+', 1}, 0},           // inexact, no overflow
  };
  for (Case& c : cases) {
    // The conversion to double runs only when the check fails; for LDBL_MAX it would itself
    // overflow and raise flags.
    EXPECT_EQ(protectedFold(c.fold), c.raised) << c.fold.op << " " << double(c.fold.left);
    EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0) << "flags of the operation stay inside";
  }
  // This check and the next pick cases by index, so a new case belongs at the end of the table.
  EXPECT_EQ(cases[0].fold.result, inf) << "a masked overflow gives infinity";
  EXPECT_EQ(cases[5].fold.result, 42);
  EXPECT_EQ(x87ControlWord(), defaultControlWord);
}

TEST(ProtectedFloatOperation, DoubleOperationsAreCoveredToo) {
  struct DoubleFold {
    double left, right, result;
  } fold{DBL_MAX, 2, 0};
  auto multiply = [](void* context) {
    auto* f = static_cast<DoubleFold*>(context);
    // In an x87 register DBL_MAX * 2 still fits, and the overflow comes with the store to a
    // double; the store must therefore happen inside the callback, before the flags are read.
    f->result = f->left * f->right;
  };
  EXPECT_EQ(vtxProtectedFloatOperation(multiply, &fold), uint32_t{VTX_FLOAT_OVERFLOW});
}

TEST(ProtectedFloatOperation, KeepsTheCallersControlWordAndItsPrecision) {
  // Differs from 0x037F in two places: the precision field goes from 64 to 53 bits, and clearing
  // bit 2 (7F to 7B) unmasks the zero divide.
  constexpr uint16_t doublePrecisionZeroDivideTraps = 0x027B;
  setX87ControlWord(doublePrecisionZeroDivideTraps);
  Fold third{1, '/', 3};
  Fold byZero{1, '/', 0};
  uint32_t thirdRaised = protectedFold(third);
  uint32_t byZeroRaised = protectedFold(byZero);
  // Read before the default is restored, so that it shows what the two protected calls left
  // behind.
  uint16_t after = x87ControlWord();
  Fold product{3, '*', 5};
  runFold(&product);  // would trap if the zero divide were still pending
  setX87ControlWord(defaultControlWord);

  EXPECT_EQ(thirdRaised, 0u);
  // Masking the exceptions must leave the precision alone: at 64 bits the quotient would differ
  // from the double 1.0 / 3.
  EXPECT_EQ(third.result, static_cast<long double>(1.0 / 3)) << "rounded to 53 bits";
  EXPECT_EQ(byZeroRaised, uint32_t{VTX_FLOAT_ZERO_DIVIDE}) << "masked inside, not trapped";
  EXPECT_EQ(after, doublePrecisionZeroDivideTraps);
  EXPECT_EQ(product.result, 15);
}

}  // namespace
