/*
 * Collects where names are used while expressions are checked, and turns declaration records into
 * lasting copies for the listing. A variable's leaf node starts a member path by carrying the
 * variable's top slot; a member operator above takes the slot over and moves on to the member's
 * own, and the reference is added where the path ends. When a declaration is recorded, its symbol
 * and type are copied and appended to crossReference, and its slots' references go onto member
 * copies made for that variable alone. Operands must be handled before the operators above them.
 */
#include "parser/cross_reference.h"

#include <cstring>

#include "base/arena.h"
#include "base/diagnostics.h"
#include "base/front_end_state.h"
#include "base/options.h"
#include "model/declarations.h"
#include "model/types.h"
#include "wcodegen/expression_tree.h"

CrossReferenceState crossReference;

namespace {

// Only the list heads and the count are reset; the copies themselves are not freed here.
void releaseCrossReference() { crossReference = CrossReferenceState{}; }
const bool stateReleaseRegistered = registerStateRelease(releaseCrossReference);

// An empty string is not a generated name: its first character is the terminator, not '#'.
bool generatedName(const char* name) { return !name || name[0] == '#'; }

// r->next is not written, so r must arrive with a null link or the list would run on past its last
// entry.
void appendReference(XrefReference*& first, XrefReference*& last, XrefReference* r) {
  if (last) last->next = r;
  else first = r;
  last = r;
}

// Links the whole chain in one step without copying nodes. The source's own pointers still reach
// the same nodes afterwards, so the caller has to clear them.
void appendList(XrefReference*& first, XrefReference*& last, XrefReference* from,
                XrefReference* fromLast) {
  if (!from) return;
  if (last) last->next = from;
  else first = from;
  last = fromLast;
}

XrefReference* referenceAt(const TokenPosition& p) {
  return newXrefReference(p.listingLine, p.fileNumber, p.line);
}

bool isStructOrUnionType(const TypeDesc& t) { return isStructOrUnion(t, TagsWithoutBody::excluded); }

// The tag that holds the members of a structure or union type.
const DeclRecord* memberTag(const TypeDesc& t) {
  return isStructOrUnionType(t) ? t.tag : nullptr;
}

// The descriptor's own member list wins; the tag's list serves a descriptor that carries none.
DeclRecord* firstMemberOf(const TypeDesc& t) {
  if (t.firstMember) return t.firstMember;
  return t.tag ? t.tag->type.firstMember : nullptr;
}

// The slots of a path's own members, made on first use.
MemberSlot* slotsFor(MemberSlot* slot, const TypeDesc& structure) {
  // The array is as long as the tag's member count, so that memberIndex can be used directly as
  // the subscript: three members give slots 0 to 2. A tag without members, or no tag, gives null
  // and the path ends.
  if (!slot->slots) {
    const DeclRecord* tag = memberTag(structure);
    int32_t count = tag ? tag->memberCount : 0;
    if (count <= 0) return nullptr;
    slot->slots = permanentArray<MemberSlot>(size_t(count));
    slot->slotCount = count;
  }
  return slot->slots;
}

// Subscripts of an array of structures, and parentheses (which take their operand's
// place once checked), pass a path on.
bool passesPathOn(const ExprNode* n) { return n->op == EOP_SUBSCRIPT || n->op == EOP_PARENTHESES; }

// The node below a member operator that holds the path.
ExprNode* pathHolder(ExprNode* n) {
  while (n && passesPathOn(n) && !n->memberSlot) n = n->left;
  // For s[i].a the walk starts at the subscript and ends at the leaf s, which carries the slot.
  // The result may also be a node without a slot, or null, so callers test both.
  return n;
}

// Whether a member operator above the node takes the node's path further.
bool pathContinuesAbove(const ExprNode* node) {
  // In s.a.b this holds for s and for s.a but not for the outermost operator, so one reference is
  // made, for the full path. The p->left tests matter for t[s.i]: there s.i is the right operand,
  // and its path ends below the subscript.
  const ExprNode* n = node;
  const ExprNode* p = node->parent;
  while (p && passesPathOn(p) && p->left == n) {
    n = p;
    p = p->parent;
  }
  return p && (p->op == EOP_MEMBER || p->op == EOP_POINTER_MEMBER) && p->left == n;
}


// Whether a variable of this type starts a member path: a structure or union, or an
// array of them.
bool startsMemberPath(const TypeDesc& t) { return isStructOrUnionType(arrayElement(t)); }

// Fills what all levels have in common; get_type adds what depends on the type code. The low
// nibble holds the level's own qualifiers, so the other half is masked off.
XrefType* copyLevel(const TypeDesc& t) {
  auto* x = permanentArray<XrefType>(1);
  x->code = t.code;
  x->qualifiers = t.qualifiers & lowQualifierNibble;
  x->isRegister = (t.flags & TF_REGISTER) != 0;
  x->size = t.size;
  x->packedSize = t.packedSize;
  x->sizeKind = t.sizeKind;
  return x;
}

XrefSymbol* copySymbol(DeclRecord* decl);

// The copies of a tag's members are made once and shared by every copy of its type;
// a variable whose member paths were used gets copies of its own where it records them.
XrefSymbol* copyMembers(const TypeDesc& t) {
  // xrefMembers is set only after the loop, so it cannot stop a structure from being entered again
  // while its members are being copied. That is left to get_type, which copies a structure behind
  // a pointer without its members.
  DeclRecord* tag = t.tag;
  if (tag && tag->xrefMembers) return tag->xrefMembers;
  XrefSymbol* first = nullptr;
  XrefSymbol* last = nullptr;
  for (DeclRecord* m = firstMemberOf(t); m; m = m->scopeLink) {
    XrefSymbol* s = copySymbol(m);
    if (last) last->nextMember = s;
    else first = s;
    last = s;
  }
  if (tag) tag->xrefMembers = first;
  return first;
}

// A shallow copy: the level below, the tag name and the member list are still shared with the
// original until the caller replaces them.
XrefType* cloneType(const XrefType* t) {
  auto* c = permanentArray<XrefType>(1);
  *c = *t;
  return c;
}

// New symbols in the same order, each still sharing its type and references with the original.
// They let one variable's references be written without showing up under every other variable of
// the same tag.
XrefSymbol* cloneMembers(const XrefSymbol* list) {
  XrefSymbol* first = nullptr;
  XrefSymbol* last = nullptr;
  for (const XrefSymbol* m = list; m; m = m->nextMember) {
    auto* c = permanentArray<XrefSymbol>(1);
    *c = *m;
    c->nextMember = nullptr;
    if (last) last->nextMember = c;
    else first = c;
    last = c;
  }
  return first;
}

// The structure or union level below the array levels of the chain, made the caller's
// own with its member list; none when the chain holds no structure there.
XrefType* ownStructureLevel(XrefType*& type) {
  // Works on the link rather than the level, so that each clone replaces its original in the
  // caller's chain. For a structure in a two-dimensional array, both array levels are cloned
  // first, then the structure level and its members.
  XrefType** at = &type;
  while (*at && (*at)->code == TC_ARRAY) {
    *at = cloneType(*at);
    at = &(*at)->below;
  }
  if (!*at || ((*at)->code != TC_STRUCT && (*at)->code != TC_UNION)) return nullptr;
  *at = cloneType(*at);
  (*at)->members = cloneMembers((*at)->members);
  return *at;
}

// The references of the slots go to the member copies, member i from slot i.
void attachMemberReferences(XrefType* structure, const MemberSlot* slots, int32_t count,
                            uint8_t storageKind) {
  // Relies on the member list and the slots having the same order, so list position i stands for
  // memberIndex i.
  int32_t i = 0;
  for (XrefSymbol* m = structure->members; m && i < count; m = m->nextMember, ++i) {
    const MemberSlot& slot = slots[i];
    // A member with slots below it but no reference of its own, as s.a when only s.a.b was used,
    // is still marked as listed, so that the path down to b stays visible.
    if (!slot.first && !slot.slots) continue;
    m->first = slot.first;
    m->last = slot.last;
    m->storageKind = storageKind;
    m->listed = true;
    if (!slot.slots) continue;
    if (XrefType* below = ownStructureLevel(m->type))
      attachMemberReferences(below, slot.slots, slot.slotCount, storageKind);
  }
}

// The references a copy prints: those of the whole uses of a variable that starts
// member paths; anything else's are all but the declaration.
void setPrintedReferences(XrefSymbol* s, const DeclRecord* decl) {
  // Uses of such a variable were put in its top slot and its member slots, not in the record's own
  // list, so the whole uses are taken from the top slot.
  bool structureVariable = decl->nameSpace != NS_TAG && decl->nameSpace != NS_MEMBER &&
                           decl->storageKind != STORAGE_TYPEDEF && startsMemberPath(decl->type);
  if (structureVariable) {
    s->first = decl->xrefTopSlot ? decl->xrefTopSlot->first : nullptr;
    s->last = decl->xrefTopSlot ? decl->xrefTopSlot->last : nullptr;
    return;
  }
  XrefReference* r = decl->xrefFirst;
  if (r && r->declaring) {
    s->first = r->next;
    s->last = r->next ? decl->xrefLast : nullptr;
  } else {
    s->first = r;
    s->last = decl->xrefLast;
  }
}

XrefSymbol* copySymbol(DeclRecord* decl) {
  auto* s = permanentArray<XrefSymbol>(1);
  s->nameSpace = decl->nameSpace;
  s->storageKind = decl->storageKind;
  s->name = decl->name ? decl->name : "";
  // The place shown is that of the first reference, even when setPrintedReferences leaves that one
  // out of the printed list.
  if (const XrefReference* r = decl->xrefFirst) {
    s->declared = r->declaring != 0;
    s->listingLine = r->listingLine;
    s->fileNumber = r->fileNumber;
    s->line = r->line;
  }
  s->offset = decl->offset;
  s->packedOffset = decl->packedOffset;
  s->wcodeSymbol = decl->wcodeSymbol;
  setPrintedReferences(s, decl);
  s->type = get_type(&decl->type, true);
  return s;
}

// A declaration whose structure or union type has a tag without a name.
bool hasUntaggedStructure(const DeclRecord* decl) {
  const TypeDesc& t = arrayElement(decl->type);
  return isStructOrUnionType(t) && t.tag && generatedName(t.tag->name);
}

// An external declared again in another scope: its uses join the other record's.
bool joinedToHomonym(DeclRecord* decl) {
  // Equal symbol numbers mark the two records as the same external. The list is emptied here after
  // the move, because two records holding the same nodes would extend each other's lists. The
  // caller then drops this record.
  if (!decl->wcodeSymbol) return false;
  for (DeclRecord* h = decl->next; h; h = h->next) {
    if (h->wcodeSymbol != decl->wcodeSymbol) continue;
    appendList(h->xrefFirst, h->xrefLast, decl->xrefFirst, decl->xrefLast);
    decl->xrefFirst = decl->xrefLast = nullptr;
    return true;
  }
  return false;
}

// Not a pure test: joinedToHomonym moves references to another record, so this should run once per
// declaration, when it is recorded.
bool droppedFromListing(DeclRecord* decl) {
  if (!decl || generatedName(decl->name) || decl->type.code < firstRealTypeCode) return true;
  if (decl->type.code == TC_MACRO || decl->type.code == TC_KEYWORD) return true;
  if (decl->nameSpace == NS_ORDINARY && !decl->wcodeSymbol && decl->storageKind != STORAGE_TYPEDEF)
    return true;
  if (joinedToHomonym(decl)) return true;
  // Structure and union tags, and variables of an unnamed one, are kept even without a reference,
  // since the structure maps are printed from these copies. Others need at least one reference,
  // and a function must also be at depth 0.
  bool alwaysCopied = (decl->nameSpace == NS_TAG && isStructOrUnionType(decl->type)) ||
                      hasUntaggedStructure(decl);
  if (alwaysCopied) return false;
  if (!decl->xrefFirst) return true;
  return decl->type.code == TC_FUNCTION && decl->depth != 0;
}

void appendSymbol(XrefSymbol* s) {
  // Numbers start at 0 and follow the list order.
  s->order = crossReference.count++;
  s->listed = true;
  if (crossReference.last) crossReference.last->next = s;
  else crossReference.first = s;
  crossReference.last = s;
}

}  // namespace

