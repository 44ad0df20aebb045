// A front end set up as the start-up does, that parses a source text.
#pragma once
#include <cstdlib>
#include <string>
#include <vector>

#include "parser/parser_engine.h"
#include "parser/recovery.h"
#include "parser/scopes.h"
#include "preprocessor/scanner_test_support.h"
#include "wcodegen/conversions.h"
#include "wcodegen/expression_walk.h"

// The expression tables as the start-up fills them.
inline void initExpressionTables() {
  initSemanticTable();
  initWalkTable();
  initConversionTable();
  initFoldConversionTable();
}

class ParserFixture : public ScannerFixture {
 protected:
  void TearDown() override {
    resetFrontEnd();
    ScannerFixture::TearDown();
  }

  // Sets the source up; declarations made before parse() see its tables.
  void prepare(const std::string& text) {
    resetFrontEnd();
    finish();
    start(text);
    initScopeState();
    initExpressionTables();
    muteMessagesBelowFatal(false);
  }
  void parse() {
    log().clear();
    diagnostics.queueObserver = &observe;
    parseTranslationUnit(readFirstToken());
  }
  void parse(const std::string& text) {
    prepare(text);
    parse();
  }

  // "30 KJT0349 y @1:17" for each message reported while parsing: id, insert, line and
  // column.
  std::vector<std::string> reported() const { return log(); }

  static std::vector<std::string>& log() {
    static std::vector<std::string> messages;
    return messages;
  }
  static void observe(const MessageRecord& r) {
    std::string m = std::to_string(r.severity) + " " + r.idText;
    if (r.insert && r.insert[0]) m += std::string(" ") + r.insert;
    log().push_back(m + " @" + std::to_string(r.line) + ":" + std::to_string(r.column));
  }
};

// The shape of a type as C reads it: "array 3 of pointer to int".
inline std::string typeShape(const TypeDesc* t) {
  if (!t) return "nothing";
  switch (t->code) {
    case TC_NONE: return "no type";
    case TC_ERROR: return "error";
    case TC_VOID: return "void";
    case TC_POINTER: return "pointer to " + typeShape(t->base);
    case TC_ARRAY:
      return "array " + (t->count < 0 ? std::string("[]") : std::to_string(t->count + 1)) +
             " of " + typeShape(t->base);
    case TC_TYPEDEF: return "typedef of " + typeShape(t->base);
    case TC_FUNCTION: {
      std::string s = "function(";
      int n = 0;
      for (const DeclRecord* p = t->firstParameter; p; p = p->nextParameter)
        s += (n++ ? ", " : "") + typeShape(&p->type);
      if (t->flags & TF_VARIADIC) s += ", ...";
      return s + ") returning " + typeShape(t->base);
    }
    case TC_FLOATING:
      return t->sizeKind == SK_FLOAT ? "float" : t->sizeKind == SK_LONG_DOUBLE ? "long double" : "double";
    case TC_INTEGER: {
      static const char* const sizes[] = {"int", "bit-field", "char", "short", "int", "long", "?"};
      std::string size = t->sizeKind < 7 ? sizes[t->sizeKind] : "?";
      return (t->sign == SIGN_UNSIGNED ? "unsigned " : "") + size;
    }
    default: return "code " + std::to_string(t->code);
  }
}

// The visible ordinary declaration of a name.
inline DeclRecord* visibleDeclaration(const char* name) {
  NameCell* cell = nullptr;
  if (!lookupIdentifier(name, std::strlen(name), cell)) return nullptr;
  for (DeclRecord* d = cell->first; d; d = d->next)
    if (d->nameSpace == NS_ORDINARY) return d;
  return nullptr;
}
