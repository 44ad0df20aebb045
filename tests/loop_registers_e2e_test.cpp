// The registers that loops at level 3 keep their locals in, as wread shows them: the
// bindings of the loop's header block after the loop passes, the REGLOOP markers of the
// instruction list (the inner loop's depth and the changed-flag) and whether register
// assignment left a register read before it is defined. The same loops run in
// tests/execution/loop_register_choice.c against the host's build at every level.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_test_support.h"

namespace {

// The lines of procedure f in a dump, up to the next procedure.
std::vector<std::string> linesOfF(const std::string& dump) {
  std::vector<std::string> lines;
  size_t at = dump.find("procedure f\n");
  if (at == std::string::npos) return lines;
  std::istringstream in(dump.substr(at + 12));
  for (std::string line; std::getline(in, line) && line.rfind("procedure ", 0) != 0;) lines.push_back(line);
  return lines;
}

// The bindings of the block with the most (the loop's), "REGLOOP op1/disp" for each
// marker, and "fault" when the check after assignment found one.
std::string summary(const std::string& afterLoops, const std::string& code, const std::string& assigned) {
  std::string bindings;
  for (const std::string& line : linesOfF(afterLoops)) {
    size_t at = line.find(" mask=");
    if (line.rfind("  registers ", 0) != 0 || at == std::string::npos) continue;
    std::string names = line.substr(line.find(' ', at + 1) + 1);
    if (std::count(names.begin(), names.end(), '=') > std::count(bindings.begin(), bindings.end(), '='))
      bindings = names;
  }
  std::string out = bindings;
  for (const std::string& line : linesOfF(code)) {
    if (line.rfind("REGLOOP", 0) != 0) continue;
    size_t op = line.find("op1="), disp = line.find("disp=");
    out += " REGLOOP " + line.substr(op + 4, line.find(' ', op) - op - 4) + "/" +
           (disp == std::string::npos ? "0" : line.substr(disp + 5, line.find(' ', disp) - disp - 5));
  }
  if (assigned.find("check: f:") != std::string::npos) out += " fault";
  return out;
}

std::string registersOf(const std::string& source) {
  RunResult loops, code, assigned;
  RunResult compiled = compileKeepingStreams("s.c", "int g(int);\nint t[50];\n" + source, {"-O3"},
                                             [&](const std::vector<std::string>& streams, const RunOptions& run) {
                                               loops = runWreadOnStreams({"--after", "loops", "-O3"}, streams, run);
                                               code = runWreadOnStreams({"--code", "-O3"}, streams, run);
                                               assigned = runWreadOnStreams({"--assigned", "-O3"}, streams, run);
                                             });
  EXPECT_EQ(compiled.exitCode, 0) << compiled.out << compiled.err;
  return summary(loops.out, code.out, assigned.out);
}

struct LoopCase {
  const char* name;
  const char* source;
  const char* expected;
};

TEST(LoopRegisters, LoopsKeepTheirLocalsInTheRegistersTheyLeaveFree) {
  const LoopCase cases[] = {
      // Five locals get registers in the table's order; n, left in EAX by the register
      // parameters' pass, is no loop register of this loop.
      {"equal use: ECX EDX EDI ESI EBX",
       "int f(int n)\n{\n    int i, a = 1, b = 2, c = 3, d = 4, e = 5;\n"
       "    for (i = 0; i < n; i++) {\n        a += i;\n        b += a;\n        c ^= b;\n        d -= c;\n"
       "        e += d;\n    }\n    return a + b + c + d + e;\n}\n",
       "ECX=i EDX=e EDI=d ESI=c EBX=b"},
      // n keeps the register it arrives in; the division moves it aside for its dividend.
      {"a loop that divides leaves EAX and EDX last",
       "int f(int n)\n{\n    int i, q = 0, r = 0;\n    for (i = 1; i <= n; i++) {\n        q += n / i;\n"
       "        r += n % i;\n    }\n    return q + r;\n}\n",
       "ECX=i EAX=n EBX=r EDI=q"},
      {"a switch inside the loop",
       "int f(int n)\n{\n    int i, a = 0, b = 0, c = 0;\n    for (i = 0; i < n; i++)\n        switch (i & 3) {\n"
       "        case 0: a += i; break;\n        case 1: b -= i; break;\n        default: c ^= i; break;\n"
       "        }\n    return a + b + c;\n}\n",
       "ECX=i EDX=c EDI=b ESI=a EAX=n"},
      // n stays in EAX, which the call destroys: register assignment keeps it across.
      {"a call in the loop: the registers it keeps first",
       "int f(int n)\n{\n    int i, s = 0;\n    for (i = 0; i < n; i++)\n        s += g(i);\n    return s;\n}\n",
       "ESI=i EBX=s EAX=n"},
      {"byte and word variables",
       "int f(int n)\n{\n    int i;\n    char c = 0;\n    short h = 0;\n    for (i = 0; i < n; i++) {\n"
       "        c += 3;\n        h -= 7;\n    }\n    return c + h;\n}\n",
       "ECX=i EDX=h EBX=c EAX=n"},
      // The inner loop takes ECX and EDX; the outer one keeps its own in the others and
      // gives up outer and n around the inner loop, a REGLOOP pair each (the changed-flag 1
      // for outer).
      {"an inner loop beside the outer loop's registers",
       "int f(int n)\n{\n    int i, j, outer = 0, inner = 0;\n    for (i = 0; i < n; i++) {\n"
       "        outer += i;\n        for (j = 0; j < i; j++)\n            inner += j;\n        outer ^= inner;\n"
       "    }\n    return outer * 1000 + inner;\n}\n",
       "ECX=j EDX=inner EDI=i ESI=outer EAX=n REGLOOP 1/1 REGLOOP 1/0 REGLOOP 1/0 REGLOOP 1/1"},
  };
  for (const LoopCase& c : cases) EXPECT_EQ(registersOf(c.source), c.expected) << c.name;
}

// The registers that the stores of a variable read directly (LGR operands of the stored
// value), "name:registers" per store of the loop, after the loop passes.
std::string registerReadsOfStores(const std::string& source, const std::string& variable) {
  RunResult loops;
  RunResult compiled = compileKeepingStreams("s.c", source, {"-O3"},
                                             [&](const std::vector<std::string>& streams, const RunOptions& run) {
                                               loops = runWreadOnStreams({"--after", "loops", "-O3"}, streams, run);
                                             });
  EXPECT_EQ(compiled.exitCode, 0) << compiled.out << compiled.err;
  std::string out;
  bool inStore = false;
  for (const std::string& line : linesOfF(loops.out)) {
    if (line.rfind("  ", 0) == 0 && line[2] != ' ') {
      inStore = (line.rfind("  STR", 0) == 0 || line.rfind("  SGR", 0) == 0) &&
                line.find("(" + variable + ")") != std::string::npos && line.find("line=65535") == std::string::npos;
      if (inStore) out += std::string(out.empty() ? "" : " ") + variable + ":";
      continue;
    }
    size_t at = line.find(": LGR ");
    if (!inStore || at != 7 || line.find("symbol=") == std::string::npos) continue;
    std::string name = line.substr(line.find('(', line.find("symbol=")) + 1);
    out += name.substr(0, name.find(')')) + ",";
  }
  return out;
}

// After a loop variable's store, a later statement of the block that shares the stored
// value reads it from the variable's register.
TEST(LoopRegisters, AStoredValueSharedWithLaterStatementsIsReadFromTheRegister) {
  const char* source =
      "int f(int *a, int n)\n{\n    int i, s = 0, u = 0;\n    for (i = 0; i < n; i++) {\n"
      "        s = s ^ a[i] ^ (s >> 3);\n        u += s;\n    }\n    return s + u;\n}\n";
  EXPECT_EQ(registerReadsOfStores(source, "u"), "u: u: u:s,u, u:");
}

}  // namespace