XrefReference* newXrefReference(int32_t listingLine, int32_t file, int32_t line) {
  auto* r = permanentArray<XrefReference>(1);
  r->listingLine = listingLine;
  r->fileNumber = file;
  r->line = line;
  return r;
}

void xrefAddReference(int32_t listingLine, int32_t file, int32_t line, DeclRecord* decl) {
  if (!decl) return;
  appendReference(decl->xrefFirst, decl->xrefLast, newXrefReference(listingLine, file, line));
}

void xrefDeclaringReference(DeclRecord* decl, const SourcePosition* position, const ExprNode* expr) {
  if (!decl || (!position && !expr)) return;
  // The position block wins over the expression. This entry has to be added before any use,
  // because the copying code looks for the declaring mark on the first reference only.
  XrefReference* r = position ? newXrefReference(position->listingLine, position->fileNumber, position->line)
                              : referenceAt(expr->position);
  r->declaring = 1;
  appendReference(decl->xrefFirst, decl->xrefLast, r);
}

void xrefMemberReference(ExprNode* node) {
  if (node->op == EOP_MEMBER || node->op == EOP_POINTER_MEMBER) {
    ExprNode* holder = pathHolder(node->left);
    MemberSlot* slot = holder ? holder->memberSlot : nullptr;
    DeclRecord* member = node->right ? node->right->value.decl : nullptr;
    if (!slot || !member || generatedName(member->name)) return;
    // The slot moves up: once the holder has lost it, a use of s.a is not counted as a use of s as
    // well. If no member slot can be found below, the path ends here without a reference.
    holder->memberSlot = nullptr;
    const TypeDesc& holderType = slot->decl ? slot->decl->type : holder->value.type;
    MemberSlot* slots = slotsFor(slot, arrayElement(holderType));
    if (!slots || member->memberIndex < 0 || member->memberIndex >= slot->slotCount) return;
    node->memberSlot = &slots[member->memberIndex];
    node->memberSlot->decl = member;
    return;
  }
  DeclRecord* decl = node->value.decl;
  if (!decl || generatedName(decl->name)) return;
  // A name that starts no path gets its reference at once and its node no slot, so a member
  // operator above it, as in p->a with a pointer p, finds nothing to continue.
  if (!startsMemberPath(decl->type)) {
    appendReference(decl->xrefFirst, decl->xrefLast, referenceAt(node->position));
    return;
  }
  if (!decl->xrefTopSlot) {
    decl->xrefTopSlot = permanentArray<MemberSlot>(1);
    decl->xrefTopSlot->decl = decl;
  }
  node->memberSlot = decl->xrefTopSlot;
}

