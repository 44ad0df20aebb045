/*
 * Compares the parameters of a redeclared function with those of its earlier declaration, one pair
 * per call, and reports what does not agree. There is one entry point for two prototypes, one for
 * an old-style definition paired with a prototype, and one for an empty list paired with a
 * prototype. The function entry's earlierParameters is only read here, so the caller has to move
 * it from one parameter to the next. A reported parameter gets the error type in its entry, and
 * pairs that already hold an error type are passed over without a message.
 */
#include "parser/prototype_checks.h"

#include <string>

#include "base/diagnostics.h"
#include "model/declarations.h"
#include "model/identifiers.h"
#include "model/types.h"
#include "parser/declarator_support.h"
#include "parser/parser_engine.h"
#include "preprocessor/scanner.h"

namespace {


// No C identifier starts with '#', so the first character is enough to tell a made-up name from a
// written one. A null name counts as not generated.
bool isGenerated(const char* name) { return name && name[0] == '#'; }

// The parameter's own name, empty for an unnamed one.
const char* parameterName(const DeclRecord* record) {
  const char* name = nameOf(record);
  return isGenerated(name) ? "" : name;
}

// "parameter", byte 1, "function".
void reportConflict(ParseEntry* function, const ParseEntry* parameter, const TypeDesc* earlier,
                    const TypeDesc* current) {
  // The insert holds both names, with an empty first part for an unnamed parameter.
  std::string insert =
      joinInserts(parameterName(parameter->value.decl), nameOf(function->value.decl));
  reportTypeConflict(msg::KJT0322, sourcePositionOf(parameter->position), insert.c_str(), earlier,
                     current);
  noteListConflict(function->value);
}

bool isIntegralOrFloating(const TypeDesc& t) { return t.code == TC_INTEGER || t.code == TC_FLOATING; }

// char, short and their unsigned forms, and float: types that a call without a
// prototype would pass as another type.
bool changedByPromotion(const TypeDesc& t) {
  // Enumerations, pointers and the error type stop here and count as unchanged.
  if (!isIntegralOrFloating(t)) return false;
  // The promotion works on a copy, so the declared type stays as it was. For float the promoted
  // type is double, which is not compatible with float, so the answer is true; long stays long and
  // gives false.
  TypeDesc type = t;
  TypeDesc promoted = *applyDefaultPromotion(&type);
  return !compatibleParameterTypes(&promoted, &type);
}

// The conflict is reported once: the function's result becomes the error type, so
// that the redeclaration check of the merge stays silent.
void resetFunctionResult() {
  // The function is found through the parser's parseValue and not through a parameter, so
  // parseValue has to stand on the function's entry when a promotion conflict is reported.
  if (!parseValue) return;
  DeclRecord* function = parseValue->value.decl;
  if (!function || function->type.code != TC_FUNCTION) return;
  function->type.base = &sharedTypes.errorType;
  ExternName* external = function->externName;
  DeclRecord* owner = external ? external->owner : nullptr;
  // The external name may belong to another record of the same function, which needs the error
  // type too. An owner that is not a function keeps its type.
  if (owner && owner->type.code == TC_FUNCTION) owner->type.base = &sharedTypes.errorType;
}

void reportPromotionConflict(ParseEntry* function, const ParseEntry* at) {
  reportDiagnostic(msg::KJT0338, sourcePositionOf(at->position), "", nullptr);
  noteListConflict(function->value);
}

// The old-style parameter O after the promotions against the prototype's T, both
// copies; the earlier side is shown first.
struct OldStyleSides {
  TypeDesc oldStyle;
  TypeDesc prototype;
  bool prototypeIsEarlier;
};

// Messages of one old-style/prototype pair; true when one was given.
bool checkOldStylePair(ParseEntry* function, const ParseEntry* parameter, OldStyleSides& sides) {
  TypeDesc& o = sides.oldStyle;
  TypeDesc& t = sides.prototype;
  if (isErrorType(o) || isErrorType(t)) return false;
  // Qualifiers of the parameter itself play no part in compatibility: const int agrees with int.
  // Only the copies in sides lose them.
  dropTopLevelQualifiers(o);
  dropTopLevelQualifiers(t);
  TypeDesc* promoted = applyDefaultPromotion(&o);
  // Only the old-style side is shown promoted; the prototype's type is shown as written.
  const TypeDesc* earlier = sides.prototypeIsEarlier ? &t : promoted;
  const TypeDesc* current = sides.prototypeIsEarlier ? promoted : &t;
  // Within one type code only the promotion can be at issue. An old-style char against a
  // prototype's char compares int with char and gives KJT0338; against a prototype's int it is
  // accepted.
  if (isIntegralOrFloating(t) && o.code == t.code) {
    if (compatibleTypes(&t, promoted, QM_ASSIGN, true)) return false;
    reportTypeConflict(msg::KJT0338, sourcePositionOf(parameter->position), "", earlier, current);
    noteListConflict(function->value);
    return true;
  }
  // An integral or floating prototype type with another code on the old-style side, such as int
  // against double, is a conflict without further comparison. Other types, such as enumerations
  // and pointers, are compared first.
  if (!isIntegralOrFloating(t) && compatibleTypes(&t, &o, QM_ASSIGN, true)) return false;
  reportConflict(function, parameter, earlier, current);
  return true;
}

}  // namespace

