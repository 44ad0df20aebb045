// The leaves of expression trees (identifiers, constants, string literals, type names),
// parentheses, and assignment: simple and compound assignment, the duplicate of an
// addressed target and the copy of a structure between its packed and unpacked layout.
#include <cstdio>
#include <initializer_list>
#include <iterator>
#include <string>
#include <unordered_map>

#include "base/front_end_state.h"
#include "base/options.h"
#include "model/declarations.h"
#include "model/function_definitions.h"
#include "model/identifiers.h"
#include "wcodegen/constant_pool.h"
#include "wcodegen/conversions.h"
#include "wcodegen/cross_reference_hooks.h"
#include "wcodegen/expression_tables.h"
#include "wcodegen/expression_walk.h"
#include "wcodegen/operator_support.h"
#include "wcodegen/symbols.h"
#include "wcode_format.h"
#include "wcodegen/wcode_records.h"

namespace {

// ---- Identifiers -----------------------------------------------------------------

bool isExternalName(const DeclRecord* d) {
  // Of the static names only functions count as external here. A static variable gets no
  // file-scope partner and is numbered on its own.
  return (d->storageKind == STORAGE_STATIC && d->type.code == TC_FUNCTION) ||
         d->storageKind == STORAGE_EXTERNAL_DEFINITION || d->storageKind == STORAGE_EXTERN;
}

// The file-scope declaration of an external name, found behind the block-scope ones.
DeclRecord* fileScopeDeclaration(DeclRecord* d) {
  // The search starts at d itself, so a file-scope declaration finds itself. That is why
  // numberDeclaration tests fileScope != d before it shares anything.
  for (DeclRecord* r = d; r; r = r->next)
    if (r->nameSpace == NS_ORDINARY && r->depth == 0) return r;
  return nullptr;
}

// Must run before checkIdentifier sets DF_REFERENCED: the KJT0185 test relies on the flag still
// being clear, which limits the report to the first reference of an unprototyped function.
void checkNameWarnings(ExprNode* leaf, DeclRecord* d, DeclRecord* fileScope) {
  if (checkEnabled(OPT_Kr) && (d->flags2 & DF2_NAME_TRUNCATED)) {
    const char* external = d->externName ? d->externName->name : d->name;
    reportAtNode(msg::KJT0244, leaf, joinInserts(d->name, external).c_str());
    // The mark is cleared on both declarations, so KJT0244 comes once for the name even if a later
    // use reaches the file-scope declaration directly.
    d->flags2 &= uint8_t(~DF2_NAME_TRUNCATED);
    if (fileScope) fileScope->flags2 &= uint8_t(~DF2_NAME_TRUNCATED);
  }
  if (checkEnabled(OPT_Kb) && d->type.code == TC_FUNCTION && !(d->flags & DF_REFERENCED) &&
      !isPrototype(&d->type))
    reportAtNode(msg::KJT0185, leaf, d->name);
}

// A declaration without a number takes its file-scope declaration's, or a new one
// that the file-scope declaration then shares.
void numberDeclaration(DeclRecord* d, DeclRecord* fileScope) {
  if (d->wcodeSymbol) return;
  if (fileScope && fileScope != d && fileScope->wcodeSymbol) {
    // The number and the member symbols go together. Sharing only one of them would let two
    // declarations of the same object address its members through different symbols.
    d->wcodeSymbol = fileScope->wcodeSymbol;
    d->subSymbols = fileScope->subSymbols;
    return;
  }
  assignSymbolNumber(d);
  // Handing the new number back lets an extern of the same name in a later block find it in the
  // test above instead of getting a second one.
  if (fileScope && fileScope != d && !fileScope->wcodeSymbol) {
    fileScope->wcodeSymbol = d->wcodeSymbol;
    fileScope->subSymbols = d->subSymbols;
  }
}

// The type is copied into the leaf, so the later changes of its flags or code touch this use only.
// The designation still points at the declaration's own type.
void takeDeclaration(ExprNode* leaf, DeclRecord* d) {
  leaf->value.decl = d;
  leaf->value.type = d->type;
  leaf->value.storageKind = d->storageKind;
  leaf->designation = LvalueDesignation{d, d->subSymbols, &d->type, 0, designationValid};
  leaf->memberSymbol = d->wcodeSymbol;
}

// From here on the leaf is an ordinary signed int constant and is walked by walkConstant. The
// enumerator's value is kept in the count of its type. The designation is emptied because a
// constant names no object.
void becomeEnumeratorConstant(ExprNode* leaf, const DeclRecord* d) {
  leaf->op = EOP_CONSTANT;
  leaf->value.type = sharedTypes.signedInt;
  leaf->value.value = TokenValue{};
  leaf->value.value.integer = d->type.count;
  leaf->designation = LvalueDesignation{};
}

void setLvalue(ExprNode* leaf, bool lvalue) {
  if (lvalue) leaf->value.type.flags |= TF_LVALUE;
  else leaf->value.type.flags &= uint8_t(~TF_LVALUE);
}

// Returns the number of errors, 0 or 1, and settles whether the leaf is an lvalue. It looks at the
// leaf's copy of the type; d serves only for an enumerator's value.
int classifyIdentifier(ExprNode* leaf, const DeclRecord* d) {
  TypeDesc& t = leaf->value.type;
  switch (t.code) {
    case TC_ERROR:
      return 1;
    case TC_FUNCTION:
      // For a function the base is its return type, so a function that returns a structure without
      // a body is refused as soon as it is named.
      if (t.base && isIncompleteTag(*t.base)) {
        reportAtNode(msg::KJT0130, leaf, "");
        return 1;
      }
      setLvalue(leaf, false);
      return 0;
    case TC_ARRAY:
      setLvalue(leaf, false);
      // Using an array means using its address, which a register object does not have. Inside
      // sizeof no address is needed, so the use is accepted there.
      if ((t.flags & TF_REGISTER) && expressionState.sizeofDepth == 0) {
        reportAtNode(msg::KJT0152, leaf, "");
        t.code = TC_ERROR;
        return 1;
      }
      return 0;
    case TC_ENUM_CONSTANT:
      becomeEnumeratorConstant(leaf, d);
      return 0;
    default:
      setLvalue(leaf, true);
      return 0;
  }
}

// Resolves a name in a fixed order: warnings, reference marks, numbering, then the copy into the
// leaf. takeDeclaration reads the symbol number and the member symbols, so numberDeclaration has
// to come before it.
int checkIdentifier(ExprNode* leaf, ExprNode*, ExprNode*) {
  DeclRecord* d = leaf->value.decl;
  if (!d || d->type.code < firstRealTypeCode) {
    markOperandError(leaf);
    leaf->value.type.code = TC_ERROR;
    return 1;
  }
  DeclRecord* fileScope = isExternalName(d) ? fileScopeDeclaration(d) : nullptr;
  checkNameWarnings(leaf, d, fileScope);
  d->flags |= DF_REFERENCED;
  if (fileScope) fileScope->flags |= DF_REFERENCED;
  numberDeclaration(d, fileScope);
  if (d->depth == 0 && (d->flags & DF_BLOCK_EXTERN_ONLY)) {
    // Declared only by an extern of a block that has closed: not visible here.
    reportAtNode(msg::KJT0041, leaf, leaf->value.spelling ? leaf->value.spelling : d->name);
    leaf->value.type.code = TC_NONE;
    return 1;
  }
  // A function is represented by its file-scope declaration when there is one. An object keeps the
  // declaration in scope and shares only the number.
  takeDeclaration(leaf, fileScope && d->type.code == TC_FUNCTION ? fileScope : d);
  int errors = classifyIdentifier(leaf, d);
  // The hook is optional and is called only for uses without errors. For an enumerator it sees the
  // leaf after it has become a constant.
  if (!errors && crossReferenceHooks.identifierUse) crossReferenceHooks.identifierUse(leaf);
  return errors;
}

// A use of an automatic object before any store is reported once under /Kb.
void checkUseBeforeSet(DeclRecord* d) {
  // The flags follow the order in which trees are walked, not the flow of control: a store walked
  // earlier silences the report even if it stands in a branch that may not run. Setting
  // DF_ASSIGNED below is what limits the report to one per object.
  if (checkEnabled(OPT_Kb) && d->storageKind == STORAGE_AUTOMATIC &&
      !(d->flags & (DF_INITIALIZED | DF_ASSIGNED))) {
    reportDiagnostic(msg::KJT0807, currentPosition(), d->name, nullptr);
    d->flags |= DF_ASSIGNED;
  }
}

// The load of a scalar.
WcodeListNode* loadRecord(DeclRecord* d) {
  checkUseBeforeSet(d);
  d->flags |= DF_REFERENCED;
  return makeDeclRefRecord(OP_LOD, d);
}

// The kind of record an identifier produces: no record, LDA, LOD, or LDC with the enumerator's
// value.
enum class IdentifierCode { none, address, load, enumerator };

bool contextIn(uint8_t context, std::initializer_list<uint8_t> contexts) {
  for (uint8_t c : contexts)
    if (c == context) return true;
  return false;
}

// A pair of type and context that is not listed gives none, and no code is appended. In context 1
// a structure is loaded but an array yields its address. In context 8 a structure yields its
// address while a pointer is loaded, since there the value of the pointer is the address that is
// wanted.
IdentifierCode identifierCode(const TypeDesc& t, uint8_t c) {
  switch (t.code) {
    case TC_FUNCTION:
      return contextIn(c, {1, 4, 5, 7}) ? IdentifierCode::address : IdentifierCode::none;
    case TC_STRUCT:
    case TC_UNION:
      if (contextIn(c, {4, 5, 8})) return IdentifierCode::address;
      return contextIn(c, {1, 7}) ? IdentifierCode::load : IdentifierCode::none;
    case TC_ARRAY:
      return contextIn(c, {1, 4, 5, 7, 8}) ? IdentifierCode::address : IdentifierCode::none;
    case TC_POINTER:
      // Tested ahead of the list so that taking the address of a pointer gives the place of the
      // pointer itself and not its value.
      if (c == CtxAddress) return IdentifierCode::address;
      return contextIn(c, {1, 5, 7, 8}) ? IdentifierCode::load : IdentifierCode::none;
    case TC_ENUM_CONSTANT:
      return contextIn(c, {1, 7}) ? IdentifierCode::enumerator : IdentifierCode::none;
    default:
      if (c == CtxAddress) return IdentifierCode::address;
      return contextIn(c, {1, 5, 7}) ? IdentifierCode::load : IdentifierCode::none;
  }
}

void walkIdentifier(ExprNode* leaf, uint8_t context) {
  DeclRecord* d = leaf->value.decl;
  if (!d) return;
  // A designated walk only names the object, so it does not mark it. The store does that in
  // markAssigned, and a structure copy marks its source in copySource.
  if ((checkEnabled(OPT_Kb) || checkEnabled(OPT_Kx)) && context != CtxDesignated) d->flags2 |= DF2_SET;
  switch (identifierCode(leaf->value.type, context)) {
    case IdentifierCode::address:
      appendCode(leaf, makeDeclRefRecord(OP_LDA, d));
      break;
    case IdentifierCode::load:
      appendCode(leaf, loadRecord(d));
      break;
    case IdentifierCode::enumerator:
      appendCode(leaf, makeIntConstRef(OP_LDC, SK_INT, narrowedInteger(d->type.count, d->type)));
      break;
    case IdentifierCode::none:
      break;
  }
}

// ---- Constants -------------------------------------------------------------------

int checkConstant(ExprNode*, ExprNode*, ExprNode*) { return 0; }

void walkConstant(ExprNode* leaf, uint8_t context) {
  // A constant has no address and no effect, so the other contexts, a discarded value among them,
  // produce no code.
  if (context != CtxValue && context != CtxCondition) return;
  const TypeDesc& t = leaf->value.type;
  const TokenValue& v = leaf->value.value;
  switch (t.wcodeType) {
    case WDT_SIGNED:
      appendCode(leaf, makeIntConstRef(OP_LDC, t.sizeKind, narrowedInteger(v.integer, t)));
      break;
    case WDT_UNSIGNED:
      // The cast keeps the low 32 bits: an integer of -1 is emitted as 4294967295.
      appendCode(leaf, makeUnsignedConstRef(OP_LDC, WDT_UNSIGNED, t.sizeKind, uint32_t(v.integer)));
      break;
    case WDT_FLOATING:
      appendCode(leaf, makeFloatConstRef(OP_LDC, t.sizeKind, v.bytes));
      break;
    case 1:  // an address constant
      appendCode(leaf, makeConstRef(OP_LDC, 1, v.integer));
      break;
    default:
      // An unknown data type is both printed to the standard output and reported as KJT0001; no
      // record is appended for the leaf.
      std::printf("ERROR: (num_code) unrecognized ucode data type '%c'\n", char(t.wcodeType));
      reportDiagnostic(msg::KJT0001, positionOf(leaf), "num_code", nullptr);
      break;
  }
}

// ---- String literals --------------------------------------------------------------

struct StringLiterals {
  // Read-only literals share one declaration when their kind, length and bytes agree.
  std::unordered_map<std::string, DeclRecord*> shared;
};
StringLiterals stringLiterals;

// The first character keeps wide and narrow literals apart even if their bytes agree. The length
// is passed explicitly, so zero bytes inside a literal are part of the key and do not end it.
std::string literalKey(bool wide, const char* bytes, int32_t size) {
  std::string key(1, wide ? 'L' : '"');
  key.append(bytes, size_t(size));
  return key;
}


void giveLiteralType(DeclRecord* d, bool wide, int32_t size) {
  TypeDesc* element = newTypeDesc();
  if (wide) {
    *element = sharedTypes.unsignedShort;
  } else {
    element->code = TC_INTEGER;
    element->sizeKind = SK_CHAR;
    completeScalarType(element);
  }
  int32_t elementSize = wide ? 2 : 1;
  TypeDesc& t = d->type;
  t.code = TC_ARRAY;
  t.base = element;
  // The count is one less than the number of elements in the size. A narrow literal of 4 bytes
  // gives 4 / 1 - 1 = 3, and a wide one of 8 bytes gives 8 / 2 - 1 = 3.
  t.count = size / elementSize - 1;
  t.element = elementSize;
  t.size = size;
  t.wcodeType = WDT_ARRAY;
  d->storageKind = STORAGE_STRING_LITERAL;
}

DeclRecord* literalDeclaration(const ExprNode* leaf, bool wide, int32_t size) {
  // Writeable literals are never shared, because a store into one would then show up in every
  // other literal with the same text.
  if (driverImport.stringsWriteable) return newAnonymousDecl();
  // The lookup creates an empty entry for a new key. Since shared is a reference to that entry,
  // the assignment below records the new declaration in the map.
  DeclRecord*& shared = stringLiterals.shared[literalKey(wide, literalText(leaf), size)];
  if (!shared) shared = newAnonymousDecl();
  return shared;
}

int checkStringLiteral(ExprNode* leaf, ExprNode*, ExprNode*) {
  bool wide = leaf->value.flags & EF_WIDE_STRING;
  int32_t size = leaf->value.type.size;
  DeclRecord* d = literalDeclaration(leaf, wide, size);
  // A shared declaration met again already has its array type, so only a fresh one is given a type
  // here.
  if (d->type.code != TC_ARRAY) giveLiteralType(d, wide, size);
  leaf->value.decl = d;
  leaf->value.type = d->type;
  leaf->value.storageKind = STORAGE_STRING_LITERAL;
  return 0;
}

void walkStringLiteral(ExprNode* leaf, uint8_t context) {
  if (!contextIn(context, {1, 4, 5, 7})) return;
  DeclRecord* d = leaf->value.decl;
  bool writeable = driverImport.stringsWriteable;
  // The data is written when a literal is first walked, not when it is checked, so one that is
  // only checked takes no room. Later uses of a shared literal find DF_ALLOCATED set and reuse its
  // symbol number.
  if (writeable || !(d->flags & DF_ALLOCATED)) {
    int32_t number = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(literalText(leaf));
    writeWcodeList(DATA_STREAM, makeStringLiteralRecord(bytes, uint32_t(d->type.size), !writeable, number));
    d->wcodeSymbol = number;
    d->flags |= DF_ALLOCATED | DF_LABEL_DEFINED;
  }
  appendCode(leaf, makeSymRefRecord(OP_LCA, d->wcodeSymbol));
}

// ---- Type names and parentheses ------------------------------------------------------

int checkTypeName(ExprNode* leaf, ExprNode*, ExprNode*) {
  if (leaf->value.type.code == TC_ARRAY) completeArraySizes(&leaf->value.type);
  return 0;
}

// Parentheses leave the tree: the node becomes its operand, in its own place.
int checkParentheses(ExprNode* node, ExprNode* operand, ExprNode*) {
  if (!operand) return 0;
  node->op = operand->op;
  node->left = operand->left;
  node->right = operand->right;
  // The operands still point to the node that drops out, so their parent links must be moved to
  // the node that replaces it.
  if (node->left) node->left->parent = node;
  if (node->right) node->right->parent = node;
  takeValueOf(node, operand);
  node->memberSymbol = operand->memberSymbol;
  node->memberSlot = operand->memberSlot;
  node->wcodeOp = operand->wcodeOp;
  node->trueLabel = operand->trueLabel;
  node->falseLabel = operand->falseLabel;
  return isErrorType(node->value.type) ? 1 : 0;
}

// ---- Simple assignment -----------------------------------------------------------------

bool isModifiable(const TypeDesc& t) {
  // A const in either half of the qualifiers is enough to refuse the store.
  return (t.flags & TF_LVALUE) && !(t.qualifiers & bothNibbles(Q_CONST));
}

// Under /Ke an enumeration is assigned only its own values.
void checkEnumerationSource(const ExprNode* target, const ExprNode* source) {
  // Enumerations are told apart by their first member. A mismatch is only reported: the assignment
  // goes on and its error count does not change.
  if (!checkEnabled(OPT_Ke) || target->value.type.code != TC_ENUM) return;
  if (enumerationOf(source) != target->value.type.firstMember)
    reportDiagnostic(msg::KJT0830, positionOf(source), "", nullptr);
}

// Checks plain assignments, return stores and, by way of rewriteCompoundAssignment, compound ones.
// The conversion comes before the test of the target, so a failed conversion is returned without
// KJT0114 being reported as well.
int checkAssignment(ExprNode* node, ExprNode* target, ExprNode* source) {
  for (ExprNode* operand : {target, source}) {
    if (operand->value.type.code < firstRealTypeCode) {
      markOperandError(operand);
      return 1;
    }
  }
  checkEnumerationSource(target, source);
  bool floatingSource = isFloatingType(source->value.type);  // before its conversion
  int errors = assignConversion(node, target, source, assignMatrix, 8);
  if (errors) return errors;
  if (!isModifiable(target->value.type)) {
    reportDiagnostic(msg::KJT0114, positionOf(target), "", nullptr);
    return 1;
  }
  // Set even if the target is an integer, since converting the floating source already needs
  // floating point.
  if (floatingSource) floatingPointUsed = true;
  node->value.flags |= EF_SIDE_EFFECT;
  // The result of an assignment is a value, not an object. In (a = b) = c the inner node therefore
  // fails isModifiable and KJT0114 is reported.
  node->value.type.flags &= uint8_t(~TF_LVALUE);
  return 0;
}

// A store marks the object assigned and set.
void markAssigned(const ExprNode* target) {
  // For a member these are different things: the designation leads to the object that contains it,
  // which counts as assigned too. Either may be null.
  for (DeclRecord* d : {target->value.decl, target->designation.baseDecl}) {
    if (!d) continue;
    d->flags |= DF_ASSIGNED;
    d->flags2 |= DF2_SET;
  }
}

// What a named target leaves after its store, by context: nothing, its value or its
// address.
WcodeListNode* namedTargetResult(const ExprNode* target, uint8_t context) {
  // An operand context takes the value of a pointer but the address of anything else. The default
  // takes the address of an array and the value of anything else.
  bool array = target->value.type.code == TC_ARRAY;
  bool pointer = target->value.type.code == TC_POINTER;
  bool address = false;
  switch (context) {
    case CtxDiscard:
    case CtxDesignated:
      return nullptr;
    case CtxAddress:
      address = true;
      break;
    case CtxOperand:
      address = !pointer;
      break;
    default:
      address = array;
      break;
  }
  if (target->op != EOP_IDENTIFIER)  // a member of a named object
    return address ? memberAddressRecord(target) : makeSymRefRecord(OP_LOD, target->memberSymbol);
  return makeDeclRefRecord(address ? OP_LDA : OP_LOD, target->value.decl);
}

// The source's value has been produced by now and STR uses it up, so a result has to be fetched
// again. For a = b in a value context the code is LOD b, STR a, LOD a; when discarded it ends at
// STR a.
void walkNamedAssignment(ExprNode* node, ExprNode* target, uint8_t context) {
  appendCode(node, makeSymRefRecord(OP_STR, target->memberSymbol));
  markAssigned(target);
  if (WcodeListNode* result = namedTargetResult(target, context)) appendCode(node, result);
}

void walkAddressedAssignment(ExprNode* node, ExprNode* target, uint8_t context) {
  // STO consumes the address. The duplicate goes onto the target's own code, so one copy is left
  // after the store, either for IND to load through or as the address the context asked for.
  if (context != CtxDiscard) appendCode(target, makeBareRecord(OP_DUP));
  appendCode(node, makeSymRefRecord(OP_STO, target->memberSymbol));
  bool loads = context == CtxValue || context == CtxCondition || context == CtxMemberBase ||
               (context == CtxOperand && node->value.type.code == TC_POINTER);
  if (loads) appendCode(node, makeSymRefRecord(OP_IND, target->memberSymbol));
}

bool isAddressedTarget(const ExprNode* target) {
  return target->designation.lvalueFlags & designationAddressed;
}

// ---- Structure copies between the packed and the unpacked layout ----------------------

bool isPackedLayout(const TypeDesc& t) { return layoutOf(t) == LAYOUT_PACKED; }

// True only if exactly one side is packed. Two structures of the same layout take the ordinary
// path with a single store.
bool copiesMemberByMember(const ExprNode* target, const ExprNode* source) {
  const TypeDesc& t = target->value.type;
  const TypeDesc& s = source->value.type;
  return isStructOrUnion(t, TagsWithoutBody::excluded) && isStructOrUnion(s, TagsWithoutBody::excluded) &&
         isPackedLayout(t) != isPackedLayout(s);
}

// One side of the copy: the object it names, or the temporary that holds its address,
// and the blocks of its layout.
struct CopySide {
  // Exactly one of the first two is in use: temporary matters only when named is null. The blocks
  // are null if the layout has no owner, and then nothing is copied.
  DeclRecord* named = nullptr;
  int32_t temporary = 0;
  IldNode* blocks = nullptr;
};

// A call's result is named by the temporary that receives it (walked designated).
DeclRecord* namedObjectOf(const ExprNode* n, bool sourceSide) {
  if (n->op == EOP_IDENTIFIER) return n->value.decl;
  if (!sourceSide) return nullptr;
  // In x = (a = b) the inner assignment is walked first and the outer copy then reads from a. This
  // holds only for a source, since an assignment cannot be a target.
  if (n->op == EOP_ASSIGN && n->left->op == EOP_IDENTIFIER) return n->left->value.decl;
  if (n->op == EOP_CALL) return n->designation.baseDecl;
  return nullptr;
}

// The owner is the named object, or the tag of the type if the side is reached by address. Blocks
// are built once per owner and layout and then reused.
IldNode* copyBlocksOf(DeclRecord* owner, const TypeDesc& type) {
  if (!owner) return nullptr;
  int layout = layoutOf(type);
  if (!owner->copyBlocks[layout]) buildPointeeIlds(owner, layout);
  return owner->copyBlocks[layout];
}

// The side's address stored into a new temporary, whose number the node keeps.
int32_t addressIntoTemporary(ExprNode* n) {
  // The operand is walked once and its address kept, because each block loads the address again.
  // Walking it per block would repeat side effects such as the increment in *p++.
  walkOperand(n, CtxAddress);
  DeclRecord* temporary = newTempDecl(pointerTypeTo(&n->value.type));
  appendCode(n, makeDeclRefRecord(OP_STR, temporary));
  n->tempSymbol = temporary->wcodeSymbol;
  return temporary->wcodeSymbol;
}

CopySide copyTarget(ExprNode* target) {
  CopySide side;
  side.named = namedObjectOf(target, false);
  if (side.named) {
    walkOperand(target, CtxDesignated);
  } else {
    side.temporary = addressIntoTemporary(target);
    // The address of a part now sits in a temporary, so the object that contains it has to be
    // marked as address-taken.
    if (target->op == EOP_MEMBER && target->designation.baseDecl)
      target->designation.baseDecl->flags2 |= DF2_ADDRESS_TAKEN;
  }
  side.blocks = copyBlocksOf(side.named ? side.named : target->value.type.tag, target->value.type);
  return side;
}

CopySide copySource(ExprNode* source) {
  CopySide side;
  side.named = namedObjectOf(source, true);
  if (side.named) {
    walkOperand(source, CtxDesignated);
    // The blocks are loaded by their own symbols and not through loadRecord, so the tests and
    // marks of an ordinary load have to be made here.
    checkUseBeforeSet(side.named);
    if (checkEnabled(OPT_Kb) || checkEnabled(OPT_Kx)) side.named->flags2 |= DF2_SET;
  } else {
    // A source that already has its address in a temporary is not walked again.
    side.temporary = source->tempSymbol ? source->tempSymbol : addressIntoTemporary(source);
  }
  side.blocks = copyBlocksOf(side.named ? side.named : source->value.type.tag, source->value.type);
  return side;
}

// The exact address of a block of the side reached through its temporary: IND and STO
// take the block's offset from the address, not from the block.
void appendBlockAddress(ExprNode* node, const CopySide& side, const IldNode* block) {
  appendCode(node, makeSymRefRecord(OP_LOD, side.temporary));
  if (block->offset) appendCode(node, makeIntRecord(OP_INC, block->offset));
}

// STO expects the address below the value, so the target's address goes first. With an addressed
// target block at offset 4 and a named source the code is LOD temporary, INC 4, LOD from, STO to.
// With two named sides it is just LOD from, STR to.
void copyBlock(ExprNode* node, const CopySide& target, const CopySide& source, const IldNode* to,
               const IldNode* from) {
  if (!target.named) appendBlockAddress(node, target, to);
  if (source.named) {
    appendCode(node, makeSymRefRecord(OP_LOD, from->symbol));
  } else {
    appendBlockAddress(node, source, from);
    appendCode(node, makeSymRefRecord(OP_IND, from->symbol));
  }
  appendCode(node, makeSymRefRecord(target.named ? OP_STR : OP_STO, to->symbol));
}

// What the copy leaves: the target's value or its address.
void copyResult(ExprNode* node, const ExprNode* targetNode, const CopySide& target, uint8_t context) {
  // The remaining contexts leave nothing behind.
  bool value = context == CtxValue || context == CtxCondition;
  bool address = context == CtxAddress || context == CtxOperand;
  if (!value && !address) return;
  if (target.named) {
    appendCode(node, makeDeclRefRecord(value ? OP_LOD : OP_LDA, target.named));
    return;
  }
  appendCode(node, makeSymRefRecord(OP_LOD, target.temporary));
  if (value) appendCode(node, makeSymRefRecord(OP_IND, targetNode->memberSymbol));
}

void copyMemberByMember(ExprNode* node, uint8_t context) {
  ExprNode* targetNode = node->left;
  ExprNode* sourceNode = node->right;
  if (checkEnabled(OPT_Kb)) reportDiagnostic(msg::KJT0835, positionOf(node), "", nullptr);
  CopySide target = copyTarget(targetNode);
  CopySide source = copySource(sourceNode);
  const IldNode* to = target.blocks;
  const IldNode* from = source.blocks;
  // Blocks are paired by position, not by name or offset, so both layouts must list their members
  // in the same order. The copy ends with the shorter list.
  for (; to && from; to = to->next, from = from->next) copyBlock(node, target, source, to, from);
  markAssigned(targetNode);
  copyResult(node, targetNode, target, context);
}

// Chooses between three forms: the copy by blocks, the store into a named target and the store
// through an address.
void assignmentWalk(ExprNode* node, uint8_t context) {
  ExprNode* target = node->left;
  if (copiesMemberByMember(target, node->right)) {
    copyMemberByMember(node, context);
    return;
  }
  bool bitField = isBitFieldType(target->value.type);
  walkOperand(target, CtxDesignated);
  if (!isAddressedTarget(target)) {
    // The source is walked before markAssigned runs on the target, so in x = x + 1 the read of an
    // unset x is still reported.
    walkOperand(node->right, CtxValue);
    walkNamedAssignment(node, target, context);
  } else {
    walkAddressedAssignment(node, target, context);
    walkOperand(node->right, CtxValue);
  }
  // The value left behind was loaded from a bit-field and needs its conversion; a discarded
  // assignment left no value to convert.
  if (bitField && context != CtxDiscard) convertBitField(node);
}

// ---- Compound assignment ---------------------------------------------------------------

struct CompoundOperator {
  uint8_t compound;
  uint8_t arithmetic;
};
constexpr CompoundOperator compoundOperators[] = {
    {EOP_ADD_ASSIGN, EOP_ADD},         {EOP_SUBTRACT_ASSIGN, EOP_SUBTRACT},
    {EOP_MULTIPLY_ASSIGN, EOP_MULTIPLY}, {EOP_DIVIDE_ASSIGN, EOP_DIVIDE},
    {EOP_REMAINDER_ASSIGN, EOP_REMAINDER}, {EOP_SHIFT_LEFT_ASSIGN, EOP_SHIFT_LEFT},
    {EOP_SHIFT_RIGHT_ASSIGN, EOP_SHIFT_RIGHT}, {EOP_AND_ASSIGN, EOP_AND},
    {EOP_XOR_ASSIGN, EOP_XOR},         {EOP_OR_ASSIGN, EOP_OR},
};

uint8_t arithmeticOperatorOf(uint8_t compound) {
  for (const CompoundOperator& c : compoundOperators)
    if (c.compound == compound) return c.arithmetic;
  // An operator that is not in the table is treated as an addition.
  return EOP_ADD;
}

// Stands where an operand would be but produces no code, because the walk of EOP_EMPTY does
// nothing.
ExprNode* emptyLeaf(const ExprNode* place, ExprNode* parent) {
  ExprNode* leaf = newNodeAt(EOP_EMPTY, place);
  leaf->parent = parent;
  leaf->visited = 1;
  return leaf;
}

// A copy of the target that reloads it without recomputing its operands.
ExprNode* reloadOf(ExprNode* target) {
  // With empty operands the copy repeats the load but not the work behind it, so in a[i++] += 1
  // the increment happens once.
  ExprNode* copy = newNodeAt(target->op, target);
  takeValueOf(copy, target);
  copy->memberSymbol = target->memberSymbol;
  copy->left = emptyLeaf(target, copy);
  copy->right = emptyLeaf(target, copy);
  copy->visited = 1;
  return copy;
}

// The address of an addressed target is computed once and duplicated; the reload loads
// through the duplicate.
void duplicateTarget(ExprNode* node, ExprNode* target, ExprNode* reload) {
  // The duplicate is put between the assignment and its target. For *p += 1 the code becomes the
  // address, DUP, a load through one copy, the addition, and STO through the other.
  ExprNode* duplicate = newNodeAt(EOP_DUPLICATE, target);
  takeValueOf(duplicate, target);
  duplicate->memberSymbol = target->memberSymbol;
  duplicate->left = target;
  duplicate->parent = node;
  duplicate->visited = 1;
  target->parent = duplicate;
  node->left = duplicate;
  // The reload may have been a member or another form; as an indirection over an empty operand it
  // just loads through the address already on the stack.
  reload->op = EOP_INDIRECTION;
}

void duplicateWalk(ExprNode* node, uint8_t context) {
  appendCode(node, makeBareRecord(OP_DUP));
  walkOperand(node->left, context);
}

int checkCompoundAssignment(ExprNode* node, ExprNode* target, ExprNode* source) {
  return rewriteCompoundAssignment(node, target, source);
}

// The compound operators have no walk of their own: their check turns the node into EOP_ASSIGN, so
// assignmentWalk handles them.
constexpr OperatorHandlers handlers[] = {
    {EOP_EMPTY, semanticNothing, walkNothing},
    {EOP_IDENTIFIER, checkIdentifier, walkIdentifier},
    {EOP_CONSTANT, checkConstant, walkConstant},
    {EOP_STRING, checkStringLiteral, walkStringLiteral},
    {EOP_WIDE_STRING, checkStringLiteral, walkStringLiteral},
    {EOP_MEMBER_NAME, semanticNothing, walkNothing},
    {EOP_TYPE_NAME, checkTypeName, walkNothing},
    {EOP_INITIALIZER_LIST, semanticNothing, walkNothing},
    {EOP_ASSIGN, checkAssignment, assignmentWalk},
    {EOP_RETURN_STORE, checkAssignment, walkNothing},
    {EOP_ADD_ASSIGN, checkCompoundAssignment, nullptr},
    {EOP_SUBTRACT_ASSIGN, checkCompoundAssignment, nullptr},
    {EOP_MULTIPLY_ASSIGN, checkCompoundAssignment, nullptr},
    {EOP_DIVIDE_ASSIGN, checkCompoundAssignment, nullptr},
    {EOP_REMAINDER_ASSIGN, checkCompoundAssignment, nullptr},
    {EOP_SHIFT_LEFT_ASSIGN, checkCompoundAssignment, nullptr},
    {EOP_SHIFT_RIGHT_ASSIGN, checkCompoundAssignment, nullptr},
    {EOP_AND_ASSIGN, checkCompoundAssignment, nullptr},
    {EOP_XOR_ASSIGN, checkCompoundAssignment, nullptr},
    {EOP_OR_ASSIGN, checkCompoundAssignment, nullptr},
    {EOP_ARMS, semanticNothing, walkNothing},
    // Forms that a semantic handler makes from a node it has checked: checked again
    // (a tree is checked once; tests walk one more time), they stand as they are.
    {EOP_POINTER_ADD, semanticNothing, nullptr},
    {EOP_POINTER_SUBTRACT, semanticNothing, nullptr},
    {EOP_NULL_POINTER, semanticNothing, nullptr},
    {EOP_POINTER_CONSTANT, semanticNothing, nullptr},
    {EOP_CONVERSION, semanticNothing, nullptr},
    {EOP_DUPLICATE, semanticNothing, duplicateWalk},
    {EOP_PARENTHESES, checkParentheses, nullptr},
};

// The map points at declarations of the current state. An entry that outlived them would be handed
// to the next literal with the same text.
void releaseStringLiterals() {
  stringLiterals.shared.clear();
}
// The constant exists for its initializer, which registers the release function during static
// initialization.
const bool stateReleaseRegistered = registerStateRelease(releaseStringLiterals);

}  // namespace

