// Scopes: marks in the sequence of declaration records. Opening a scope remembers the
// newest record; closing it unlinks the records made since from their name chains,
// reports unused names and undefined labels, and hands the records back as a list.
#pragma once
#include <cstdint>
#include "model/function_definitions.h"

struct DeclRecord;
struct ExprNode;
struct NameCell;
struct ParseEntry;
struct SourcePosition;

enum ScopeKind : int {
  SCOPE_FUNCTION = 1,
  SCOPE_BLOCK = 2,
  SCOPE_PROTOTYPE = 3,
  SCOPE_MEMBERS = 4,
};

// The depth that declareName stores and searches for.
enum DeclaringKind : int {
  DK_FILE = 0,           // depth 0, appended at the end of the name's chain
  DK_FUNCTION = 1,       // functionDepth (labels)
  DK_BLOCK = 2,          // blockDepth
  DK_FILE_AT_FRONT = 3,  // depth 0, inserted at the front
  DK_MEMBER = 4,         // scopeTop
};

inline constexpr uint32_t initialScopeCapacity = 10;

struct ScopeState {
  int32_t scopeTop = 0;            // open scopes of all kinds; 0 at file scope
  int32_t functionDepth = 0;
  int32_t blockDepth = 0;
  int32_t memberDepth = 0;
  DeclRecord** scopeStack = nullptr;  // entry i: the newest record when scope i opened
  uint32_t scopeCapacity = initialScopeCapacity;
};
extern ScopeState scopes;

inline int32_t& scopeTop = scopes.scopeTop;
inline int32_t& functionDepth = scopes.functionDepth;
inline int32_t& blockDepth = scopes.blockDepth;
inline int32_t& memberDepth = scopes.memberDepth;
inline DeclRecord**& scopeStack = scopes.scopeStack;

// No scope open, no current function; gives back a scope stack of an earlier run.
void initScopeState();

void pushScope(int kind);
// Stores the record as the mark of scope scopeTop, growing the stack first.
void pushScopeMark(DeclRecord* record);
// The records of the closing scope in allocation order through scopeLink (for kind 4
// only the members), or none.
DeclRecord* popScope(int kind);
// The declaration of the name in the name space at the depth of the declaring kind:
// the one found in the chain, or a new one linked into it. expr and position serve
// only the cross reference and may be none.
DeclRecord* declareName(NameCell* cell, const char* name, uint8_t nameSpace, int declaringKind,
                        const ExprNode* expr, const SourcePosition* position);
// Makes a list that popScope returned visible again in the current scope.
void relinkScopeList(DeclRecord* list);
// Same-scope redeclaration of the declarator's earlier declaration (its decl); true
// when it was diagnosed.
bool checkRedeclaration(ParseEntry* specifiers, ParseEntry* declarator);
