/*
 * Builds the text of a C program from a seed. A recursive writer composes nested expressions,
 * drawing each choice from one random generator, and each expression becomes the body of a small
 * function. The generated main calls all the functions over a table of operands and folds their
 * results into a running checksum, which it prints as it goes.
 */
#include "random_expression_units_test_support.h"

#include "random_choices.h"

namespace {

const char* const variables[] = {"a", "b", "c", "d"};
const char* const constants[] = {"0u", "1u", "2u", "3u", "7u", "8u", "15u", "16u", "31u", "255u",
                                 "256u", "65535u", "2147483647u", "2147483648u", "4294967295u", "12345u"};
const char* const arithmetic[] = {"+", "-", "*", "&", "|", "^"};
const char* const relations[] = {"<", "<=", ">", ">=", "==", "!="};

class ExpressionWriter {
 public:
  explicit ExpressionWriter(uint32_t seed) : choices_(seed) {}

  std::string expression(int depth) {
    // At depth 0 a leaf is forced, which ends the recursion; the 20 percent chance higher up makes
    // trees of uneven shape.
    if (depth == 0 || chance(20)) return chance(60) ? pick(variables) : pick(constants);
    // The limits below are cumulative, so the gap between two neighbours is the percentage of a
    // form: 50 to 59 gives division, 10 in 100.
    int kind = choices_.below(100);
    std::string x = expression(depth - 1);
    if (kind < 50) return "(" + x + " " + pick(arithmetic) + " " + expression(depth - 1) + ")";
    // Setting the lowest bit keeps the divisor from being zero, here and for the remainder.
    if (kind < 60) return "(" + x + " / (" + expression(depth - 1) + " | 1u))";
    if (kind < 67) return "(" + x + " % (" + expression(depth - 1) + " | 1u))";
    // The mask keeps the count within 0 to 31, as a shift by the full width or more is undefined.
    if (kind < 75) return "(" + x + (chance(50) ? " << (" : " >> (") + expression(depth - 1) + " & 31u))";
    if (kind < 82) return "(" + x + " " + pick(relations) + " " + expression(depth - 1) + ")";
    if (kind < 87) return "(" + x + " ? " + expression(depth - 1) + " : " + expression(depth - 1) + ")";
    // No parentheses are needed around x: it is a name, a constant, a parenthesized expression or
    // another cast, so the casts apply to all of it.
    if (kind < 90) return "(unsigned)(unsigned char)" + x;
    if (kind < 93) return "(unsigned)(unsigned short)" + x;
    // The mask leaves 0 to 32767, which a 16-bit short can hold.
    if (kind < 96) return "(unsigned)(short)(" + x + " & 0x7fffu)";
    return "(~" + x + ")";
  }

 private:
  bool chance(int percent) { return choices_.chance(percent); }
  template <size_t N>
  const char* pick(const char* const (&list)[N]) { return choices_.pick(list); }

  RandomChoices choices_;
};

}  // namespace

std::string randomExpressionUnit(uint32_t seed) {
  // One writer serves all the procedures, so each expression continues the sequence of draws where
  // the last one stopped.
  ExpressionWriter writer(seed);
  const int procedures = 8;
  std::string unit =
      "int printf(const char *, ...);\n"
      "static unsigned vals[] = {0u, 1u, 2u, 0x7fffffffu, 0x80000000u, 0xffffffffu, 12345u, 0xdeadbeefu, 100u, 3u};\n";
  for (int p = 0; p < procedures; ++p)
    unit += "static unsigned f" + std::to_string(p) + "(unsigned a, unsigned b, unsigned c, unsigned d) { return " +
            writer.expression(5) + "; }\n";
  // Both limits of 10 match the length of vals.
  unit += "int main(void)\n{\n    unsigned i, j, s = 0;\n    for (i = 0; i < 10; i++)\n        for (j = 0; j < 10; j++) {\n";
  // For i = 7 and j = 8 the last two arguments are vals[5] and vals[6]. Multiplying s by 31 makes
  // the order of the results count, not just their sum.
  for (int p = 0; p < procedures; ++p)
    unit += "            s = s * 31u + f" + std::to_string(p) +
            "(vals[i], vals[j], vals[(i + j) % 10], vals[(i * j) % 10]);\n";
  // Printing after each pair shows where two runs first part; the mask keeps the exit code within
  // 0 to 127.
  unit += "            printf(\"%u %u %x\\n\", i, j, s);\n        }\n    return (int)(s & 0x7f);\n}\n";
  return unit;
}
