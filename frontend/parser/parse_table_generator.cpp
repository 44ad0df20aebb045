// Builds the parser's tables from grammar.txt: the LR(0) collection, LALR(1)
// lookaheads, default reductions, the folding of states that hold only one finished
// production, and the comb packing of parseCheck and parseNext.
//
//   parse_table_generator GRAMMAR OUTPUT.cpp [PRODUCTIONS.h]
//                      writes the tables and the action table, prints the figures, and
//                      writes the named productions' constants
//   parse_table_generator --bison GRAMMAR OUT.y  writes the grammar for a cross-check
//
// Exit code 1 on a malformed grammar or any LALR(1) conflict.
#include <algorithm>
#include <bitset>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <set>
#include <vector>

#include "model/token_list.h"
#include "parser/parse_tables.h"

namespace {

enum ListedTokenCode : int {
#define X(name, code, grammarName, display) TK_##name = code,
  MQZ7_TOKENS(X)
#undef X
};

struct ListedToken {
  int code;
  const char* grammarName;
};

constexpr ListedToken listedTokens[] = {
#define X(name, code, grammarName, display) {code, grammarName},
    MQZ7_TOKENS(X)
#undef X
};

constexpr int symbolCount = grammarSymbolCount;
constexpr int endOfInput = TK_END_OF_INPUT;
constexpr int firstStateBase = PA_FIRST_STATE;
constexpr int lastStateBase = PA_LAST_STATE;
constexpr int acceptAction = PA_ACCEPT;
constexpr int errorAction = PA_ERROR;
constexpr int shiftReduceBase = PA_SHIFT_REDUCE;
constexpr int checkSize = parseCheckSize;
constexpr int nextSize = parseNextSize;

using SymbolSet = std::bitset<symbolCount>;

struct Production {
  int left = 0;
  std::vector<int> right;
  bool hasAction = false;
  std::string owner;     // the subsystem whose action serves the production
  std::string action;    // the action's function; empty while the owner has none yet
  std::string constant;  // the production's named constant, P_...
};

struct Grammar {
  std::vector<std::string> names = std::vector<std::string>(symbolCount);
  std::vector<bool> terminal = std::vector<bool>(symbolCount);
  std::vector<bool> nonterminal = std::vector<bool>(symbolCount);
  std::map<std::string, int> codeOf;
  std::vector<Production> productions;
};

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "parse_table_generator: %s\n", message.c_str());
  std::exit(1);
}

void declareSymbol(Grammar& g, int code, const std::string& name, bool isTerminal,
                   int lineNumber) {
  if (code < 1 || code >= symbolCount || !g.names[code].empty() || g.codeOf.count(name))
    fail("line " + std::to_string(lineNumber) + ": bad or repeated symbol " + name);
  g.names[code] = name;
  (isTerminal ? g.terminal : g.nonterminal)[code] = true;
  g.codeOf[name] = code;
}

int symbolCode(const Grammar& g, const std::string& name, int lineNumber) {
  auto it = g.codeOf.find(name);
  if (it == g.codeOf.end())
    fail("line " + std::to_string(lineNumber) + ": unknown symbol " + name);
  return it->second;
}

// "@owner" or "@owner:action".
void readAction(Production& p, const std::string& text, int lineNumber) {
  size_t colon = text.find(':');
  p.hasAction = true;
  p.owner = text.substr(0, colon);
  if (colon != std::string::npos) p.action = text.substr(colon + 1);
  if (p.owner.empty() || (colon != std::string::npos && p.action.empty()))
    fail("line " + std::to_string(lineNumber) + ": @owner or @owner:action expected");
}

void readProduction(Grammar& g, std::istringstream& words, int number, int lineNumber) {
  if (number != int(g.productions.size()))
    fail("line " + std::to_string(lineNumber) + ": productions must be numbered in order");
  std::string left, colon, word;
  words >> left >> colon;
  if (colon != ":") fail("line " + std::to_string(lineNumber) + ": ':' expected");
  Production p;
  p.left = symbolCode(g, left, lineNumber);
  if (!g.nonterminal[p.left])
    fail("line " + std::to_string(lineNumber) + ": left side is no nonterminal");
  while (words >> word) {
    if (word[0] == '@') readAction(p, word.substr(1), lineNumber);
    else if (word.rfind("P_", 0) == 0) p.constant = word;
    else p.right.push_back(symbolCode(g, word, lineNumber));
  }
  if (p.right.empty() || p.right.size() > 7)
    fail("line " + std::to_string(lineNumber) + ": a right side has 1 to 7 symbols");
  if (!p.constant.empty() && p.action.empty())
    fail("line " + std::to_string(lineNumber) + ": a named production without an action");
  g.productions.push_back(p);
}

