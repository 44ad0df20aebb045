// Syntax-error recovery: one message per error, tokens skipped until some level of
// the parse stack can shift one, and the follow-on messages muted for a few shifts.
#pragma once
#include <bitset>
#include <cstdint>

#include "parser/parse_tables.h"

struct ParseEntry;

struct RecoveryState {
  std::bitset<224> recoveryTokenSet;
  // By symbol code: the stack entry that can shift the symbol, during one recovery.
  ParseEntry* recoveryLevels[grammarSymbolCount] = {};
  // While not 0, messages below severity 40 are dropped (the reporter is told when
  // it starts and ends); the parser counts it down at every shift.
  int recoveryQuietCount = 0;
};
extern RecoveryState recovery;

inline int& recoveryQuietCount = recovery.recoveryQuietCount;
inline constexpr int recoveryMutedShifts = 6;
inline constexpr int expectedSymbolLimit = 10;

struct RecoveryRequest {
  int32_t token = 0;   // in: the current token; out: the token to dispatch on
  int32_t action = 0;  // out: the action to dispatch
};

// The synchronising tokens that a level below the top may resume at.
void initRecoverySet();
bool recoverFromSyntaxError(RecoveryRequest& request);
// The entry's state shifts the symbol (a shift, a shift-then-reduce, accept, or a
// goto to a kept state).
bool canShift(const ParseEntry* entry, int32_t symbol);
// The codes 1 ... 206 that the entry's state can shift, in increasing order, at most
// max of them.
int listShiftableSymbols(const ParseEntry* entry, int max, int32_t* out);
bool findRecoveryLevels(ParseEntry** levels);
bool markShiftableAtEntry(ParseEntry** levels, ParseEntry* entry, bool isTop);
