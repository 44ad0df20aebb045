// Random pairs of file-scope redeclarations, checked by mqz7cc and by the peer
// compiler: both must accept, or both refuse, every pair. The second declaration is
// now and then written through a typedef name of its type. Each pair is one line of a
// unit and declares a name of its own; a line is refused when a message of error
// severity stands at it. Lines where the verdicts differ are compiled again alone
// before they are reported.
//
// The types are C89 types without tags and without plain char (plain char is
// unsigned here), functions never return a qualified type, and no declaration has
// a storage class: the shapes where this compiler deliberately differs.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "e2e_test_support.h"

namespace {

constexpr uint32_t pairSeed = 20261226;
constexpr int pairCount = 400;
constexpr int deepestLevel = 3;
constexpr int mostParameters = 3;

const char* const baseNames[] = {"void",  "signed char",   "unsigned char", "short",
                                 "unsigned short", "int", "unsigned int",  "long",
                                 "unsigned long",  "float", "double",      "long double"};
constexpr int baseCount = sizeof baseNames / sizeof baseNames[0];
constexpr int voidBase = 0;

enum class Kind { scalar, pointer, array, function };
// Where a type stands decides what it may be.
enum class Role { object, element, pointee, result, parameter };

struct Type {
  Kind kind = Kind::scalar;
  Role role = Role::object;
  int base = 5;  // scalar: an index into baseNames
  bool isConst = false;
  bool isVolatile = false;  // the qualifiers of this level (scalars and pointers)
  int count = 0;            // array: its elements, 0 for []
  bool prototype = true;    // function: a parameter list was written
  bool variadic = false;
  std::vector<Type> parts;  // pointer, array: the element; function: result, parameters
};

bool validType(const Type& t) {
  bool qualified = t.isConst || t.isVolatile;
  switch (t.kind) {
    case Kind::scalar:
      if (qualified && t.role == Role::result) return false;
      return t.base != voidBase || t.role == Role::pointee || t.role == Role::result;
    case Kind::pointer: return !(qualified && t.role == Role::result) && validType(t.parts[0]);
    case Kind::array:
      if (t.role == Role::result || (t.count == 0 && t.role == Role::element)) return false;
      return validType(t.parts[0]);
    case Kind::function:
      if (t.role == Role::result || t.role == Role::element) return false;
      if (t.variadic && (!t.prototype || t.parts.size() < 2)) return false;
      if (!t.prototype && t.parts.size() > 1) return false;
      for (const Type& p : t.parts)
        if (!validType(p)) return false;
      return true;
  }
  return false;
}

class TypeMaker {
 public:
  explicit TypeMaker(uint32_t seed) : random_(seed) {}

  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  bool chance(int percent) { return below(100) < percent; }

  Type make(Role role, int levels) {
    for (;;) {
      Type t = attempt(role, levels);
      if (validType(t)) return t;
    }
  }

  // A copy with one change somewhere in it; it may still be compatible.
  Type mutate(const Type& original) {
    for (;;) {
      Type t = original;
      std::vector<Type*> nodes;
      collect(t, nodes);
      change(*nodes[size_t(below(int(nodes.size())))]);
      if (validType(t)) return t;
    }
  }

 private:
  void qualify(Type& t) {
    if (t.role == Role::result) return;
    t.isConst = chance(20);
    t.isVolatile = chance(10);
  }

  Type scalar(Role role) {
    Type t;
    t.role = role;
    bool voidAllowed = role == Role::pointee || role == Role::result;
    t.base = voidAllowed && chance(20) ? voidBase : 1 + below(baseCount - 1);
    qualify(t);
    return t;
  }

  Type attempt(Role role, int levels) {
    int shape = levels > 0 ? below(10) : 0;
    if (shape < 4) return scalar(role);
    Type t;
    t.role = role;
    if (shape < 6) {
      t.kind = Kind::pointer;
      qualify(t);
      t.parts.push_back(make(Role::pointee, levels - 1));
    } else if (shape < 8) {
      t.kind = Kind::array;
      t.count = role == Role::element ? 1 + below(4) : below(5);
      t.parts.push_back(make(Role::element, levels - 1));
    } else {
      t.kind = Kind::function;
      t.parts.push_back(make(Role::result, levels - 1));
      fillParameters(t, levels - 1);
    }
    return t;
  }

  void fillParameters(Type& f, int levels) {
    f.parts.resize(1);
    f.prototype = chance(80);
    f.variadic = false;
    if (!f.prototype) return;
    int n = below(mostParameters + 1);
    for (int i = 0; i < n; ++i) f.parts.push_back(make(Role::parameter, levels));
    f.variadic = n > 0 && chance(20);
  }