// The grammar's terminals are the tokens of the token list, with the same codes and
// names.
void checkTerminalsAgainstTokenList(const Grammar& g) {
  std::vector<bool> listed(symbolCount);
  for (const ListedToken& t : listedTokens) {
    listed[t.code] = true;
    if (!g.terminal[t.code] || g.names[t.code] != t.grammarName)
      fail("token " + std::to_string(t.code) + " " + t.grammarName +
           " of the token list is not the grammar's terminal " + std::to_string(t.code));
  }
  for (int c = 1; c < symbolCount; ++c)
    if (g.terminal[c] && !listed[c])
      fail("terminal " + std::to_string(c) + " " + g.names[c] + " is not in the token list");
}

Grammar readGrammar(const char* path) {
  std::ifstream in(path);
  if (!in) fail(std::string("cannot read ") + path);
  Grammar g;
  g.productions.push_back(Production{});  // production 0, completed below
  std::string line;
  for (int lineNumber = 1; std::getline(in, line); ++lineNumber) {
    std::istringstream words(line);
    std::string first;
    if (!(words >> first) || first[0] == '#') continue;
    if (first == "%terminal" || first == "%nonterminal") {
      int code = 0;
      std::string name;
      if (!(words >> code >> name)) fail("line " + std::to_string(lineNumber) + ": bad symbol");
      declareSymbol(g, code, name, first == "%terminal", lineNumber);
    } else if (first.find_first_not_of("0123456789") == std::string::npos) {
      readProduction(g, words, std::stoi(first), lineNumber);
    } else {
      fail("line " + std::to_string(lineNumber) + ": unexpected " + first);
    }
  }
  checkTerminalsAgainstTokenList(g);
  if (int(g.productions.size()) != productionCount)
    fail("the grammar has " + std::to_string(g.productions.size()) +
         " productions, parse_tables.h expects " + std::to_string(productionCount));
  g.productions[0].left = 0;
  g.productions[0].right = {g.productions[1].left, endOfInput};
  g.names[0] = "$start";
  return g;
}

// An item is a production and a dot position, packed in one number.
using Item = int;
inline Item makeItem(int production, int dot) { return production * 8 + dot; }
inline int itemProduction(Item item) { return item / 8; }
inline int itemDot(Item item) { return item % 8; }

struct State {
  std::vector<Item> kernel;
  std::vector<Item> items;               // kernel, then closure
  std::vector<SymbolSet> lookaheads;     // by position in items
  std::map<int, int> transitions;        // symbol -> state
};

class Automaton {
 public:
  explicit Automaton(const Grammar& g) : g_(g) { computeFirstSets(); }

  void buildLr0() {
    addState({makeItem(0, 0)});
    for (size_t s = 0; s < states_.size(); ++s) {
      std::map<int, std::vector<Item>> kernels;
      for (Item item : states_[s].items) {
        const Production& p = g_.productions[itemProduction(item)];
        int dot = itemDot(item);
        if (dot < int(p.right.size())) kernels[p.right[dot]].push_back(item + 1);
      }
      for (auto& [symbol, kernel] : kernels) states_[s].transitions[symbol] = addState(kernel);
    }
  }

  void computeLookaheads() {
    for (bool changed = true; changed;) {
      changed = false;
      for (State& state : states_) {
        closeLookaheads(state);
        for (size_t i = 0; i < state.items.size(); ++i) changed |= propagate(state, i);
      }
    }
  }

  bool isFinished(Item item) const {
    return itemDot(item) == int(g_.productions[itemProduction(item)].right.size());
  }
  // A state holding nothing but one finished production.
  bool isSingleFinished(const State& s) const {
    return s.items.size() == 1 && isFinished(s.items[0]);
  }
  std::vector<State>& states() { return states_; }

 private:
  void computeFirstSets() {
    first_.assign(symbolCount, SymbolSet());
    for (int c = 0; c < symbolCount; ++c)
      if (g_.terminal[c]) first_[c].set(c);
    for (bool changed = true; changed;) {
      changed = false;
      for (const Production& p : g_.productions) {
        SymbolSet before = first_[p.left];
        first_[p.left] |= first_[p.right[0]];
        changed |= before != first_[p.left];
      }
    }
  }

