/*
 * Turns a seed into the text of a C program by walking the grammar top down, drawing each choice
 * from the RandomChoices base. program() writes the globals, then the functions, then main;
 * statements ask the expression generators for text, and these call one another with a shrinking
 * depth. A list of the variables in scope is what ties the parts together: declarations and loops
 * add to it, and expressions and assignments pick from it. Signed expressions travel with a bound
 * of their magnitude, which decides when an operand must be masked before it is used in
 * arithmetic.
 */
#include "random_programs_test_support.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "random_choices.h"

namespace {

// The sizes are the target's, where long has 4 bytes like int. They decide initializer ranges,
// shift masks and which signed types may be added to or multiplied in place.
struct CType {
  const char* name;
  bool isSigned;
  int bytes;  // 8 for double
};
// The types of variables, parameters and results; the last is double.
const std::vector<CType> types = {{"signed char", true, 1}, {"unsigned char", false, 1}, {"short", true, 2},
                                  {"unsigned short", false, 2}, {"int", true, 4}, {"unsigned", false, 4},
                                  {"long", true, 4}, {"unsigned long", false, 4}, {"double", true, 8}};
// An index into types, so double must keep this place. The loop counters rely on the order too:
// they are given type 4, which is int.
const int doubleType = 8;
// Tied to the 7u mask in index() and to the literal [8] in declarations(); the three must change
// together.
const int arrayLength = 8;
const int64_t smallLimit = 1 << 14;  // what a product's operands are kept below

// The entries are built with positional braces, so the order of the fields matters. type is an
// index into types, and for a pointer it is the type pointed to.
struct Var {
  std::string name;
  int type;
  bool array = false;
  bool pointer = false;  // *name is the value
  bool assignable = true;
  bool counter = false;  // a loop counter, 0 to 4
};

// Filled in by function() while it writes the header and read by call() to produce matching
// arguments. result and parameters are indexes into types.
struct Function {
  std::string name;
  int result;
  std::vector<int> parameters;
};

// A signed int expression and a bound of its magnitude.
struct Small {
  std::string text;
  int64_t bound;
};

// The u suffix keeps even small constants unsigned, so 255 becomes 0xffu and arithmetic on it
// wraps instead of overflowing.
std::string hex(uint32_t v) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%xu", v);
  return buffer;
}

// Holds the state of one program being written, so an instance serves for a single call of
// program(). Expression generators only read visible; declarations, loops and the start of each
// body change it.
struct Generator : RandomChoices {
  std::vector<Var> globals;
  std::vector<Function> functions;
  // What the body being written sees: the globals, its parameters and locals.
  std::vector<Var> visible;
  // Calls go to functions[0] up to this index, exclusive, so the function being written can't call
  // itself and the generated program has no recursion.
  size_t callable = 0;  // functions before the one being written
  // Printing statements are allowed only while this is set.
  bool inMain = false;
  // Names the next loop's counter, i0 or i1, and limits loops to two levels.
  int loopDepth = 0;
  int callDepth = 0;

  explicit Generator(uint32_t seed) : RandomChoices(seed) {}

  // Mixes small values with ones at the top of the range and arbitrary ones, as wraparound and
  // sign changes seldom show with uniform values alone. The third case gives 0xfffffffc to
  // 0xffffffff.
  uint32_t constant() {
    switch (below(4)) {
      case 0: return uint32_t(below(16));
      case 1: return uint32_t(below(1000));
      case 2: return 0xffffffffu - uint32_t(below(4));
      default: return random();
    }
  }

  // The fraction is a multiple of one eighth, which binary holds exactly: draws of 17 and 5 give
  // 17.625.
  std::string dyadic() {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%d.%03d", below(200), 125 * below(8));
    return buffer;
  }

  // Returns null when nothing fits, and callers then choose something else. The pointer is into
  // visible, so it holds only until a variable is added or removed there.
  const Var* pickVar(bool wantDouble, bool onlyAssignable) {
    std::vector<const Var*> fitting;
    for (const Var& v : visible)
      if ((v.type == doubleType) == wantDouble && (!onlyAssignable || v.assignable)) fitting.push_back(&v);
    return fitting.empty() ? nullptr : fitting[size_t(below(int(fitting.size())))];
  }

