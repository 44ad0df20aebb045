/*
 * Makes random variants of C source text for fuzzing. cTokens cuts a text into tokens held as byte
 * offsets, and the mutators use them to choose a place, edit the text where it stands and return
 * false when they find nothing to work on. Offsets hold only until the text changes, so each
 * mutator that needs tokens cuts them anew, and one that edits two places does the later one
 * first. All random choices come from the input's generator. mutateCSource hands the table of
 * mutators to mutateInRounds, which applies them.
 */
#include "c_mutators.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <optional>

#include "mutation_rounds.h"

namespace {

// The first match wins, so a longer punctuator must stand before its own beginning: with << ahead
// of <<=, the latter would be cut into << and =.
constexpr std::string_view punctuators[] = {"<<=", ">>=", "...", "->", "++", "--", "<<", ">>",
                                            "<=",  ">=",  "==",  "!=", "&&", "||", "*=", "/=",
                                            "%=",  "+=",  "-=",  "&=", "^=", "|=", "##"};

// The cast is needed because isalnum is undefined for negative values, and mutated text holds
// bytes such as 0x80 and 0xff. The dollar sign counts as a letter.
bool isIdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }
bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Skips white space, comments and line splices; tells whether a line ended on the way.
size_t skipSpace(std::string_view t, size_t i, bool* newline) {
  while (i < t.size()) {
    // The flag is only ever set here, never cleared; the caller resets it. A line end inside a
    // block comment does not set it, as such a comment counts as one space.
    if (t[i] == '\n') {
      *newline = true;
      ++i;
    } else if (std::isspace(static_cast<unsigned char>(t[i]))) {
      ++i;
    } else if (t.substr(i, 2) == "\\\n") {
      // A splice joins two lines, so no line end is noted and a directive goes on over it.
      i += 2;
    } else if (t.substr(i, 2) == "/*") {
      size_t close = t.find("*/", i + 2);
      // A comment that is never closed takes the rest of the text.
      i = close == t.npos ? t.size() : close + 2;
    } else if (t.substr(i, 2) == "//") {
      // Stops at the line end and not behind it, so that the next pass notes the new line.
      i = std::min(t.find('\n', i), t.size());
    } else {
      break;
    }
  }
  return i;
}

// A literal ends at its closing quote, or before the end of its line when it has none.
size_t quotedEnd(std::string_view t, size_t i) {
  char quote = t[i];
  size_t j = i + 1;
  while (j < t.size() && t[j] != quote && t[j] != '\n') j += t[j] == '\\' ? 2 : 1;
  // A backslash skips two characters, so one at the very end of the text carries j past it. For a
  // quote and a backslash alone, j goes from 1 to 3 and is brought back to 2.
  return j < t.size() && t[j] == quote ? j + 1 : std::min(j, t.size());
}

size_t numberEnd(std::string_view t, size_t i) {
  size_t j = i;
  while (j < t.size()) {
    // A sign belongs to the number after an exponent letter: 1e+5 is one token, and so is 0xE+1,
    // as in C's preprocessing numbers. The first character is a digit or a point, so t[j - 1] is
    // never read before the token.
    bool sign = (t[j] == '+' || t[j] == '-') && std::string_view("eEpP").find(t[j - 1]) != t.npos;
    if (!isIdentifierChar(t[j]) && t[j] != '.' && !sign) break;
    ++j;
  }
  return j;
}

// The end is always beyond i, which keeps the loop of cTokens moving. The order of the tests
// matters: the L of a wide literal and the digits of a number would otherwise pass as an
// identifier.
size_t tokenEnd(std::string_view t, size_t i) {
  char c = t[i];
  if (c == '"' || c == '\'') return quotedEnd(t, i);
  if (c == 'L' && i + 1 < t.size() && (t[i + 1] == '"' || t[i + 1] == '\'')) return quotedEnd(t, i + 1);
  if (isDigit(c) || (c == '.' && i + 1 < t.size() && isDigit(t[i + 1]))) return numberEnd(t, i);
  if (isIdentifierChar(c)) {
    while (i < t.size() && isIdentifierChar(t[i])) ++i;
    return i;
  }
  for (std::string_view p : punctuators)
    if (t.substr(i, p.size()) == p) return i + p.size();
  // Whatever no rule knows, a stray backslash or a null byte for instance, is a token of one
  // character.
  return i + 1;
}

}  // namespace