  std::vector<Item> closure(std::vector<Item> items) const {
    std::vector<bool> added(symbolCount);
    for (size_t i = 0; i < items.size(); ++i) {
      const Production& p = g_.productions[itemProduction(items[i])];
      int dot = itemDot(items[i]);
      if (dot >= int(p.right.size())) continue;
      int next = p.right[dot];
      if (!g_.nonterminal[next] || added[next]) continue;
      added[next] = true;
      for (size_t q = 1; q < g_.productions.size(); ++q)
        if (g_.productions[q].left == next) items.push_back(makeItem(int(q), 0));
    }
    return items;
  }

  int addState(std::vector<Item> kernel) {
    std::sort(kernel.begin(), kernel.end());
    auto it = stateOfKernel_.find(kernel);
    if (it != stateOfKernel_.end()) return it->second;
    State s;
    s.kernel = kernel;
    s.items = closure(kernel);
    s.lookaheads.assign(s.items.size(), SymbolSet());
    states_.push_back(s);
    return stateOfKernel_[kernel] = int(states_.size() - 1);
  }

  // Within a state, from the kernel's lookaheads to the closure items'.
  void closeLookaheads(State& state) {
    for (bool changed = true; changed;) {
      changed = false;
      for (size_t i = 0; i < state.items.size(); ++i) {
        const Production& p = g_.productions[itemProduction(state.items[i])];
        int dot = itemDot(state.items[i]);
        if (dot >= int(p.right.size()) || !g_.nonterminal[p.right[dot]]) continue;
        SymbolSet follow = dot + 1 < int(p.right.size()) ? first_[p.right[dot + 1]]
                                                          : state.lookaheads[i];
        for (size_t j = state.kernel.size(); j < state.items.size(); ++j) {
          if (g_.productions[itemProduction(state.items[j])].left != p.right[dot]) continue;
          SymbolSet before = state.lookaheads[j];
          state.lookaheads[j] |= follow;
          changed |= before != state.lookaheads[j];
        }
      }
    }
  }

  bool propagate(State& state, size_t i) {
    Item item = state.items[i];
    if (isFinished(item)) return false;
    int symbol = g_.productions[itemProduction(item)].right[itemDot(item)];
    State& target = states_[state.transitions.at(symbol)];
    auto at = std::find(target.kernel.begin(), target.kernel.end(), item + 1);
    SymbolSet& into = target.lookaheads[at - target.kernel.begin()];
    SymbolSet before = into;
    into |= state.lookaheads[i];
    return before != into;
  }

  const Grammar& g_;
  std::vector<SymbolSet> first_;
  std::vector<State> states_;
  std::map<std::vector<Item>, int> stateOfKernel_;
};

// One kept state's row: the default action and the explicit entries by symbol.
struct Row {
  int defaultAction = errorAction;
  std::map<int, int> entries;
  int base = 0;
};

class TableBuilder {
 public:
  TableBuilder(const Grammar& g, Automaton& a) : g_(g), a_(a) {}

  int conflicts = 0;
  int keptStates = 0;
  int singleStates = 0;

  void buildRows() {
    auto& states = a_.states();
    rowOf_.assign(states.size(), -1);
    for (size_t s = 0; s < states.size(); ++s) {
      if (a_.isSingleFinished(states[s])) ++singleStates;
      else rowOf_[s] = keptStates++;
    }
    rows_.resize(keptStates);
    for (size_t s = 0; s < states.size(); ++s)
      if (rowOf_[s] >= 0) buildRow(int(s), rows_[rowOf_[s]]);
  }

  // First-fit packing of the rows, in the first of several orders that fits them all.
  void pack() {
    for (int order = 0; order < packingOrderCount; ++order)
      if (tryPacking(order)) return;
    fail("the states do not fit into the tables");
  }

  void fill(std::vector<int>& check, std::vector<int>& next) const {
    check.assign(checkSize, 0);
    next.assign(nextSize, 0);
    for (size_t p = 0; p < g_.productions.size(); ++p) {
      check[p] = int(g_.productions[p].right.size()) - 1;
      next[p] = g_.productions[p].left;
    }
    for (const Row& row : rows_) {
      next[row.base] = resolve(row.defaultAction);
      for (auto [symbol, action] : row.entries) {
        check[row.base + symbol] = symbol;
        next[row.base + symbol] = resolve(action);
      }
    }
  }

  int initialState() const { return rows_[rowOf_[0]].base; }

 private:
  // Actions name target states by their index until the bases are known: encoded as
  // -1 - index.
  static int stateRef(int index) { return -1 - index; }
  int resolve(int action) const {
    return action < 0 ? rows_[rowOf_[-1 - action]].base : action;
  }