  // Both forms stay within 0 to 7. The text goes between brackets as a whole, so the mask needs no
  // outer parentheses.
  std::string index(int depth) {
    if (chance(50)) return std::to_string(below(arrayLength));
    return "(" + unsignedExpr(depth - 1) + ") & 7u";
  }

  std::string place(const Var& v, int depth) {
    if (v.array) return v.name + "[" + index(depth) + "]";
    if (v.pointer) return "*" + v.name;
    return v.name;
  }

  // A call of a function written before, or none.
  std::string call(int depth, int result) {
    // Only double against integer has to match: integer results are cast by the caller, while a
    // double result is used as it is.
    std::vector<const Function*> fitting;
    for (size_t i = 0; i < callable; ++i)
      if ((functions[i].result == doubleType) == (result == doubleType)) fitting.push_back(&functions[i]);
    // Depth alone does not end the recursion, because leaves may contain calls and arguments
    // contain leaves. This lets a call stand in another call's arguments, but no deeper.
    if (fitting.empty() || callDepth > 1) return "";
    const Function& f = *fitting[size_t(below(int(fitting.size())))];
    ++callDepth;
    std::string text = f.name + "(";
    for (size_t i = 0; i < f.parameters.size(); ++i) text += (i ? ", " : "") + valueOf(f.parameters[i], depth - 1);
    --callDepth;
    return text + ")";
  }

  // clampd is defined at the top of every program by program(). Its range of plus or minus 1000000
  // is what makes the later conversions to int or long defined.
  std::string clamped(const std::string& d) { return "clampd(" + d + ")"; }

  std::string unsignedLeaf(int depth) {
    switch (below(6)) {
      case 0: return hex(constant());
      case 1:
        // The step through long matters: converting a negative double straight to unsigned is
        // undefined in C, while long to unsigned wraps.
        if (const Var* d = pickVar(true, false)) return "(unsigned)(long)" + clamped(place(*d, depth));
        [[fallthrough]];
      case 2:
        if (std::string c = call(depth, 0); !c.empty()) return "(unsigned)" + c;
        [[fallthrough]];
      default:
        if (const Var* v = pickVar(false, false)) return "(unsigned)" + place(*v, depth);
        return hex(constant());
    }
  }

  // Every text returned has type unsigned and is a constant, a unary form or parenthesised, so a
  // caller can put a cast or an operator before it without splitting it.
  std::string unsignedExpr(int depth) {
    if (depth <= 0 || chance(20)) return unsignedLeaf(depth);
    static const std::vector<std::string> arithmetic = {"+", "-", "*", "&", "|", "^"};
    switch (below(11)) {
      case 0:
      case 1: return "(" + unsignedExpr(depth - 1) + " " + pick(arithmetic) + " " + unsignedExpr(depth - 1) + ")";
      // The signed operand is converted to unsigned by the usual conversions, so its bound plays
      // no part here.
      case 2: return "(" + unsignedExpr(depth - 1) + " " + pick(arithmetic) + " " + smallExpr(depth - 1).text + ")";
      case 3: {
        std::string count = chance(50) ? std::to_string(below(32)) : "(" + unsignedExpr(depth - 1) + " & 31u)";
        return "(" + unsignedExpr(depth - 1) + (chance(50) ? " << " : " >> ") + count + ")";
      }
      case 4: {
        // Setting the lowest bit keeps the divisor from being zero, in the constant as well as in
        // the expression.
        std::string divisor = chance(70) ? "(" + unsignedExpr(depth - 1) + " | 1u)" : hex(constant() | 1u);
        return "(" + unsignedExpr(depth - 1) + (chance(50) ? " / " : " % ") + divisor + ")";
      }
      case 5: return std::string(chance(50) ? "~(" : "-(") + unsignedExpr(depth - 1) + ")";
      case 6: return "(unsigned)" + condition(depth - 1);
      case 7: return "(" + condition(depth - 1) + " ? " + unsignedExpr(depth - 1) + " : " + unsignedExpr(depth - 1) + ")";
      case 8: {
        static const std::vector<std::string> narrow = {"unsigned char", "signed char", "short", "unsigned short"};
        return "(unsigned)(" + pick(narrow) + ")" + unsignedExpr(depth - 1);
      }
      case 9: return "(unsigned)" + smallExpr(depth - 1).text;
      default: return unsignedLeaf(depth);
    }
  }

