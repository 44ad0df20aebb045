#include "parser/scopes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/arena.h"
#include "base/diagnostics.h"
#include "base/front_end_state.h"
#include "base/options.h"
#include "model/declarations.h"
#include "model/function_definitions.h"
#include "model/identifiers.h"
#include "model/types.h"
#include "parser/cross_reference.h"
#include "parser/declaration_specifiers.h"
#include "parser/parser_engine.h"
#include "preprocessor/scanner.h"

ScopeState scopes;

namespace {

// What opening and closing a scope of each kind does to the depth counters.
struct ScopeKindCounters {
  bool function;
  bool block;
  bool member;
  bool debugAlways;         // raises the debug block counter
  bool debugWithOptions;    // raises it with both debug options
  bool debugLoweredOnPop;   // lowers it again with both debug options
};

constexpr ScopeKindCounters noCounters{};
constexpr ScopeKindCounters kindCounters[] = {
    noCounters,
    /* function  */ {true, true, false, true, false, false},
    /* block     */ {false, true, false, false, true, false},
    /* prototype */ {false, true, false, false, true, true},
    /* members   */ {false, false, true, false, false, false},
};

const ScopeKindCounters& countersOf(int kind) {
  if (kind < SCOPE_FUNCTION || kind > SCOPE_MEMBERS) return noCounters;
  return kindCounters[kind];
}

// The depth counter of each declaring kind; none: depth 0.
int32_t* const declaringDepths[] = {nullptr, &scopes.functionDepth, &scopes.blockDepth, nullptr,
                                    &scopes.scopeTop};

int32_t depthOf(int declaringKind) {
  if (declaringKind < DK_FILE || declaringKind > DK_MEMBER) return 0;
  const int32_t* counter = declaringDepths[declaringKind];
  return counter ? *counter : 0;
}

bool debugBlocksOn() {
  return optionRecord.byte(OB_DEBUG_INFO) && optionRecord.byte(OB_DEBUG_BLOCK_LINES);
}

bool checkingOn() { return optionRecord.byte(OB_CHECKING_IN_FORCE) != 0; }

bool crossReferenceOn() { return optionRecord.on(OPT_Lx) || optionRecord.on(OPT_La); }


void reportAtCurrentLine(const msg::MessageId& id, const DeclRecord* r) {
  reportDiagnostic(id, currentPosition(), nameOf(r), nullptr);
}

// ---- name chains ----

// Declarations of inner scopes go in front, behind a macro entry of the same name,
// which must stay visible first.
void linkAtFront(NameCell* cell, DeclRecord* r) {
  DeclRecord* head = cell->first;
  if (head && head->type.code == TC_MACRO) {
    r->next = head->next;
    head->next = r;
  } else {
    r->next = head;
    cell->first = r;
  }
}

// File-scope declarations are the outermost ones.
void linkAtEnd(NameCell* cell, DeclRecord* r) {
  r->next = nullptr;
  DeclRecord** link = &cell->first;
  while (*link) link = &(*link)->next;
  *link = r;
}

DeclRecord** linkTo(NameCell* cell, const DeclRecord* r) {
  DeclRecord** link = &cell->first;
  while (*link && *link != r) link = &(*link)->next;
  return *link ? link : nullptr;
}

// Wherever the record stands: a macro defined or undefined inside the scope may have
// changed what is in front of it.
void removeFromChain(NameCell* cell, DeclRecord* r) {
  if (DeclRecord** link = linkTo(cell, r)) *link = r->next;
}

// ---- the scope stack ----

// The stack is grown before an entry past its end could be written.
void reserveScopeEntry() {
  if (!scopeStack) {
    scopeStack = static_cast<DeclRecord**>(checkedMalloc(scopes.scopeCapacity * sizeof(DeclRecord*)));
    std::memset(scopeStack, 0, scopes.scopeCapacity * sizeof(DeclRecord*));
  }
  while (uint32_t(scopeTop) >= scopes.scopeCapacity) {
    uint32_t old = scopes.scopeCapacity;
    uint32_t grown = old + (old / 4 ? old / 4 : 1);
    scopeStack = static_cast<DeclRecord**>(checkedRealloc(scopeStack, grown * sizeof(DeclRecord*)));
    std::memset(scopeStack + old, 0, (grown - old) * sizeof(DeclRecord*));
    scopes.scopeCapacity = grown;
  }
}

// ---- closing a scope ----

bool isUndefinedLabel(const DeclRecord* r) {
  return r->type.code == TC_LABEL && !(r->flags & DF_LABEL_DEFINED);
}

// Undefined labels of the function, and tags that never got a body.
void reportOpenEnds(DeclRecord* r, int kind) {
  if (kind == SCOPE_FUNCTION && isUndefinedLabel(r)) {
    reportAtCurrentLine(msg::KJT0287, currentFunctionDecl);
    r->type.code = TC_ERROR;
  }
  const msg::MessageId* id = kind == SCOPE_PROTOTYPE                            ? &msg::KJT0868
                             : kind == SCOPE_FUNCTION || kind == SCOPE_BLOCK ? &msg::KJT0869
                                                                              : nullptr;
  if (id && checkEnabled(OPT_Kb) && r->nameSpace == NS_TAG && hasClass(r->type, TCB_NO_BODY))
    reportAtCurrentLine(*id, r);
}

// The unused-name checks, by storage kind.
struct UnusedCheck {
  uint8_t storageKind;
  OptionSwitch check;
  const msg::MessageId* unreferenced;
  const msg::MessageId* unreferencedFunction;
  const msg::MessageId* neverSet;  // referenced but never set; none: not checked
};

constexpr UnusedCheck unusedChecks[] = {
    {STORAGE_STATIC, OPT_Kb, &msg::KJT0802, &msg::KJT0802, &msg::KJT0806},
    {STORAGE_PARAMETER, OPT_Kp, &msg::KJT0800, &msg::KJT0800, nullptr},
    {STORAGE_EXTERNAL_DEFINITION, OPT_Kb, &msg::KJT0803, &msg::KJT0804, nullptr},
    {STORAGE_EXTERN, OPT_Kb, &msg::KJT0803, &msg::KJT0804, nullptr},
    {STORAGE_AUTOMATIC, OPT_Kb, &msg::KJT0801, &msg::KJT0801, &msg::KJT0805},
};

const UnusedCheck* unusedCheckOf(uint8_t storageKind) {
  for (const UnusedCheck& c : unusedChecks)
    if (c.storageKind == storageKind) return &c;
  return nullptr;
}

void reportUnused(const DeclRecord* r, int kind) {
  if (kind == SCOPE_PROTOTYPE || r->nameSpace != NS_ORDINARY || r->type.code == TC_TYPEDEF) return;
  const UnusedCheck* c = unusedCheckOf(r->storageKind);
  if (!c || !checkEnabled(c->check)) return;
  if (!(r->flags & DF_REFERENCED))
    reportAtCurrentLine(r->type.code == TC_FUNCTION ? *c->unreferencedFunction : *c->unreferenced, r);
  else if (c->neverSet && !(r->flags2 & DF2_SET) && !hasClass(r->type, TCB_AGGREGATE))
    reportAtCurrentLine(*c->neverSet, r);
}

// False when the record stood in no chain.
bool unlinkRecord(DeclRecord* r, int kind) {
  NameCell* cell = r->nameCell;
  if (!cell || !cell->first) return false;
  if (cell->first->type.code != TC_MACRO && crossReferenceOn() && r->nameSpace != NS_MEMBER &&
      (kind == SCOPE_FUNCTION || kind == SCOPE_BLOCK))
    xrefRecordSymbol(r);
  removeFromChain(cell, r);
  return true;
}

// A record declared in the closing scope itself.
void closeRecord(DeclRecord* r, int kind, DeclRecord*& list) {
  reportOpenEnds(r, kind);
  if (unlinkRecord(r, kind)) reportUnused(r, kind);
  if (kind != SCOPE_MEMBERS || r->nameSpace == NS_MEMBER) {
    r->scopeLink = list;
    list = r;
  }
}

// Once the walk of a closing scope has seen a record, later walks skip it: a label is
// seen by every walk, a record that an enclosing scope closes waits for that scope's
// walk in the list of its depth, and any other record matters to no walk again. So
// nested scopes do not walk the records of the scopes inside them once more.
struct ScopeSkips {
  std::vector<std::vector<DeclRecord*>> waiting;  // by depth
  uint32_t epoch = 0;                             // of the waiting records
};
ScopeSkips scopeSkips;

// The waiting lists, emptied when the skips became void: the walks see their records.
std::vector<std::vector<DeclRecord*>>& waitingLists() {
  if (scopeSkips.epoch != declarations.scopeSkipEpoch) {
    scopeSkips.waiting.clear();
    scopeSkips.epoch = declarations.scopeSkipEpoch;
  }
  return scopeSkips.waiting;
}

bool skipped(const DeclRecord* r) {
  return r->scopeSkipEpoch == declarations.scopeSkipEpoch;
}

void skipFromNowOn(DeclRecord* r, int32_t top) {
  if (r->type.code == TC_LABEL) return;
  r->scopeSkip = previousDeclRecord(r);
  r->scopeSkipEpoch = declarations.scopeSkipEpoch;
  if (r->depth < 1 || r->depth >= top) return;
  auto& waiting = waitingLists();
  if (waiting.size() <= size_t(r->depth)) waiting.resize(size_t(r->depth) + 1);
  waiting[size_t(r->depth)].push_back(r);
}

// The first record at or before r that the walk down to the mark has to see, or null.
// The skips passed on the way are shortened to it.
DeclRecord* pastSkipped(DeclRecord* r, const DeclRecord* mark) {
  DeclRecord* found = r;
  while (found && found != mark && skipped(found)) found = found->scopeSkip;
  for (DeclRecord* s = r; s != found;) {
    DeclRecord* next = s->scopeSkip;
    s->scopeSkip = found;
    s = next;
  }
  if (found == mark || (found && mark && declOrdinal(found) < declOrdinal(mark))) return nullptr;
  return found;
}

// The records that wait for the walk of the scope at level top, after the mark, the
// newest first; the older ones are of scopes that ended before (no walk sees them).
std::vector<DeclRecord*> waitingFor(int32_t top, const DeclRecord* mark) {
  auto& lists = waitingLists();
  std::vector<DeclRecord*> records;
  if (lists.size() <= size_t(top)) return records;
  records.swap(lists[size_t(top)]);
  uint32_t after = mark ? declOrdinal(mark) : 0;
  std::erase_if(records, [&](const DeclRecord* r) { return mark && declOrdinal(r) <= after; });
  std::sort(records.begin(), records.end(),
            [](const DeclRecord* a, const DeclRecord* b) { return declOrdinal(a) > declOrdinal(b); });
  return records;
}

void lowerCounters(int kind) {
  const ScopeKindCounters& c = countersOf(kind);
  if (c.member) --memberDepth;
  if (c.block) --blockDepth;
  if (c.function) --functionDepth;
  if (c.debugLoweredOnPop && debugBlocksOn()) --debugBlockCounter;
}

}  // namespace

