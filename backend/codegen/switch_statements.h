// The code generators of a C switch: SWE opens a switch and evaluates its selector, CASE
// places a case body's label and records its value or range, BRK leaves the switch and
// ENDS places the dispatch, which jumps from the selector to the case labels. At level 2
// SWE looks ahead over the body and places the dispatch itself when it reaches the ENDS.
#pragma once
#include <cstdint>

struct SymbolEntry;
struct WcodeNode;

void* genSwe(WcodeNode* node);
void* genCase(WcodeNode* node);
void* genBrk(WcodeNode* node);
void* genEnds(WcodeNode* node);

// A case, a group of cases or the list head.
inline constexpr uint8_t CASE_VALUE = 0, CASE_RANGE = 1, CASE_TABLE = 2;
struct CaseRecord {
  CaseRecord* nextGroup;  // chain mode: the next case
  CaseRecord* next;       // a case: the next in the sorted list; a group: its first case
  int32_t cost;
  int32_t low;
  int32_t high;
  SymbolEntry* label;
  uint8_t kind;
};

// Splits the sorted cases behind head into groups (head->nextGroup the first) and
// returns their number; cases that jump to defaultLabel are dropped.
int partitionCases(CaseRecord* head, SymbolEntry* defaultLabel);

// Puts the generators above into codegenHandlers.
void registerSwitchGenerators();

// Back to the state at program start, for the tests.
void resetSwitchStatements();