  // Brings any unsigned text into a small signed range: the low 14 bits are 0 to 16383, and
  // subtracting 0x2000 gives -8192 to 8191.
  Small wrap(const std::string& u) { return {"((int)(" + u + " & 0x3fffu) - 0x2000)", 0x2000}; }
  // Leaves an expression alone when its bound is within the limit and otherwise masks it. With a
  // limit of 16384, a short's 32768 is too large, so the text is wrapped and the bound becomes
  // 8192.
  Small reduced(const Small& s, int64_t limit) {
    return s.bound <= limit ? s : wrap("(unsigned)" + s.text);
  }

  Small smallLeaf(int depth) {
    const Var* v = pickVar(false, false);
    switch (below(5)) {
      case 0: {
        int c = below(2000) - 1000;
        return {c < 0 ? "(" + std::to_string(c) + ")" : std::to_string(c), 1000};
      }
      case 1:
        // Variables of int and long are left out since their values may be anything; char and
        // short types have a bound from their size, chosen to cover both signed and unsigned.
        if (v && types[size_t(v->type)].bytes < 4)
          return {place(*v, depth), types[size_t(v->type)].bytes == 1 ? 256 : 65536};
        [[fallthrough]];
      case 2:
        // Also reached when no narrow variable was picked. The bound of 16 is generous for a
        // counter that runs from 0 to 4 in the loop body.
        for (const Var& loop : visible)
          if (loop.counter && chance(50)) return {loop.name, 16};
        [[fallthrough]];
      default: return wrap(unsignedLeaf(depth));
    }
  }

  // The bound must never be smaller than the magnitude the text can reach, as the callers'
  // overflow checks rest on it alone. Each case derives its own from those of its operands.
  Small smallExpr(int depth) {
    if (depth <= 0 || chance(20)) return smallLeaf(depth);
    switch (below(10)) {
      case 0:
      case 1: {
        // Operands up to 2^20 give a sum up to 2^21. If that sum is an operand of another, its
        // bound is over the limit and it gets masked first, so nesting can't build up to an
        // overflow.
        Small a = reduced(smallExpr(depth - 1), 1 << 20), b = reduced(smallExpr(depth - 1), 1 << 20);
        return {"(" + a.text + (chance(50) ? " + " : " - ") + b.text + ")", a.bound + b.bound};
      }
      case 2: {
        // Two operands of at most 16384 give at most 2^28, well inside a 32-bit int.
        Small a = reduced(smallExpr(depth - 1), smallLimit), b = reduced(smallExpr(depth - 1), smallLimit);
        return {"(" + a.text + " * " + b.text + ")", std::max<int64_t>(1, a.bound * b.bound)};
      }
      case 3: {
        Small a = smallExpr(depth - 1), b = smallExpr(depth - 1);
        // The | 1 makes the divisor odd and so not zero, but can raise its magnitude by one, as 4
        // becomes 5. A quotient is no larger than the dividend; a remainder is below the divisor,
        // hence b.bound + 1.
        bool quotient = chance(50);
        return {"(" + a.text + (quotient ? " / (" : " % (") + b.text + " | 1))",
                quotient ? a.bound : std::min(a.bound, b.bound + 1)};
      }
      case 4: {
        Small a = reduced(smallExpr(depth - 1), 1 << 20);
        // ~x equals -x - 1, so ~1000 is -1001 and the bound grows by one.
        return chance(50) ? Small{"-(" + a.text + ")", a.bound} : Small{"~(" + a.text + ")", a.bound + 1};
      }
      case 5: return {condition(depth - 1), 1};
      case 6: {
        Small a = smallExpr(depth - 1), b = smallExpr(depth - 1);
        return {"(" + condition(depth - 1) + " ? " + a.text + " : " + b.text + ")", std::max(a.bound, b.bound)};
      }
      case 7: {
        static const std::vector<Small> narrow = {{"(signed char)", 128}, {"(unsigned char)", 256},
                                                  {"(short)", 32768}, {"(unsigned short)", 65536}};
        const Small& cast = pick(narrow);
        return {"(int)" + cast.text + unsignedExpr(depth - 1), cast.bound};
      }
      case 8: {
        // Shifting by 18 to 31 leaves 14 bits down to 1, so the result fits int and is not
        // negative. A shift of 18 gives values below 16384, a shift of 31 only 0 or 1.
        int shift = 18 + below(14);
        return {"(int)(" + unsignedExpr(depth - 1) + " >> " + std::to_string(shift) + ")", int64_t(1) << (32 - shift)};
      }
      default: return {"(int)" + clamped(doubleExpr(depth - 1)), 1000000};
    }
  }