void initScopeState() {
  std::free(scopes.scopeStack);
  scopes = ScopeState{};
  scopeSkips = ScopeSkips{};
  currentFunctionDecl = nullptr;
  debugBlockCounter = 0;
}

void pushScope(int kind) {
  const ScopeKindCounters& c = countersOf(kind);
  if (c.function) ++functionDepth;
  if (c.block) ++blockDepth;
  if (c.member) ++memberDepth;
  if (c.debugAlways || (c.debugWithOptions && debugBlocksOn())) ++debugBlockCounter;
  ++scopeTop;
  pushScopeMark(declarations.lastDeclRecord);
}

void pushScopeMark(DeclRecord* record) {
  reserveScopeEntry();
  scopeStack[scopeTop] = record;
}

DeclRecord* popScope(int kind) {
  if (scopeTop <= 0) {
    reportDiagnostic(msg::KJT0001, currentPosition(), "popScope", nullptr);
    return nullptr;  // not reached: severity 50 ends the run
  }
  DeclRecord* mark = scopeStack[scopeTop];
  DeclRecord* list = nullptr;
  DeclRecord* earliest = nullptr;  // of the records declared in this scope
  // The records after the mark, the newest first: those of the walk, and in their
  // places those that wait for this scope.
  std::vector<DeclRecord*> waiting = waitingFor(scopeTop, mark);
  size_t nextWaiting = 0;
  DeclRecord* r = declarations.lastDeclRecord;
  if (r && r != mark && skipped(r)) r = pastSkipped(r, mark);
  for (;;) {
    bool walked = r && r != mark;
    if (nextWaiting < waiting.size() && (!walked || declOrdinal(waiting[nextWaiting]) > declOrdinal(r))) {
      DeclRecord* w = waiting[nextWaiting++];
      closeRecord(w, kind, list);  // of this depth, and skipped already
      earliest = w;
      continue;
    }
    if (!walked) break;
    if (checkingOn() && isUndefinedLabel(r)) --r->labelScopeLevel;
    if (r->depth == scopeTop) {  // not so the records of abstract declarators
      closeRecord(r, kind, list);
      earliest = r;
    }
    skipFromNowOn(r, scopeTop);
    r = previousDeclRecord(r);
    if (r && r != mark && skipped(r)) r = pastSkipped(r, mark);
  }
  // The debug-information writer describes the records after the mark.
  if (earliest) scopeStack[scopeTop] = previousDeclRecord(earliest);
  lowerCounters(kind);
  --scopeTop;
  return list;
}