// Clearing the node's slot makes a second call on the same node do nothing.
void xrefAttachReference(ExprNode* node) {
  MemberSlot* slot = node->memberSlot;
  if (!slot) return;
  appendReference(slot->first, slot->last, referenceAt(node->position));
  node->memberSlot = nullptr;
}

void xrefIdentifierUse(ExprNode* leaf) {
  if (!optionRecord.on(OPT_Lx)) return;
  xrefMemberReference(leaf);
  // The node's parent link must be set by now; without it the path would end at the leaf and the
  // member operator would find no slot to take over.
  if (leaf->memberSlot && !pathContinuesAbove(leaf)) xrefAttachReference(leaf);
}

void xrefMemberUse(ExprNode* node) {
  if (!optionRecord.on(OPT_Lx)) return;
  xrefMemberReference(node);
  if (node->memberSlot && !pathContinuesAbove(node)) xrefAttachReference(node);
}

XrefSymbol* xrefRecordSymbol(DeclRecord* decl) {
  if (droppedFromListing(decl)) return nullptr;
  XrefSymbol* s = copySymbol(decl);
  bool member = decl->nameSpace == NS_MEMBER;
  // A member's copy is returned to the caller but kept out of the listing's own chain.
  if (!member) appendSymbol(s);
  const TypeDesc& element = arrayElement(decl->type);
  bool pathsRecorded = !member && decl->storageKind != STORAGE_TYPEDEF && decl->xrefTopSlot &&
                       decl->xrefTopSlot->slots && isStructOrUnionType(element);
  if (pathsRecorded) {
    // The type copy still shares its members with the tag at this point, so the variable gets its
    // own before references are attached.
    if (XrefType* structure = ownStructureLevel(s->type))
      attachMemberReferences(structure, decl->xrefTopSlot->slots, decl->xrefTopSlot->slotCount,
                             decl->storageKind);
  }
  return s;
}