  std::string doubleLeaf(int depth) {
    switch (below(4)) {
      case 0: return dyadic();
      case 1:
        if (std::string c = call(depth, doubleType); !c.empty()) return c;
        [[fallthrough]];
      case 2:
        if (const Var* d = pickVar(true, false)) return place(*d, depth);
        [[fallthrough]];
      default: return "(double)" + smallExpr(depth - 1).text;
    }
  }

  // Doubles are multiplied by constants and divided by powers of two only, so that their
  // values stay few bits long and are the same whether kept in a wider register or not.
  std::string doubleExpr(int depth) {
    if (depth <= 0 || chance(25)) return doubleLeaf(depth);
    switch (below(6)) {
      case 0: return "(" + doubleExpr(depth - 1) + (chance(50) ? " + " : " - ") + doubleExpr(depth - 1) + ")";
      // The factor is 1.5, 2.5 or 3.5, which need at most three significant bits, with either
      // sign.
      case 1: return "(" + doubleExpr(depth - 1) + " * " + (chance(50) ? "-" : "") + std::to_string(1 + below(3)) + ".5)";
      case 2: return "(" + doubleExpr(depth - 1) + " / " + pick(std::vector<std::string>{"2.0", "4.0", "8.0"}) + ")";
      case 3: return "-(" + doubleExpr(depth - 1) + ")";
      case 4: return "(" + condition(depth - 1) + " ? " + doubleExpr(depth - 1) + " : " + doubleExpr(depth - 1) + ")";
      default: return doubleLeaf(depth);
    }
  }

  std::string condition(int depth) {
    static const std::vector<std::string> relations = {"<", "<=", ">", ">=", "==", "!="};
    // The joined form, which calls condition() again, is offered only above depth 0. The others
    // keep the same depth, since the expression generators lower it before coming back here.
    switch (below(depth > 0 ? 6 : 5)) {
      case 0: return "(" + unsignedExpr(depth) + " " + pick(relations) + " " + unsignedExpr(depth) + ")";
      case 1:
      case 2: return "(" + smallExpr(depth).text + " " + pick(relations) + " " + smallExpr(depth).text + ")";
      case 3: return "(" + doubleExpr(depth) + " " + pick(relations) + " " + doubleExpr(depth) + ")";
      case 4: return "!(" + unsignedExpr(depth) + ")";
      default:
        return "(" + condition(depth - 1) + (chance(50) ? " && " : " || ") + condition(depth - 1) + ")";
    }
  }

  // A value for a variable or parameter of the type.
  std::string valueOf(int type, int depth) {
    // Clamping here bounds plain assignments, double arguments and double results alike, so large
    // values do not pass from one function to the next.
    if (type == doubleType) return clamped(doubleExpr(depth));
    return chance(50) ? unsignedExpr(depth) : smallExpr(depth).text;
  }