  static void collect(Type& t, std::vector<Type*>& nodes) {
    nodes.push_back(&t);
    for (Type& p : t.parts) collect(p, nodes);
  }

  void change(Type& t) {
    switch (below(4)) {
      case 0: t = make(t.role, 1); return;
      case 1:
        if (t.kind == Kind::scalar) t.base = below(baseCount);
        else if (t.kind == Kind::array) t.count = below(5);
        else if (t.kind == Kind::function) t.variadic = !t.variadic;
        else t.isConst = !t.isConst;
        return;
      case 2:
        if (t.kind == Kind::function) return changeParameters(t);
        t.isVolatile = !t.isVolatile;
        return;
      default:
        if (t.kind == Kind::function) return changeParameters(t);
        t.isConst = !t.isConst;
        return;
    }
  }

  void changeParameters(Type& f) {
    switch (below(4)) {
      case 0: f.prototype = !f.prototype; f.parts.resize(1); f.variadic = false; return;
      case 1: if (f.parts.size() > 1) f.parts.pop_back(); return;
      case 2: f.prototype = true; f.parts.push_back(make(Role::parameter, 1)); return;
      default: fillParameters(f, 1); return;
    }
  }

  std::mt19937 random_;
};

std::string qualifierText(const Type& t) {
  std::string q;
  if (t.isConst) q += "const ";
  if (t.isVolatile) q += "volatile ";
  return q;
}

// The declaration of inner (a name, or empty for an abstract declarator) as type t.
std::string declaration(const Type& t, const std::string& inner);

std::string parameterList(const Type& f) {
  if (!f.prototype) return "()";
  if (f.parts.size() == 1) return "(void)";
  std::string list;
  for (size_t i = 1; i < f.parts.size(); ++i)
    list += (i > 1 ? ", " : "") + declaration(f.parts[i], "");
  return "(" + list + (f.variadic ? ", ...)" : ")");
}

std::string declaration(const Type& t, const std::string& inner) {
  switch (t.kind) {
    case Kind::scalar:
      return qualifierText(t) + baseNames[t.base] + (inner.empty() ? "" : " " + inner);
    case Kind::pointer: {
      std::string q = qualifierText(t);
      if (!q.empty()) q.pop_back();
      std::string d = "*" + (q.empty() ? "" : " " + q + (inner.empty() ? "" : " ")) + inner;
      Kind below = t.parts[0].kind;
      if (below == Kind::array || below == Kind::function) d = "(" + d + ")";
      return declaration(t.parts[0], d);
    }
    case Kind::array:
      return declaration(t.parts[0], inner + "[" + (t.count ? std::to_string(t.count) : "") + "]");
    case Kind::function: return declaration(t.parts[0], inner + parameterList(t));
  }
  return "";
}

// The lines of a unit that a compiler's messages refuse, read with the pattern whose
// first group is the line and second the severity word.
std::set<int> refusedLines(const std::string& output, const std::regex& message) {
  std::set<int> lines;
  for (std::sregex_iterator m(output.begin(), output.end(), message), end; m != end; ++m)
    if ((*m)[2].str().find("error") != std::string::npos) lines.insert(std::stoi((*m)[1].str()));
  return lines;
}

const std::regex ownMessage(R"(\((\d+):\d+\) : ([a-z ]+) KJT)");
const std::regex peerMessage(R"(\.c:(\d+):\d+: ([a-z ]+):)");

RunResult compileOwn(const std::string& source) {
  TempDirectory work;
  return compileSource(work, source);
}

bool ownAccepts(const std::string& source) {
  RunResult r = compileOwn(source);
  return refusedLines(r.out, ownMessage).empty() && r.exitCode != 12;
}

TEST(RedeclarationPeer, RandomRedeclarationsGetThePeersVerdict) {
  if (!peerAccepts("int x;")) GTEST_SKIP() << "the peer compiler is not installed";
  TypeMaker maker(pairSeed);
  std::vector<std::string> pairs;
  std::string unit;
  for (int i = 0; i < pairCount; ++i) {
    Type first = maker.make(Role::object, deepestLevel);
    Type second = maker.chance(30) ? first : maker.mutate(first);
    std::string name = "v" + std::to_string(i);
    std::string written = declaration(second, name) + ";";
    if (maker.chance(20)) {
      // The second declaration through a typedef name of its type.
      std::string typedefName = "t" + std::to_string(i);
      written = "typedef " + declaration(second, typedefName) + "; " + typedefName + " " + name + ";";
    }
    pairs.push_back(declaration(first, name) + "; " + written);
    unit += pairs.back() + "\n";
  }
  RunResult own = compileOwn(unit);
  EXPECT_EQ(own.signal, 0) << own.err;
  std::set<int> ownRefused = refusedLines(own.out, ownMessage);
  std::set<int> peerRefused = refusedLines(runPeer(unit).err, peerMessage);
  int refused = 0;
  std::vector<std::string> disagreements;
  for (int line = 1; line <= pairCount; ++line) {
    refused += peerRefused.count(line) ? 1 : 0;
    if (ownRefused.count(line) == peerRefused.count(line)) continue;
    const std::string& pair = pairs[size_t(line - 1)];
    std::optional<bool> peer = peerAccepts(pair);
    if (peer && *peer != ownAccepts(pair))
      disagreements.push_back(pair + (*peer ? "  (peer: accepted)" : "  (peer: refused)"));
  }
  for (const std::string& d : disagreements) ADD_FAILURE() << d;
  // The mutations give both verdicts in good number.
  EXPECT_GT(refused, pairCount / 5) << "seed " << pairSeed;
  EXPECT_LT(refused, pairCount * 4 / 5) << "seed " << pairSeed;
}

// A name declared twice in one block: again with extern when it has linkage (an extern,
// also of a static or of an array completed by the second declaration), never when it
// has none (an automatic, a static, a typedef, a parameter) or when the types differ.
// The peer confirms each verdict.
TEST(RedeclarationPeer, SameBlockRedeclarationsGetThePeersVerdict) {
  struct Form {
    const char* source;
    bool accepted;
  } forms[] = {
      {"int t = 4; int main(void) { extern int t; extern int t; return t; }", true},
      {"int main(void) { extern int t; extern int t; return t; } int t = 4;", true},
      {"static int t = 4; int main(void) { extern int t; extern int t; return t; }", true},
      {"int main(void) { extern int a[]; extern int a[3]; return sizeof a; } int a[3];", true},
      {"int main(void) { extern int t; { extern int t; extern int t; } return t; } int t;", true},
      {"int main(void) { extern int f(void); int f(void); return f(); }", true},
      {"int main(void) { int t; int t; return 0; }", false},
      {"int t; int main(void) { int t; extern int t; return 0; }", false},
      {"int t; int main(void) { extern int t; int t; return 0; }", false},
      {"int main(void) { static int t; static int t; return 0; }", false},
      {"int t; int main(void) { static int t; extern int t; return 0; }", false},
      {"int t; int main(void) { extern int t; static int t; return 0; }", false},
      {"int main(void) { typedef int t; extern int t; return 0; }", false},
      {"int f(int p) { extern int p; return p; }", false},
      {"int main(void) { extern int t; extern long t; return 0; }", false},
      {"int main(void) { extern int t; extern const int t; return 0; }", false},
      {"int main(void) { extern int t; extern int t; return t; } long t;", false},
  };
  bool peer = peerAccepts("int x;").value_or(false);
  for (const Form& f : forms) {
    EXPECT_EQ(ownAccepts(f.source), f.accepted) << f.source;
    if (peer) {
      EXPECT_EQ(peerAccepts(f.source), f.accepted) << "the peer on " << f.source;
    }
  }
}

// The texts of the redeclaration messages read right with and without the names they
// can carry.
TEST(RedeclarationMessages, TextsFitEveryPath) {
  struct Case {
    const char* source;
    const char* printed;
  } cases[] = {
      {"int f(int); int f(int, int y);",
       "s.c(1:24) : error KJT0321: The parameter y is not in the earlier prototype of the "
       "function, which has fewer parameters.\n"},
      {"int f(int); int f(int, int);",
       "s.c(1:24) : error KJT0321: The parameter is not in the earlier prototype of the "
       "function, which has fewer parameters.\n"},
      {"int g(int, char *); int g(int, int b);",
       "s.c(1:32) : error KJT0322: A parameter type of the function g does not agree with the "
       "parameter at the same position in its earlier declaration.\n"},
      {"int g(int, char *); int g(int, int);",
       "s.c(1:32) : error KJT0322: A parameter type of the function g does not agree with the "
       "parameter at the same position in its earlier declaration.\n"},
      {"int _Optlink k(void); int _System k(void);",
       "s.c(1:35) : error KJT0339: Two different linkages are given to the declaration.\n"},
      {"char c[0x80000000];",
       "s.c(1:7) : error KJT0228: The object is larger than 2147483647 bytes, more than the "
       "target can address.\n"},
  };
  for (const Case& c : cases) {
    RunResult r = compileOwn(c.source);
    EXPECT_EQ(r.out, c.printed) << c.source;
    EXPECT_EQ(r.exitCode, 12) << c.source;
  }
}

}  // namespace