  // The single production of a folded state.
  int foldedProduction(int s) { return itemProduction(a_.states()[s].items[0]); }

  void buildRow(int s, Row& row) {
    State& state = a_.states()[s];
    for (auto [symbol, target] : state.transitions) {
      bool folded = rowOf_[target] < 0;
      int action;
      if (!folded) action = stateRef(target);
      else if (foldedProduction(target) == 0) action = acceptAction;
      else if (g_.terminal[symbol]) action = shiftReduceBase + foldedProduction(target);
      else action = foldedProduction(target);  // goto, then reduce at once
      row.entries[symbol] = action;
    }
    addReductions(s, state, row);
  }

  void addReductions(int s, const State& state, Row& row) {
    std::map<int, SymbolSet> reductions;
    for (size_t i = 0; i < state.items.size(); ++i)
      if (a_.isFinished(state.items[i]))
        reductions[itemProduction(state.items[i])] |= state.lookaheads[i];
    if (reductions.empty()) return;
    SymbolSet seen;
    for (auto& [p, set] : reductions) {
      for (int t = 0; t < symbolCount; ++t) {
        if (!set[t]) continue;
        if (row.entries.count(t) || seen[t]) {
          ++conflicts;
          std::fprintf(stderr, "parse_table_generator: conflict in LR(0) state %d on %s\n", s,
                       g_.names[t].c_str());
        }
      }
      seen |= set;
    }
    // The reduction with the most lookaheads becomes the default; the others keep
    // explicit entries.
    int chosen = reductions.begin()->first;
    for (auto& [p, set] : reductions)
      if (set.count() > reductions[chosen].count()) chosen = p;
    row.defaultAction = chosen;
    for (auto& [p, set] : reductions) {
      if (p == chosen) continue;
      for (int t = 0; t < symbolCount; ++t)
        if (set[t]) row.entries.emplace(t, p);
    }
  }

  // Packing orders: rows by a weighted sum of their entry count and their highest
  // symbol, largest first. Dense rows need runs of free slots and rows that reach far
  // need low bases; the first weighting that fits every row wins.
  struct PackingOrder {
    long sizeWeight;
    long reachWeight;
  };
  static constexpr PackingOrder packingOrders[] = {
      {16, 1}, {32, 2}, {64, 4}, {64, 5}, {1, 0}, {16, 2}, {64, 3}, {64, 6}};
  static constexpr int packingOrderCount = int(std::size(packingOrders));

  static int highestSymbol(const Row& row) {
    return row.entries.empty() ? 0 : row.entries.rbegin()->first;
  }
  static long packingKey(const PackingOrder& order, const Row& row) {
    return long(row.entries.size()) * order.sizeWeight + highestSymbol(row) * order.reachWeight;
  }

  bool tryPacking(int order) {
    std::vector<int> rows(rows_.size());
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = int(i);
    std::stable_sort(rows.begin(), rows.end(),
                     [&](int x, int y) {
                       return packingKey(packingOrders[order], rows_[x]) >
                              packingKey(packingOrders[order], rows_[y]);
                     });
    used_.assign(checkSize, false);
    for (int r : rows)
      if (!placeRow(rows_[r])) return false;
    return true;
  }

  bool fits(const Row& row, int base) const {
    if (used_[base]) return false;
    for (auto& entry : row.entries) {
      int slot = base + entry.first;
      if (slot >= nextSize || used_[slot]) return false;
    }
    return true;
  }

  bool placeRow(Row& row) {
    for (int base = firstStateBase; base <= lastStateBase; ++base) {
      if (!fits(row, base)) continue;
      row.base = base;
      used_[base] = true;
      for (auto& entry : row.entries) used_[base + entry.first] = true;
      return true;
    }
    return false;
  }

  const Grammar& g_;
  Automaton& a_;
  std::vector<int> rowOf_;
  std::vector<Row> rows_;
  std::vector<bool> used_;
};