  // v op= value, with what each type allows; empty when none fits.
  std::string compound(const Var& v, const std::string& target, int depth) {
    const CType& t = types[size_t(v.type)];
    // Must come before the tests of isSigned, which is set for double too.
    if (v.type == doubleType) {
      if (chance(30)) return target + (chance(50) ? " *= 0.5;" : " /= 2.0;");
      return target + (chance(50) ? " += " : " -= ") + clamped(doubleExpr(depth)) + ";";
    }
    static const std::vector<std::string> bitwise = {" &= ", " |= ", " ^= "};
    int kind = below(5);
    // An int or long target may already hold any value, so adding or multiplying could overflow;
    // bitwise operators can't.
    if (kind == 0 || (t.isSigned && t.bytes == 4))
      return target + pick(bitwise) + (chance(50) ? unsignedExpr(depth) : smallExpr(depth).text) + ";";
    if (t.isSigned) {
      if (kind == 1) return target + (chance(50) ? " /= (" : " %= (") + smallExpr(depth).text + " | 1);";
      // A char or short target is promoted to int, so the product is at most 32768 * 16384, or
      // 2^29. The result is then converted back to the narrow type.
      if (kind == 2) return target + " *= " + reduced(smallExpr(depth), smallLimit).text + ";";
      return target + (chance(50) ? " += " : " -= ") + reduced(smallExpr(depth), 1 << 20).text + ";";
    }
    if (kind == 1) return target + (chance(50) ? " /= (" : " %= (") + unsignedExpr(depth) + " | 1u);";
    if (kind == 2) {
      // Narrow unsigned targets are promoted to signed int, so the count stops at 15: 65535 << 15
      // is 2147450880, just below 2^31, while a count of 16 would overflow.
      std::string mask = t.bytes == 4 ? " & 31u)" : " & 15u)";
      return target + (chance(50) ? " <<= (" : " >>= (") + unsignedExpr(depth) + mask + ";";
    }
    static const std::vector<std::string> arithmetic = {" += ", " -= ", " *= "};
    return target + pick(arithmetic) + unsignedExpr(depth) + ";";
  }

  void line(std::string& out, int indent, const std::string& text) { out += std::string(size_t(indent) * 4, ' ') + text + "\n"; }

  // Tries the other class of variable when the wanted one has nothing assignable, and writes
  // nothing if both fail; block() makes up for that.
  void assignment(std::string& out, int indent) {
    bool toDouble = chance(20);
    const Var* v = pickVar(toDouble, true);
    if (!v) v = pickVar(!toDouble, true);
    if (!v) return;
    std::string target = place(*v, 2);
    if (chance(40)) line(out, indent, compound(*v, target, 3));
    else line(out, indent, target + " = " + valueOf(v->type, 3) + ";");
  }

  void print(std::string& out, int indent) {
    switch (below(5)) {
      case 0: line(out, indent, "printf(\"%d\\n\", " + smallExpr(3).text + ");"); break;
      case 1: line(out, indent, "printf(\"%u %x\\n\", " + unsignedExpr(3) + ", " + unsignedExpr(2) + ");"); break;
      case 2: line(out, indent, "printf(\"%c\\n\", 'a' + (int)(" + unsignedExpr(3) + " % 26u));"); break;
      // The clamp keeps the product within 1000000000, which fits int. Three decimals are kept, so
      // 1.625 prints as 1625.
      case 3: line(out, indent, "printf(\"%d\\n\", (int)(" + clamped(doubleExpr(3)) + " * 1000));"); break;
      default: {
        const Var* v = pickVar(chance(20), false);
        if (v) printValue(out, indent, v->name, place(*v, 2), v->type);
      }
    }
  }

  // The label is printed beside the value so that a difference in output names the variable.
  // double is tested first because its entry counts as signed as well.
  void printValue(std::string& out, int indent, const std::string& label, const std::string& value, int type) {
    const CType& t = types[size_t(type)];
    std::string format = "printf(\"%s ";
    if (type == doubleType) line(out, indent, format + "%d\\n\", \"" + label + "\", (int)(clampd(" + value + ") * 1000));");
    else if (t.isSigned) line(out, indent, format + "%d\\n\", \"" + label + "\", (int)" + value + ");");
    else line(out, indent, format + "%u\\n\", \"" + label + "\", (unsigned)" + value + ");");
  }

