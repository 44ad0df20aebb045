// The pragma handlers. Each is called with the current token on the pragma's name and
// returns with the current token on the first one after what it read (parser/
// pragma_dispatch.cpp tells how they read their arguments).
#pragma once
#include <cstdint>
#include <string>

struct DeclRecord;

// Linkage and naming: the properties of a function or object name, declared yet or not.
void pragmaLinkage();
void pragmaMap();
void pragmaHandler();
void pragmaWeak();
void pragmaSeg16();

// Segments, inlining and checkout.
void pragmaDataSeg();
void pragmaAllocText();
void pragmaInline();
void pragmaNoinline();
void pragmaCheckout();

// Options, listing and comments.
enum KeywordPragma : int32_t { KP_LANGLVL = 3, KP_STRINGS = 4, KP_CHARS = 5 };
enum NumericPragma : int32_t {
  NP_PAGE = 0, NP_SKIP = 1, NP_PAGESIZE = 2, NP_STACK16 = 6, NP_OPTLEVEL = 7, NP_EIB = 8, NP_PACK = 9,
};
void pragmaKeywordArgument(int32_t kind);
void pragmaNumericArgument(int32_t kind, bool emptyAllowed);
// margins true for "margins", false for "sequence".
void pragmaMarginsSequence(bool margins);
// title true for "title", false for "subtitle".
void pragmaTitle(bool title);
void pragmaComment();
void pragmaPit();

// ---- Steps that the handlers share.

// The record of the current identifier in the ordinary name space at the depth of the
// declaring kind (scopes.h); none, after msg::KJT0050, when the name is a keyword.
DeclRecord* pragmaNameRecord(const std::string& name, int declaringKind);
// A record that nothing has typed yet is a placeholder from now on.
void markPlaceholder(DeclRecord* record);
// The same property given twice: msg::KJT0836 under the /Kc check.
void reportRepeatedProperty(const std::string& name);
// The newest declaration of the record's name that a pragma inside a scope also gives
// its property: a file-scope declaration of another name space whose type does not
// agree with the record's is passed over.
DeclRecord* newestDeclarationOf(DeclRecord* record);