void xrefRecordFileScopeSymbol(DeclRecord* decl) {
  if (!optionRecord.on(OPT_Lx) && !optionRecord.on(OPT_La)) return;
  if (decl->depth != 0 || decl->nameSpace == NS_MEMBER || !decl->nameCell) return;
  xrefRecordSymbol(decl);
}

XrefType* get_type(const TypeDesc* type, bool withMembers) {
  if (!type) return nullptr;
  XrefType* x = copyLevel(*type);
  switch (type->code) {
    case TC_FUNCTION:
      x->linkage = type->linkage;
      x->hasPrototype = (type->flags & TF_PROTOTYPE) != 0;
      // A function's result and a pointer's target are asked for without members, which ends the
      // recursion for a structure that points to itself.
      x->below = get_type(type->base, false);
      break;
    case TC_POINTER: x->below = get_type(type->base, false); break;
    case TC_TYPEDEF: x->below = get_type(type->base, true); break;
    case TC_ARRAY:
      x->count = type->count;
      x->below = get_type(type->base, true);
      break;
    case TC_STRUCT:
    case TC_UNION:
      x->tagName = type->tag ? type->tag->name : "";
      if (withMembers) x->members = copyMembers(*type);
      break;
    case TC_STRUCT_TAG:
    case TC_UNION_TAG: x->tagName = type->tag ? type->tag->name : ""; break;
    case TC_INTEGER:
    case TC_ENUM_CONSTANT:
      x->sign = type->sign;
      x->count = type->count;
      break;
    case TC_FLOATING: case TC_VOID: case TC_ERROR: case TC_LABEL: case TC_ENUM_TAG: case TC_ENUM:
      break;
    default:
      // An unknown code is reported, yet the level is still returned, with nothing below it.
      reportDiagnostic(msg::KJT0001, SourcePosition{}, "get_type", nullptr);
      break;
  }
  return x;
}