DeclRecord* declareName(NameCell* cell, const char* name, uint8_t nameSpace, int declaringKind,
                        const ExprNode* expr, const SourcePosition* position) {
  int32_t depth = depthOf(declaringKind);
  for (DeclRecord* d = cell ? cell->first : nullptr; d; d = d->next)
    if (d->depth == depth && d->nameSpace == nameSpace) return d;
  DeclRecord* r = newDeclRecord();
  r->name = name;
  r->nameSpace = nameSpace;
  r->depth = depth;
  r->nameCell = cell;
  r->flags2 |= DF2_DECLARED;
  // A file-scope name belongs to no block, whatever bodies came before it.
  r->debugBlock = depth == 0 ? 0 : int16_t(debugBlockCounter);
  if (declaringKind != DK_FILE) r->enclosingFunction = currentFunctionDecl;
  if (cell) {
    if (declaringKind == DK_FILE)
      linkAtEnd(cell, r);
    else
      linkAtFront(cell, r);
  }
  if (crossReferenceOn()) xrefDeclaringReference(r, position, expr);
  return r;
}

void relinkScopeList(DeclRecord* list) {
  if (!list) return;
  forgetScopeSkips();  // the function's scope closes the records again
  pushScopeMark(previousDeclRecord(list));
  for (DeclRecord* r = list; r; r = r->scopeLink) {
    if (!r->name) continue;
    NameCell* cell = nullptr;
    const char* pooled = nullptr;
    internIdentifier(r->name, std::strlen(r->name), cell, pooled);
    r->name = pooled;
    r->nameCell = cell;
    // Linking a record twice would close its chain into a ring.
    if (!linkTo(cell, r)) linkAtFront(cell, r);
  }
}