void checkPrototypeParameter(ParseEntry* function, ParseEntry* parameter) {
  DeclRecord* record = parameter->value.decl;
  if (!record) return;
  DeclRecord* earlier = function->value.earlierParameters;
  SourcePosition at = sourcePositionOf(parameter->position);
  // The earlier list has run out, so the new one has a parameter too many.
  if (!earlier) {
    const char* spelling = parameter->value.spelling;
    bool unnamed = isGenerated(record->name) || !spelling;
    reportDiagnostic(msg::KJT0321, at, unnamed ? "" : spelling, nullptr);
    noteListConflict(function->value);
    // Record and entry hold separate copies of the type, and both are marked so that later checks
    // of either stay silent.
    record->type.code = TC_ERROR;
    parameter->value.type.code = TC_ERROR;
    return;
  }
  if (isErrorType(earlier->type) || isErrorType(record->type)) return;
  if (compatibleParameterTypes(&earlier->type, &record->type)) return;
  reportConflict(function, parameter, &earlier->type, &record->type);
  record->type.code = TC_ERROR;
  parameter->value.type.code = TC_ERROR;
}

void checkOldStyleParameterType(ParseEntry* function, ParseEntry* parameter, bool oldStyleIsNew) {
  DeclRecord* record = parameter->value.decl;
  // For a new old-style definition the prototype's parameter hangs on the parameter's own entry;
  // for a new prototype the old-style parameter comes from the function's cursor.
  DeclRecord* other = oldStyleIsNew ? parameter->value.earlierParameters : function->value.earlierParameters;
  if (!record || !other) return;
  OldStyleSides sides = oldStyleIsNew ? OldStyleSides{record->type, other->type, true}
                                      : OldStyleSides{other->type, record->type, false};
  // Only the entry is rejected here. The record keeps its declared type.
  if (checkOldStylePair(function, parameter, sides)) parameter->value.type.code = TC_ERROR;
}

void checkPromotedParameters(ParseEntry* function, ParseEntry* entry, bool emptyList) {
  if (emptyList) {
    // The new list is empty, so entry serves only as the position. The walk goes on after a
    // conflict: for (char, int, float) it reports the first and the third parameter.
    for (DeclRecord* p = function->value.earlierParameters; p; p = p->nextParameter) {
      if (!changedByPromotion(p->type)) continue;
      reportPromotionConflict(function, entry);
      reportDiagnostic(msg::KJT0142, sourcePositionOf(entry->position), "", &p->type);
      resetFunctionResult();
    }
    return;
  }
  // The other direction: a prototype's parameter after an empty list must already have its
  // promoted type.
  DeclRecord* record = entry->value.decl;
  if (!record || !changedByPromotion(record->type)) return;
  reportPromotionConflict(function, entry);
  reportDiagnostic(msg::KJT0145, sourcePositionOf(entry->position), "", &record->type);
  entry->value.type.code = TC_ERROR;
  resetFunctionResult();
}
