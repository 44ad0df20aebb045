// What strength reduction makes of small loops at level 3, as wread shows the trees after
// the loop passes: every statement of f that names a compiler temporary, block by block,
// so that a temporary's initialisation in the preheader, its update after the counter's
// and the load that took the expression's place show together, with the register that the
// loop register allocation gives a temporary (SGR, LGR and KGR).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "e2e_test_support.h"

namespace {

struct DumpNode {
  std::string text;
  std::vector<DumpNode> operands;
};

// A dump line's field, or "".
std::string field(const std::string& line, const std::string& name) {
  size_t at = line.find(" " + name + "=");
  if (at == std::string::npos) return "";
  at += name.size() + 2;
  return line.substr(at, line.find(' ', at) - at);
}

// OP, OP:name for a node with a symbol, LDC:value, INC by its value.
std::string nodeText(const std::string& line) {
  size_t start = line.find_first_not_of(' ');
  if (line.compare(start + 1, 2, ": ") == 0) start += 3;
  std::string op = line.substr(start, line.find(' ', start) - start);
  std::string value = field(line, "value1");
  if (op == "LDC") return "LDC:" + (value.empty() ? "0" : value);
  if (op == "INC") return "INC" + value;
  std::string symbol = field(line, "symbol");
  size_t open = symbol.find('(');
  if (open != std::string::npos) return op + ":" + symbol.substr(open + 1, symbol.size() - open - 2);
  return op;
}

std::string shape(const DumpNode& n) {
  std::string out = n.text;
  if (n.operands.empty()) return out;
  out += "(";
  for (size_t k = 0; k < n.operands.size(); ++k) out += (k ? " " : "") + shape(n.operands[k]);
  return out + ")";
}

// The statements of f after the loop passes that name a temporary, "|" between blocks.
std::string temporaries(const std::string& dump) {
  size_t from = dump.find("procedure f\n");
  if (from == std::string::npos) return "no procedure f";
  std::istringstream lines(dump.substr(from));
  std::string out, line;
  std::getline(lines, line);
  std::vector<DumpNode> statements;
  auto flush = [&] {
    for (const DumpNode& s : statements) {
      std::string text = shape(s);
      if (text.find("@YRP") != std::string::npos) out += text + "; ";
    }
    statements.clear();
  };
  while (std::getline(lines, line)) {
    if (line.rfind("procedure ", 0) == 0 || line.rfind("label ", 0) == 0) break;
    if (line.rfind("block ", 0) == 0) {
      flush();
      if (!out.empty() && out.compare(out.size() - 2, 2, "| ") != 0) out += "| ";
      continue;
    }
    size_t depth = line.find_first_not_of(' ');
    if (depth == std::string::npos || depth < 2 || line.find(" uses=") == std::string::npos) continue;
    if (depth == 2 || statements.empty()) {
      statements.push_back({nodeText(line), {}});
      continue;
    }
    DumpNode* parent = &statements.back();
    for (size_t level = 4; level < depth && !parent->operands.empty(); level += 2) parent = &parent->operands.back();
    parent->operands.push_back({nodeText(line), {}});
  }
  flush();
  while (out.size() >= 2 && out.compare(out.size() - 2, 2, "| ") == 0) out.erase(out.size() - 2);
  return out;
}

std::string reducedOf(const std::string& body) {
  const std::string source = "int a[40], g;\nint h(int);\nint f(int n, int k)\n{\n    int i, s, t, *p;\n    s = 0;\n    t = 0;\n" +
                             body + "\n    return s + t;\n}\n";
  RunResult dump;
  RunResult compiled = compileKeepingStreams("s.c", source, {"-O3"},
                                             [&](const std::vector<std::string>& streams, const RunOptions& run) {
                                               dump = runWreadOnStreams({"--after", "loops", "-O3"}, streams, run);
                                             });
  EXPECT_EQ(compiled.exitCode, 0) << compiled.out << compiled.err;
  EXPECT_EQ(dump.exitCode, 0) << dump.err;
  return temporaries(dump.out);
}

struct ReductionCase {
  const char* name;
  const char* body;
  const char* expected;
};

TEST(InductionVariables, SumsAndProductsBecomeSteppedTemporaries) {
  const ReductionCase cases[] = {
      {"i * 4 in a one-block loop", "i = 0;\n    while (i < n) {\n        s += i * 4;\n        i++;\n    }",
       "STR:@YRP4(SLA(LDC:2 LOD:i)); SGR:@YRP4(LOD:@YRP4); KGR:@YRP4; | KGR:@YRP4; SGR:s(ADD(LGR:s LGR:@YRP4)); SGR:@YRP4(INC4(LGR:@YRP4)); KGR:@YRP4; STR:@YRP4(LGR:@YRP4); "},
      {"a variable stored twice", "for (i = 0; i < n; i++) {\n        s += i * 4;\n        if (s > k)\n            i++;\n    }", ""},
      {"a sum in a two-block loop stays and a product goes",
       "for (i = 0; i < n; i++) {\n        s += i + k;\n        if (s & 1)\n            t += i * 6;\n    }",
       "STR:@YRP5(MPY(LDC:6 LOD:i)); SGR:@YRP5(LOD:@YRP5); KGR:@YRP5; | KGR:@YRP5; KGR:@YRP5; SGR:t(ADD(LGR:t LGR:@YRP5)); KGR:@YRP5; | KGR:@YRP5; SGR:@YRP5(INC6(LGR:@YRP5)); KGR:@YRP5; STR:@YRP5(LGR:@YRP5); "},
      // The differences share the counter's load with the product and its step: a sum whose
      // induction value has more than two uses stays.
      {"i - n and n - i before a product", "for (i = 0; i < k; i++) {\n        s += i - n;\n        t += n - i;\n        g = i * 3;\n    }",
       "STR:@YRP4(MPY(LDC:3 LOD:i)); SGR:@YRP4(LOD:@YRP4); KGR:@YRP4; | KGR:@YRP4; STR:g(LGR:@YRP4); SGR:@YRP4(INC3(LGR:@YRP4)); KGR:@YRP4; STR:@YRP4(LGR:@YRP4); "},
      {"a variable factor with step 2", "for (i = 0; i < n; i += 2)\n        s += i * k;",
       "STR:@YRP4(MPY(LDC:2 LOD:k)); STR:@YRP5(MPY(LOD:k LOD:i)); SGR:@YRP4(LOD:@YRP4); SGR:@YRP5(LOD:@YRP5); KGR:@YRP5; "
       "KGR:@YRP4; | KGR:@YRP4; KGR:@YRP5; SGR:s(ADD(LGR:s LGR:@YRP5)); SGR:@YRP5(ADD(LGR:@YRP4 LGR:@YRP5)); KGR:@YRP4; "
       "KGR:@YRP5; STR:@YRP5(LGR:@YRP5); "},
      {"a loop left early", "for (i = 0; i < n; i++) {\n        if (s > k)\n            break;\n        s += i * 7;\n    }",
       "STR:@YRP5(MPY(LDC:7 LOD:i)); SGR:@YRP5(LOD:@YRP5); KGR:@YRP5; | KGR:@YRP5; KGR:@YRP5; SGR:s(ADD(LGR:s LGR:@YRP5)); SGR:@YRP5(INC7(LGR:@YRP5)); KGR:@YRP5; | KGR:@YRP5; STR:@YRP5(LGR:@YRP5); "},
      // Local CSE gives the product the stepped value itself, which is no induction value.
      {"the increment before the use", "i = 0;\n    while (i < n) {\n        i++;\n        s += i * 4;\n    }", ""},
  };
  for (const ReductionCase& c : cases) EXPECT_EQ(reducedOf(c.body), c.expected) << c.name;
}

}  // namespace