  // Statements, or an empty one where none could be written (a label needs one).
  void block(std::string& out, int indent, int statements) {
    size_t before = out.size();
    for (int i = 0; i < statements; ++i) statement(out, indent);
    if (out.size() == before) line(out, indent, ";");
  }

  void statement(std::string& out, int indent) {
    int kind = below(12);
    // Limits nesting: from the fourth level of indentation on only assignments are written, and
    // these open no block.
    if (indent > 3) kind = 0;
    switch (kind) {
      case 0:
      case 1:
      case 2:
      case 3: assignment(out, indent); break;
      case 4:
      case 5:
        if (inMain) print(out, indent);
        else assignment(out, indent);
        break;
      case 6:
      case 7:
        line(out, indent, "if (" + condition(2) + ") {");
        block(out, indent + 1, 1 + below(3));
        if (chance(50)) {
          line(out, indent, "} else {");
          block(out, indent + 1, 1 + below(2));
        }
        line(out, indent, "}");
        break;
      case 8:
      case 9: {
        // Each body declares just i0 and i1, so a third nested loop would have no counter.
        if (loopDepth > 1) return assignment(out, indent);
        std::string counter = "i" + std::to_string(loopDepth);
        line(out, indent, "for (" + counter + " = 0; " + counter + " < " + std::to_string(1 + below(5)) + "; " + counter + "++) {");
        ++loopDepth;
        // The counter is readable in the body but not assignable, so the body can't alter the trip
        // count. It is taken out again after the block, which works because nested loops remove
        // their own entries first.
        visible.push_back({counter, 4, false, false, false, true});
        block(out, indent + 1, 1 + below(3));
        visible.pop_back();
        --loopDepth;
        line(out, indent, "}");
        break;
      }
      default: switchStatement(out, indent);
    }
  }

  void switchStatement(std::string& out, int indent) {
    bool negative = chance(40);
    // The masks make every label reachable: 0 to 15 less 8 gives -8 to 7, and the other form gives
    // 0 to 7. Labels are drawn from the same ranges.
    std::string selector = negative ? "(int)(" + unsignedExpr(2) + " & 15u) - 8" : "(" + unsignedExpr(2) + ") & 7u";
    line(out, indent, "switch (" + selector + ") {");
    std::vector<int> cases;
    int count = 1 + below(4);
    // Repeated labels are drawn again, as C forbids duplicates. At most 4 are wanted out of at
    // least 8 values, so the loop finds enough.
    while (int(cases.size()) < count) {
      int c = negative ? below(16) - 8 : below(8);
      if (std::find(cases.begin(), cases.end(), c) == cases.end()) cases.push_back(c);
    }
    for (int c : cases) {
      line(out, indent, "case " + std::to_string(c) + ":");
      block(out, indent + 1, 1 + below(2));
      // A quarter of the cases fall through into the next label.
      if (chance(75)) line(out, indent + 1, "break;");
    }
    if (chance(60)) {
      line(out, indent, "default:");
      block(out, indent + 1, 1);
    }
    line(out, indent, "}");
  }

  std::string initializer(int type) {
    if (type == doubleType) return dyadic();
    const CType& t = types[size_t(type)];
    // A signed char gets -128 to 127; short, int and long share -30000 to 29999, which fits the
    // narrowest of them.
    if (t.isSigned) return std::to_string(below(t.bytes == 1 ? 256 : 60000) - (t.bytes == 1 ? 128 : 30000));
    return std::to_string(below(t.bytes == 1 ? 256 : 65536));
  }

