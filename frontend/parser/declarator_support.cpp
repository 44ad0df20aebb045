/*
 * Builds and checks declarator types for the parser's declarator actions. A type is a chain of
 * TypeDesc levels linked through base, running from the name towards the base type.
 * makePointerLevel and makeArrayLevel fill one node and clear its base, so a level must be made
 * before anything is linked below it. The other functions declare names, report at an entry's
 * position and read constants.
 */
#include "parser/declarator_support.h"

#include "base/diagnostics.h"
#include "base/options.h"
#include "model/declarations.h"
#include "model/identifiers.h"
#include "parser/scopes.h"
#include "wcode_format.h"

void reportAt(const msg::MessageId& id, const ParseEntry& at, const char* insert,
              const TypeDesc* type) {
  reportDiagnostic(id, sourcePositionOf(at.position), insert ? insert : "", type);
}

bool debugOptionsOn(std::initializer_list<size_t> bytes) {
  for (size_t b : bytes)
    if (!optionRecord.byte(b)) return false;
  return true;
}

// The name comes from the identifier entry but the position from the declarator entry;
// declareDeclaratorName passes one entry for both.
DeclRecord* declareDeclaredName(const ParseEntry& declarator, const ParseEntry& identifier) {
  bool member = memberDepth > 0;
  SourcePosition at = sourcePositionOf(declarator.position);
  return declareName(identifier.value.nameCell, identifier.value.spelling,
                     member ? NS_MEMBER : NS_ORDINARY, member ? DK_MEMBER : DK_BLOCK, nullptr,
                     &at);
}

DeclRecord* newGeneratedRecord(int32_t depth) {
  DeclRecord* r = newAnonymousDecl();
  r->depth = depth;
  r->nameSpace = NS_ORDINARY;
  return r;
}

uint8_t effectiveLinkage(uint8_t linkage) {
  return linkage == LINKAGE_FAR16 ? uint8_t(LINKAGE_FAR16_CDECL) : linkage;
}

void makeImplicitInt(TypeDesc& t) {
  t.code = TC_INTEGER;
  t.sizeKind = SK_INT;
  t.sign = SIGN_SIGNED;
  completeScalarType(&t);
}

TypeDesc& makePointerLevel(TypeDesc& t, uint8_t qualifiers) {
  t.code = TC_POINTER;
  t.sizeKind = SK_POINTER;
  t.size = 4;
  t.wcodeType = (qualifiers & Q_SEG16) ? WDT_FAR_POINTER : WDT_POINTER;
  t.base = nullptr;
  // Qualifiers already on the node stay; the new ones are added.
  t.qualifiers |= qualifiers;
  return t;
}

TypeDesc& makeArrayLevel(TypeDesc& t, int32_t count) {
  t.code = TC_ARRAY;
  t.wcodeType = WDT_ARRAY;
  t.count = count;
  t.base = nullptr;
  return t;
}

TypeDesc* innermostLevel(TypeDesc* t) {
  while (!isChainEnd(t) && t->base && t->base->code != TC_NONE) t = t->base;
  return t;
}

bool qualifiersInPlace(TypeDesc& t, const ParseEntry& at, uint8_t nibbles) {
  uint8_t packed = bothNibbles(Q_PACKED) & nibbles;
  uint8_t seg16 = bothNibbles(Q_SEG16) & nibbles;
  if ((t.qualifiers & packed) && !isStructOrUnion(t, TagsWithoutBody::included)) {
    reportAt(msg::KJT0277, at);
    // Both nibbles are cleared, even if the caller asked about only one.
    t.qualifiers &= uint8_t(~bothNibbles(Q_PACKED));
    return false;
  }
  if ((t.qualifiers & seg16) && t.code != TC_POINTER) {
    reportAt(msg::KJT0279, at);
    t.qualifiers &= uint8_t(~bothNibbles(Q_SEG16));
    return false;
  }
  return true;
}

// The walk starts at the level appended last while the chain is the one it was appended
// to, so that each level of a deep pointer declarator does not walk the whole chain;
// levels that other suffixes appended since are walked from there.
void appendPointerLevel(ParseValue& declarator, TypeDesc& level) {
  bool remembered = declarator.lastPointerLevel && declarator.type.base &&
                    declarator.type.base == declarator.lastPointerChain;
  // For "***p" the first star sits in the declarator's own node, the second is found from there,
  // and the third starts at the second.
  findChainEnd(remembered ? declarator.lastPointerLevel : &declarator.type)->base = &level;
  declarator.lastPointerLevel = &level;
  // Read after the append, because the first append is what sets type.base.
  declarator.lastPointerChain = declarator.type.base;
}

// On false, value is left as the caller set it.
bool constantIntegerValue(const ParseEntry& expression, int32_t& value) {
  const ParseValue& v = expression.value;
  if (v.valueState != VS_CONSTANT || !hasClass(v.type, TCB_INTEGRAL)) return false;
  value = v.constValue.integer;
  return true;
}