std::vector<CToken> cTokens(std::string_view text) {
  std::vector<CToken> tokens;
  // The start of the text counts as the start of a line, so a # there opens a directive.
  bool lineStart = true;
  bool directive = false;
  for (size_t i = skipSpace(text, 0, &lineStart); i < text.size(); i = skipSpace(text, i, &lineStart)) {
    // Only the first token of a line decides, and the answer holds until the next line starts. In
    // "#define A \" continued by "1", the 1 is still inside the directive.
    if (lineStart) directive = text[i] == '#';
    lineStart = false;
    size_t end = tokenEnd(text, i);
    tokens.push_back({i, end, directive});
    i = end;
  }
  return tokens;
}

namespace {

using Tokens = std::vector<CToken>;

// The view points into the text and is void once the text changes; a caller that edits first must
// copy it.
std::string_view textOf(const std::string& text, const CToken& t) {
  return std::string_view(text).substr(t.begin, t.end - t.begin);
}

std::string repeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// The indices of the tokens outside directives that the test accepts.
template <class Test>
std::vector<size_t> tokensWhere(const std::string& text, const Tokens& tokens, Test test) {
  std::vector<size_t> found;
  // The test gets the index as well as the text, so that it can look at the neighbouring tokens.
  for (size_t i = 0; i < tokens.size(); ++i)
    if (!tokens[i].inDirective && test(i, textOf(text, tokens[i]))) found.push_back(i);
  return found;
}

void replaceToken(std::string& text, const CToken& t, std::string_view with) {
  text.replace(t.begin, t.end - t.begin, with);
}

bool flipBytes(std::string& text, CMutationInput& in) {
  if (text.empty()) return false;
  const unsigned char telling[] = {0, '\n', '\\', '"', '\'', '{', '}', '(', ')', ';', '#', '?', 0x80, 0xff};
  // One to four bytes change. Each either has one bit flipped or is overwritten by a byte that
  // means something to a lexer, such as a quote, a brace or a null.
  for (int n = 1 + in.random.below(4); n > 0; --n) {
    char& c = text[size_t(in.random.below(int(text.size())))];
    c = in.random.chance(50) ? char(c ^ (1 << in.random.below(8))) : char(in.random.pick(telling));
  }
  return true;
}

// Where a run of one to longest tokens lies in the text; none when it has no tokens.
std::optional<CToken> tokenRun(const std::string& text, RandomChoices& random, int longest) {
  Tokens tokens = cTokens(text);
  if (tokens.empty()) return std::nullopt;
  size_t first = size_t(random.below(int(tokens.size())));
  // A run that would go past the last token is shortened to end there. White space and comments
  // between its tokens belong to the run, and tokens of directives may be in it.
  size_t last = std::min(first + size_t(random.below(longest)), tokens.size() - 1);
  return CToken{tokens[first].begin, tokens[last].end};
}

bool deleteTokens(std::string& text, CMutationInput& in) {
  std::optional<CToken> run = tokenRun(text, in.random, 3);
  if (run) text.erase(run->begin, run->end - run->begin);
  return run.has_value();
}

bool duplicateTokens(std::string& text, CMutationInput& in) {
  std::optional<CToken> run = tokenRun(text, in.random, 8);
  if (!run) return false;
  // Half of the entries give a single copy. The largest turns a run of 8 tokens into 800 more.
  const int times[] = {1, 1, 1, 2, 8, 100};
  // The blank before each copy keeps its first token from merging with the one in front.
  text.insert(run->end,
              repeated(" " + text.substr(run->begin, run->end - run->begin), in.random.pick(times)));
  return true;
}

bool swapTokens(std::string& text, CMutationInput& in) {
  Tokens tokens = cTokens(text);
  if (tokens.size() < 2) return false;
  size_t a = size_t(in.random.below(int(tokens.size())));
  size_t b = size_t(in.random.below(int(tokens.size()) - 1));
  // Drawing from one index fewer and stepping over a gives two different tokens. Of 5 tokens with
  // a = 2, b is drawn from 0 to 3, and 2 and 3 become 3 and 4.
  if (b >= a) ++b;
  const CToken& first = tokens[std::min(a, b)];
  const CToken& second = tokens[std::max(a, b)];
  // Must be a copy, since the next replacement overwrites these bytes.
  std::string secondText(textOf(text, second));
  // The later token goes first: a change of length there leaves the offsets of the earlier one
  // valid.
  replaceToken(text, second, std::string(textOf(text, first)));
  replaceToken(text, first, secondText);
  return true;
}

// The head of this source up to a token, then the tail of another from a token.
bool spliceSources(std::string& text, CMutationInput& in) {
  if (in.seeds.empty()) return false;
  const std::string& other = in.random.pick(in.seeds);
  auto cutAt = [&in](const std::string& s) {
    Tokens tokens = cTokens(s);
    // A source without tokens is cut at its end: as the head it is kept whole, as the tail it adds
    // nothing.
    return tokens.empty() ? s.size() : tokens[size_t(in.random.below(int(tokens.size())))].begin;
  };
  size_t head = cutAt(text);
  text = text.substr(0, head) + other.substr(cutAt(other));
  return true;
}

bool cutSource(std::string& text, CMutationInput& in) {
  if (text.empty()) return false;
  // The new length is below the old, so at least one byte goes. The cut may fall inside a token,
  // unlike that of spliceSources.
  text.resize(size_t(in.random.below(int(text.size()))));
  return true;
}

// A construct that the end of the file leaves open.
bool leaveConstructOpen(std::string& text, CMutationInput& in) {
  // The escaped question mark keeps the trigraph for a backslash from being replaced in this file;
  // the fuzzed text gets it unescaped.
  const char* const openings[] = {
      "/*",
      "/* comment",
      "\"abc",
      "'a",
      "L\"",
      "'\\",
      "\"\\",
      "#if 1\n",
      "#ifdef X\n",
      "#else\n",
      "#define M(a) a\nM(",
      "#define S \\",
      "\\",
      "?\?/",
      "#include \"",
      "#include <",
      "#",
      "{",
      "(",
      "[",
      "int f(void) {",
      "x = ",
      "0x",
      "1e+",
      "struct S {",
      "enum {",
      "switch (1) { case",
      "sizeof(",
      "typedef",
  };
  Tokens tokens = cTokens(text);
  // Mostly the opening follows a cut at a token, so that it lands in the middle of the program;
  // otherwise it follows the whole text.
  if (!tokens.empty() && in.random.chance(70))
    text.resize(tokens[size_t(in.random.below(int(tokens.size())))].begin);
  text += in.random.pick(openings);
  return true;
}

// The mild mutators: a program they change stays a program, most of the time.

bool isIntegerConstant(std::string_view t) {
  // In a hexadecimal number e is a digit, so 0x1e is an integer while 1e5 is not.
  bool hex = t.size() > 1 && (t[1] == 'x' || t[1] == 'X');
  return isDigit(t[0]) && t.find('.') == t.npos && (hex || t.find_first_of("eE") == t.npos);
}

bool changeConstant(std::string& text, CMutationInput& in) {
  Tokens tokens = cTokens(text);
  std::vector<size_t> found =
      tokensWhere(text, tokens, [](size_t, std::string_view t) { return isIntegerConstant(t); });
  if (found.empty()) return false;
  const char* const values[] = {
      "0",     "1",     "2",     "3",          "7",          "8",          "15",         "16",
      "31",    "32",    "33",    "127",        "128",        "255",        "256",        "32767",
      "32768", "65535", "65536", "2147483647", "2147483648", "4294967295", "0x80000000", "0xffffffffu"};
  const CToken& token = tokens[in.random.pick(found)];
  size_t value = size_t(in.random.below(int(std::size(values))));
  // When the drawn value is what already stands there, the next one is taken: 31 becomes 32. Only
  // the spelling is compared, so 0x1f may become 31.
  if (textOf(text, token) == values[value]) value = (value + 1) % std::size(values);
  replaceToken(text, token, values[value]);
  return true;
}

// Replaces a token of one of the families by another member of its family.
bool replaceInFamily(std::string& text, CMutationInput& in,
                     std::span<const std::vector<std::string_view>> families) {
  Tokens tokens = cTokens(text);
  auto familyOf = [&](std::string_view t) -> const std::vector<std::string_view>* {
    for (const auto& family : families)
      if (std::find(family.begin(), family.end(), t) != family.end()) return &family;
    return nullptr;
  };
  std::vector<size_t> found =
      tokensWhere(text, tokens, [&](size_t, std::string_view t) { return familyOf(t) != nullptr; });
  if (found.empty()) return false;
  const CToken& token = tokens[in.random.pick(found)];
  // The pointer cannot be null, as found holds only tokens that have a family.
  const auto& family = *familyOf(textOf(text, token));
  size_t at = size_t(std::find(family.begin(), family.end(), textOf(text, token)) - family.begin());
  // The step is between 1 and the family's size less 1, so the token never replaces itself: in the
  // family of << and >>, each always gives the other. A family therefore needs at least two
  // members.
  replaceToken(text, token,
               family[(at + 1 + size_t(in.random.below(int(family.size()) - 1))) % family.size()]);
  return true;
}

bool changeOperator(std::string& text, CMutationInput& in) {
  // The single * and & are in no family, since they may also be a pointer or an address. Division
  // and remainder are missing too, so no change here brings in a division.
  static const std::vector<std::string_view> families[] = {
      {"<", ">", "<=", ">=", "==", "!="},
      {"<<", ">>"},
      {"&&", "||"},
      {"|", "^"},
      {"+", "-"},
      {"+=", "-=", "*=", "|=", "^=", "&=", "<<=", ">>="},
  };
  return replaceInFamily(text, in, families);
}

bool changeType(std::string& text, CMutationInput& in) {
  static const std::vector<std::string_view> families[] = {{"short", "int", "long"}, {"float", "double"}};
  return replaceInFamily(text, in, families);
}

// Keeps keywords from passing as operands: the void of f(void) stands between parentheses just as
// a variable can.
constexpr std::string_view keywords[] = {
    "auto",   "break",  "case",     "char",   "const",    "continue", "default",  "do",
    "double", "else",   "enum",     "extern", "float",    "for",      "goto",     "if",
    "int",    "long",   "register", "return", "short",    "signed",   "sizeof",   "static",
    "struct", "switch", "typedef",  "union",  "unsigned", "void",     "volatile", "while"};

bool isIdentifier(std::string_view t) {
  return !isDigit(t[0]) && isIdentifierChar(t[0]) &&
         std::find(std::begin(keywords), std::end(keywords), t) == std::end(keywords);
}

// A constant, or an identifier between tokens that only an expression has around an operand.
std::vector<size_t> operands(const std::string& text, const Tokens& tokens) {
  // The single * is left out, because in a declaration such as int *p; the name after it is no
  // operand. The set after leaves out = and (, so in x = f(a); only a qualifies: x is assigned to,
  // and f is called.
  static const std::vector<std::string_view> before = {
      "=", "return", "(",  "+",  "-",  ",",  "<",  ">",  "<=", ">=", "==", "!=", "&&", "||", "!",  "?", ":",
      "[", "+=",     "-=", "*=", "/=", "|=", "&=", "^=", "%",  "/",  "&",  "|",  "^",  "~",  "<<", ">>"};
  static const std::vector<std::string_view> after = {";",  ")", "+", "-",  "*",  "/",  "%",  ",",
                                                      "]",  "<", ">", "<=", ">=", "==", "!=", "&&",
                                                      "||", "?", ":", "&",  "|",  "^",  "<<", ">>"};
  auto among = [&](size_t i, const std::vector<std::string_view>& set) {
    // An index past the end is in no set, so an identifier that is the last token is refused.
    return i < tokens.size() && std::find(set.begin(), set.end(), textOf(text, tokens[i])) != set.end();
  };
  return tokensWhere(text, tokens, [&](size_t i, std::string_view t) {
    // A constant needs no look at its neighbours; array sizes and case labels are taken too.
    if (isIntegerConstant(t)) return true;
    return isIdentifier(t) && i > 0 && among(i - 1, before) && among(i + 1, after);
  });
}

struct DeepForm {
  std::string (*build)(std::string_view operand, int depth);
};
// For x and a depth of 4 the forms give ((((x)))), (x+x+x+x), (x+(x+(x+x))), (x*x*x*x), (!!!!x)
// and four casts before x. The first sum nests to the left, the second to the right. Outer
// parentheses keep the operators around the operand from binding into the form, which for the
// right-nested sum needs a depth of at least 2.
constexpr DeepForm deepForms[] = {
    {[](std::string_view x, int n) { return repeated("(", n) + std::string(x) + repeated(")", n); }},
    {[](std::string_view x, int n) {
      return "(" + std::string(x) + repeated("+" + std::string(x), n - 1) + ")";
    }},
    {[](std::string_view x, int n) {
      return repeated("(" + std::string(x) + "+", n - 1) + std::string(x) + repeated(")", n - 1);
    }},
    {[](std::string_view x, int n) {
      return "(" + std::string(x) + repeated("*" + std::string(x), n - 1) + ")";
    }},
    {[](std::string_view x, int n) { return "(" + repeated("!!", n / 2) + std::string(x) + ")"; }},
    {[](std::string_view x, int n) { return "(" + repeated("(int)", n) + std::string(x) + ")"; }},
};

// An operand becomes a deep expression of itself: nested parentheses, long sums and
// products, chains of ! and of casts.
bool deepenExpression(std::string& text, CMutationInput& in) {
  Tokens tokens = cTokens(text);
  std::vector<size_t> found = operands(text, tokens);
  if (found.empty()) return false;
  // The largest depth makes 20000 casts of 5 characters each, about 100 KB from a single operand.
  const int depths[] = {2, 20, 97, 300, 3000, 20000};
  const CToken& token = tokens[in.random.pick(found)];
  replaceToken(text, token, in.random.pick(deepForms).build(textOf(text, token), in.random.pick(depths)));
  return true;
}

// The statements of a block go into blocks nested inside it.
bool nestBlocks(std::string& text, CMutationInput& in) {
  Tokens tokens = cTokens(text);
  // The token count stands for a brace without a partner, as no index reaches it.
  std::vector<size_t> closing(tokens.size(), tokens.size());
  std::vector<size_t> open;
  for (size_t i = 0; i < tokens.size(); ++i) {
    std::string_view t = textOf(text, tokens[i]);
    // Braces inside macro definitions need not balance, so they must not disturb the pairing.
    if (tokens[i].inDirective) continue;
    if (t == "{") open.push_back(i);
    // A closing brace with nothing open is passed over; mutated text may well hold one.
    if (t == "}" && !open.empty()) {
      closing[open.back()] = i;
      open.pop_back();
    }
  }
  // Tokens that come before the brace of a function body or a statement. The = of an initialiser
  // and the tag of a struct are not among them, since blocks cannot nest there.
  static const std::vector<std::string_view> before = {")", "{", ";", "}", "else", "do", ":"};
  std::vector<size_t> found = tokensWhere(text, tokens, [&](size_t i, std::string_view t) {
    return t == "{" && closing[i] < tokens.size() && i > 0 &&
           std::find(before.begin(), before.end(), textOf(text, tokens[i - 1])) != before.end();
  });
  if (found.empty()) return false;
  const int depths[] = {2, 90, 200, 1000};
  size_t at = in.random.pick(found);
  int depth = in.random.pick(depths);
  // The closing braces go in first, as they lie further on and leave the offset of the opening one
  // valid. With a depth of 2, { a; } becomes {{{ a; }}}.
  text.insert(tokens[closing[at]].begin, repeated("}", depth));
  text.insert(tokens[at].end, repeated("{", depth));
  return true;
}

// The flag is true for the mild mutators and false for those that may tear the text apart
// anywhere.
constexpr CMutator mutatorTable[] = {
    {"byte flip", false, flipBytes},
    {"token deletion", false, deleteTokens},
    {"token duplication", false, duplicateTokens},
    {"token swap", false, swapTokens},
    {"splice", false, spliceSources},
    {"cut", false, cutSource},
    {"unterminated end", false, leaveConstructOpen},
    {"constant change", true, changeConstant},
    {"operator change", true, changeOperator},
    {"type change", true, changeType},
    {"deep expression", true, deepenExpression},
    {"nested blocks", true, nestBlocks},
};

}  // namespace

// Only a view: the table has static storage and outlives every use of it.
const std::span<const CMutator> cMutators = mutatorTable;

// The seed stays unchanged and the variant is returned; applied is passed on as given.
std::string mutateCSource(const std::string& seed, CMutationInput& input, std::vector<std::string>* applied) {
  return mutateInRounds(seed, input, cMutators, applied);
}