const OperatorHandlerList leafHandlers{handlers, int(std::size(handlers))};

int checkIdentifierOperand(ExprNode* leaf) { return checkIdentifier(leaf, nullptr, nullptr); }
void checkEnumerationValue(const ExprNode* target, const ExprNode* source) {
  checkEnumerationSource(target, source);
}

// Turns a += b into a = a + b within the same node. The target serves as the left side, and its
// reload is the first operand of the new binary node.
int rewriteCompoundAssignment(ExprNode* node, ExprNode* target, ExprNode* source) {
  ExprNode* reload = reloadOf(target);
  // Has to be read before node->op is overwritten with EOP_ASSIGN below.
  uint8_t arithmetic = arithmeticOperatorOf(node->op);
  ExprNode* binary = newOperatorNode(arithmetic, reload, source, nullptr);
  binary->position = node->position;
  binary->parent = node;
  binary->visited = 1;
  // The new node is already marked visited, so its check is called directly here and its error
  // count stored by hand.
  int errors = semanticTable[arithmetic](binary, reload, source);
  binary->errorCount = int16_t(errors);
  node->op = EOP_ASSIGN;
  node->right = binary;
  if (errors) return errors;
  errors = checkAssignment(node, target, binary);
  // Comes last because the checks above need the original target and the reload in its original
  // form; a named target needs no duplicate, as its reload simply loads it by symbol.
  if (!errors && isAddressedTarget(target)) duplicateTarget(node, target, reload);
  return errors;
}