  // Declarations of scalars, an array or two and a pointer to a scalar; the variables
  // become visible.
  void declarations(std::string& out, int indent, const std::string& prefix, bool global, int count) {
    for (int i = 0; i < count; ++i) {
      int type = below(int(types.size()));
      std::string name = prefix + std::to_string(i);
      std::string declaration = std::string(types[size_t(type)].name) + " " + name;
      if (chance(25)) {
        declaration += "[8] = {";
        for (int e = 0; e < arrayLength; ++e) declaration += (e ? ", " : "") + initializer(type);
        line(out, indent, declaration + "};");
        visible.push_back({name, type, true});
      } else {
        line(out, indent, declaration + " = " + initializer(type) + ";");
        visible.push_back({name, type});
        // The pointer gives its scalar a second name, so a write through one must be seen through
        // the other. Both entries are assignable, and place() writes the pointer with its star.
        if (!global && chance(30)) {
          line(out, indent, std::string(types[size_t(type)].name) + " *p" + name + " = &" + name + ";");
          visible.push_back({"p" + name, type, false, true});
        }
      }
    }
  }

  // Expects callable to be the index of f, so that the body sees only finished functions. The
  // result type is settled first because the header and the return statement both need it.
  void function(std::string& out, Function& f) {
    f.result = below(int(types.size()));
    visible = {};
    for (Var g : globals) {
      // Globals are copied as read-only, which keeps functions free of side effects; program()
      // keeps the originals assignable for main.
      g.assignable = false;
      visible.push_back(g);
    }
    std::string header = std::string(types[size_t(f.result)].name) + " " + f.name + "(";
    int parameters = below(5);
    for (int i = 0; i < parameters; ++i) {
      int type = below(int(types.size()));
      f.parameters.push_back(type);
      std::string name = "a" + std::to_string(i);
      header += std::string(i ? ", " : "") + types[size_t(type)].name + " " + name;
      visible.push_back({name, type});
    }
    line(out, 0, header + (parameters ? ")" : "void)"));
    line(out, 0, "{");
    line(out, 1, "int i0, i1;");
    declarations(out, 1, "l", false, 1 + below(3));
    block(out, 1, 1 + below(4));
    line(out, 1, "return " + valueOf(f.result, 3) + ";");
    line(out, 0, "}");
    line(out, 0, "");
  }

  // The order matters: globals are declared while visible is still empty and then saved, since
  // each function starts visible afresh. Functions follow one by one, and main comes last, when
  // all of them can be called.
  std::string program() {
    std::string out =
        "int printf(const char *format, ...);\n\n"
        "static double clampd(double d)\n{\n    return d > 1000000.0 ? 1000000.0 : d < -1000000.0 ? -1000000.0 : d;\n}\n\n";
    declarations(out, 0, "g", true, 3 + below(4));
    globals = visible;
    out += "\n";
    int count = 2 + below(3);
    // Sized before any body is written, so the reference passed to function() stays valid
    // throughout.
    functions.resize(size_t(count));
    for (int i = 0; i < count; ++i) {
      callable = size_t(i);
      functions[size_t(i)].name = "f" + std::to_string(i);
      function(out, functions[size_t(i)]);
    }
    callable = functions.size();
    inMain = true;
    // Drops the last function's locals and makes the globals assignable again.
    visible = globals;
    line(out, 0, "int main(void)");
    line(out, 0, "{");
    line(out, 1, "int i0, i1;");
    declarations(out, 1, "m", false, 2 + below(3));
    block(out, 1, 5 + below(6));
    for (const Var& v : visible) {
      // The scalar a pointer refers to is in the list itself, so its value is printed anyway.
      if (v.pointer) continue;
      if (!v.array) printValue(out, 1, v.name, v.name, v.type);
      else
        for (int e = 0; e < arrayLength; ++e) {
          std::string element = v.name + "[" + std::to_string(e) + "]";
          printValue(out, 1, element, element, v.type);
        }
    }
    // The mask gives an exit code of 0 to 63; if only doubles are in scope, the code is 0.
    const Var* last = pickVar(false, false);
    line(out, 1, "return " + (last ? "(int)((unsigned)" + place(*last, 0) + " & 63u)" : std::string("0")) + ";");
    line(out, 0, "}");
    return out;
  }
};

}  // namespace

std::string randomArithmeticProgram(uint32_t seed) { return Generator(seed).program(); }