namespace {

// Block-scope redeclarations conflict, except functions and an extern that refers
// to a declaration of another scope or to one with linkage in this block.
bool conflictsInScope(const ParseEntry* s, const TypeDesc& now, const DeclRecord* earlier) {
  if (isErrorType(now) || isErrorType(earlier->type) || scopeTop == 0) return false;
  if (earlier->type.code < 8 || now.code == TC_FUNCTION) return false;
  if (s->value.storageClassCode != SC_EXTERN) return true;
  return earlier->depth == scopeTop && !(earlier->flags2 & DF2_BLOCK_LINKAGE);
}

// A typedef name and an object or function never agree, whatever their types. Two
// prototypes compare their parameter lists: a list written in the declarator met the
// earlier one already while it was parsed, but one that came with a typedef did not.
bool agreesWithEarlier(TypeDesc& now, DeclRecord& earlier) {
  if (isErrorType(now) || isErrorType(earlier.type)) return true;
  if ((now.code == TC_TYPEDEF) != (earlier.type.code == TC_TYPEDEF)) return false;
  if (!compatibleTypes(&now, &earlier.type, QM_EXACT, true)) return false;
  if (!isPrototype(&now) || !isPrototype(&earlier.type)) return true;
  return compareParameterLists(&now, &earlier.type);
}

}  // namespace

bool checkRedeclaration(ParseEntry* specifiers, ParseEntry* declarator) {
  TypeDesc& now = declarator->value.type;
  DeclRecord* earlier = declarator->value.decl;
  if (!earlier) return false;
  const SourcePosition at = sourcePositionOf(declarator->position);
  if (now.code == TC_TYPEDEF && earlier->type.code == TC_TYPEDEF) {
    reportDiagnostic(msg::KJT0289, at, nameOf(earlier), nullptr);
    now.code = earlier->type.code = TC_ERROR;
    return true;
  }
  if (conflictsInScope(specifiers, now, earlier)) {
    reportTypeConflict(msg::KJT0281, at, nameOf(earlier), &earlier->type, &now);
    now.code = earlier->type.code = TC_ERROR;
    return true;
  }
  if (earlier->type.code == TC_NONE || earlier->type.code == TC_PRAGMA_PLACEHOLDER) return false;
  if (agreesWithEarlier(now, *earlier)) return false;
  bool reported = (earlier->type.base && isErrorType(*earlier->type.base)) ||
                  (declarator->value.statementFlags & listConflictFlag);
  if (!reported) reportTypeConflict(msg::KJT0281, at, nameOf(earlier), &earlier->type, &now);
  if (earlier->type.code == TC_FUNCTION) {
    if (now.code == TC_FUNCTION)
      now.base = &sharedTypes.errorType;
    else
      now.code = TC_ERROR;
    earlier->type.base = &sharedTypes.errorType;
  } else {
    now.code = earlier->type.code = TC_ERROR;
  }
  return true;
}

namespace {

void releaseScopeState() {
  std::free(scopes.scopeStack);
  scopes = ScopeState{};
}
const bool stateReleaseRegistered = registerStateRelease(releaseScopeState);

}  // namespace
