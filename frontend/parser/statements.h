// Statement actions: each statement becomes W-code when the parser reduces it; loops
// and if write their heads at once and their tails when the construct is reduced.
#pragma once
#include <cstdint>
#include <unordered_map>
#include <vector>

struct DeclRecord;

// An open switch: its case values (each with the line of its case label), whether a
// default label was seen, and the declaration its controlling expression names.
struct SwitchLevel {
  std::unordered_map<int32_t, int32_t> caseLines;
  bool defaultSeen = false;
  DeclRecord* controlDecl = nullptr;
};

struct StatementState {
  int32_t loopDepth = 0;  // loop heads still open
  // The open switches, the innermost last; they nest as deep as the source does.
  std::vector<SwitchLevel> switches;
};
extern StatementState statementState;

void openBlock(int production);
void closeBlock(int production);
void appendStatement(int production);
void expressionStatement(int production);
void emptyStatement(int production);
void returnStatement(int production);
void returnValueStatement(int production);
void breakStatement(int production);
void continueStatement(int production);
void gotoStatement(int production);
void defineLabel(int production);
void labelStatement(int production);
void C_IF(int production);
void elseHead(int production);
void endIf(int production);
void endIfElse(int production);
void whileHead(int production);
void forHead(int production);
void emptyForPart(int production);
void emptyForCondition(int production);
void endLoop(int production);
void doHead(int production);
void endDo(int production);
void beginSwitch(int production);
void caseLabel(int production);
void defaultLabel(int production);
void endSwitch(int production);
