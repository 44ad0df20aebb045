#include "random_macro_programs_test_support.h"

#include "random_choices.h"

#include <cctype>
#include <random>
#include <vector>

namespace {

struct Generator : RandomChoices {
  bool inBody = false;  // a newline would end the definition

  explicit Generator(uint32_t seed) : RandomChoices(seed) {}
};

const std::vector<std::string> objectNames = {"M0", "M1", "M2", "M3"};
const std::vector<std::string> unaryNames = {"F0", "F1", "F2"};  // one parameter
const std::vector<std::string> binaryNames = {"G0", "G1"};       // two parameters
const std::vector<std::string> pasteNames = {"C0"};              // p ## q
const std::vector<std::string> plainNames = {"a", "b", "y", "M", "F", "G", "_"};
const std::vector<std::string> numbers = {"1", "2", "10", "5"};
// Operands of a paste: a name and what may follow a name, or two parts of a number.
const std::vector<std::string> pasteSecond = {"a", "b", "1", "2", "0", "_"};
struct NumberParts {
  const char* first;
  const char* second;
};
const std::vector<NumberParts> numberParts = {{"1", "2"}, {"0x", "1F"}, {"1e", "5"}, {"1.", "5"}, {"0", "7"}};
const std::vector<std::string> operators = {"-", "+", "&", "*", "!", "~", ".", "<", "=", "|"};

bool isWord(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Appends a token, with or without a blank before it; a blank where the two would be
// read as one token.
void put(Generator& g, std::string& out, const std::string& token) {
  bool apart = !out.empty() && out.back() != ' ' && out.back() != '(' &&
               (isWord(out.back()) || isWord(token[0]) || g.chance(50) ||
                (token[0] != '(' && token[0] != ')' && token[0] != '[' && token[0] != ']' &&
                 out.back() != ')' && out.back() != '[' && out.back() != ']'));
  if (apart || (!out.empty() && g.chance(20))) out += ' ';
  out += token;
}

void items(Generator& g, std::string& out, int depth, int count, const std::vector<std::string>& params);

void invocation(Generator& g, std::string& out, int depth, const std::vector<std::string>& params) {
  int kind = g.below(3);
  const std::string& name = kind == 0 ? g.pick(unaryNames) : kind == 1 ? g.pick(binaryNames) : g.pick(pasteNames);
  put(g, out, name);
  if (g.chance(15)) out += g.chance(50) || g.inBody ? " " : "\n";
  put(g, out, "(");
  int arguments = kind == 0 ? 1 : kind == 1 ? 2 : 0;
  for (int i = 0; i < arguments; ++i) {
    if (i) put(g, out, ",");
    items(g, out, depth + 1, 1 + g.below(3), params);
  }
  if (kind == 2) {
    NumberParts number = g.pick(numberParts);
    bool numeric = !g.inBody && g.chance(30);  // "0x" alone is no constant for #define
    put(g, out, numeric ? number.first : g.pick(plainNames));
    put(g, out, ",");
    put(g, out, numeric ? number.second : g.pick(pasteSecond));
  }
  put(g, out, ")");
}

void item(Generator& g, std::string& out, int depth, const std::vector<std::string>& params) {
  int choice = g.below(100);
  if (!params.empty() && choice < 25) return put(g, out, g.pick(params));
  if (choice < 40 && depth < 3) return invocation(g, out, depth, params);
  if (choice < 50) return put(g, out, g.pick(objectNames));
  if (choice < 55) return put(g, out, g.pick(unaryNames));  // a name without '('
  if (choice < 70) return put(g, out, g.pick(plainNames));
  if (choice < 78) return put(g, out, g.pick(numbers));
  if (choice < 85 && depth < 3) {
    put(g, out, g.chance(50) ? "(" : "[");
    char closing = out.back() == '(' ? ')' : ']';
    items(g, out, depth + 1, 1 + g.below(2), params);
    return put(g, out, std::string(1, closing));
  }
  put(g, out, g.pick(operators));
}

void items(Generator& g, std::string& out, int depth, int count, const std::vector<std::string>& params) {
  for (int i = 0; i < count; ++i) item(g, out, depth, params);
}

// A replacement starts with a plain token: a '(' that only an expansion brings would
// meet a function-like name before it, and this preprocessor looks for the '(' in the
// text as it stands while the other looks in expanded arguments.
std::string body(Generator& g, const std::vector<std::string>& params) {
  std::string out;
  g.inBody = true;
  put(g, out, g.chance(50) ? g.pick(plainNames) : g.pick(operators));
  items(g, out, 1, g.below(4), params);
  if (!params.empty() && g.chance(25)) {
    put(g, out, "#");
    out += g.pick(params);
  }
  g.inBody = false;
  return out;
}

}  // namespace

std::string randomMacroProgram(uint32_t seed) {
  Generator g(seed);
  std::string program;
  const std::vector<std::string> one = {"p"}, two = {"p", "q"};
  for (const std::string& name : objectNames) program += "#define " + name + " " + body(g, {}) + "\n";
  for (const std::string& name : unaryNames) program += "#define " + name + "(p) " + body(g, one) + "\n";
  for (const std::string& name : binaryNames)
    program += "#define " + name + "(p, q) " + body(g, two) + "\n";
  program += "#define C0(p, q) p ## q\n";
  for (int line = 0; line < 6; ++line) {
    std::string use;
    items(g, use, 0, 1 + g.below(4), {});
    program += use + " ;\n";
  }
  for (const auto* names : {&objectNames, &unaryNames, &binaryNames, &pasteNames})
    for (const std::string& name : *names) program += "#undef " + name + "\n";
  return program;
}