std::string cText(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

void writeArray(std::ostream& out, const char* declaration, const std::vector<int>& values) {
  out << declaration << " = {";
  for (size_t i = 0; i < values.size(); ++i) out << (i % 12 ? " " : "\n   ") << values[i] << ",";
  out << "\n};\n\n";
}

// Each named action is declared here and entered by address, so that an action the
// grammar names but the code lacks fails the link.
void writeActionTable(std::ostream& out, const Grammar& g) {
  std::set<std::string> actions;
  for (const Production& p : g.productions)
    if (!p.action.empty()) actions.insert(p.action);
  for (const std::string& a : actions) out << "void " << a << "(int production);\n";
  out << "\nconst GrammarAction grammarActions[productionCount] = {\n";
  for (const Production& p : g.productions)
    out << "    " << (p.action.empty() ? "nullptr" : "&" + p.action) << ",\n";
}

void writeProductionConstants(const char* path, const Grammar& g) {
  std::ofstream out(path);
  out << "// Generated by parse_table_generator from grammar.txt. Do not edit.\n"
      << "// The productions that an action tells apart, by the names the grammar gives them.\n"
      << "#pragma once\n\nenum GrammarProduction : int {\n";
  std::set<std::string> names;
  for (size_t p = 0; p < g.productions.size(); ++p) {
    const std::string& name = g.productions[p].constant;
    if (name.empty()) continue;
    if (!names.insert(name).second) fail("the production name " + name + " is given twice");
    out << "  " << name << " = " << p << ",\n";
  }
  out << "};\n";
  if (!out) fail(std::string("cannot write ") + path);
}

void writeTables(const char* path, const Grammar& g, const TableBuilder& t, int lr0States,
                 int actionSlots) {
  std::vector<int> check, next;
  t.fill(check, next);
  std::ofstream out(path);
  out << "// Generated by parse_table_generator from grammar.txt. Do not edit.\n"
      << "#include \"parser/parse_tables.h\"\n\n";
  writeArray(out, "const int16_t parseCheck[parseCheckSize]", check);
  writeArray(out, "const int16_t parseNext[parseNextSize]", next);
  out << "const int32_t parseInitialState = " << t.initialState() << ";\n\n";
  out << "const bool productionHasAction[productionCount] = {";
  for (size_t p = 0; p < g.productions.size(); ++p)
    out << (p % 16 ? " " : "\n   ") << (g.productions[p].hasAction ? 1 : 0) << ",";
  out << "\n};\n\nconst char* const productionActionOwners[productionCount] = {\n";
  for (const Production& p : g.productions)
    out << "    " << (p.hasAction ? cText(p.owner) : "nullptr") << ",\n";
  out << "};\n\n";
  writeActionTable(out, g);
  out << "};\n\nconst char* const grammarTerminalNames[grammarSymbolCount] = {\n";
  for (int c = 0; c < symbolCount; ++c)
    out << "    " << (g.terminal[c] ? cText(g.names[c]) : "nullptr") << ",\n";
  out << "};\n\nconst ParseTableFigures parseTableFigures = {" << lr0States << ", "
      << t.singleStates << ", " << t.keptStates << ", " << t.conflicts << ", " << actionSlots
      << "};\n";
  if (!out) fail(std::string("cannot write ") + path);
}

// The same grammar for a second generator, to cross-check the automaton.
void writeBison(const char* path, const Grammar& g) {
  std::ofstream out(path);
  for (int c = 1; c < symbolCount; ++c)
    if (g.terminal[c] && c != endOfInput) out << "%token T" << c << "\n";
  out << "%start " << g.names[g.productions[1].left] << "\n%%\n";
  for (size_t p = 1; p < g.productions.size(); ++p) {
    out << g.names[g.productions[p].left] << ":";
    for (int s : g.productions[p].right)
      out << " " << (g.terminal[s] ? "T" + std::to_string(s) : g.names[s]);
    out << ";\n";
  }
  if (!out) fail(std::string("cannot write ") + path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--bison") {
    writeBison(argv[3], readGrammar(argv[2]));
    return 0;
  }
  if (argc != 3 && argc != 4)
    fail("usage: parse_table_generator GRAMMAR OUTPUT [PRODUCTIONS] | --bison GRAMMAR OUTPUT");
  Grammar g = readGrammar(argv[1]);
  Automaton automaton(g);
  automaton.buildLr0();
  automaton.computeLookaheads();
  TableBuilder tables(g, automaton);
  tables.buildRows();
  int actionSlots = 0;
  for (const Production& p : g.productions) actionSlots += p.hasAction;
  int lr0States = int(automaton.states().size());
  std::printf("parse tables: %d LR(0) states, %d single-item, %d kept, %d conflicts, "
              "%d action slots\n", lr0States, tables.singleStates, tables.keptStates,
              tables.conflicts, actionSlots);
  if (tables.conflicts) fail("the grammar is not LALR(1)");
  tables.pack();
  writeTables(argv[2], g, tables, lr0States, actionSlots);
  if (argc == 4) writeProductionConstants(argv[3], g);
  return 0;
}
