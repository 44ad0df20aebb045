/*
 * Turns the back end's in-memory state into plain text for the wread tool, one fact a line, by
 * appending to a string. Four public readers share the work: one prints raw records and the
 * module's tables, while the others take procedures from nextProcedure and print trees, pass or
 * loop dumps, or instruction lists. The pass and loop dumps are gathered by an observer that runs
 * inside optimizeProcedure, so their text passes through file-level variables and not through a
 * return value. Each procedure is released before the next is read, so its text must be complete
 * by then.
 */
#include "read_report.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "assignment_check.h"
#include "codegen/code_generation.h"
#include "codegen/frame_finish.h"
#include "codegen/generic_generators.h"
#include "codegen/instruction_list.h"
#include "codegen/virtual_registers.h"
#include "estimate_check.h"
#include "model/compilation_state.h"
#include "model/frame_layout.h"
#include "model/module_tables.h"
#include "model/operator_table.h"
#include "model/static_data.h"
#include "model/symbol_table.h"
#include "model/wcode_node.h"
#include "optimizer/flow_graph.h"
#include "optimizer/global_optimizer.h"
#include "optimizer/label_references.h"
#include "optimizer/register_parameters.h"
#include "optimizer/tree_invariants.h"
#include "reader/procedure_queue.h"
#include "reader/record_reader.h"
#include "reader/statement_trees.h"
#include "regalloc/register_assignment.h"
#include "wcode_format.h"

namespace {

void appendf(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// One call adds at most 511 characters, because vsnprintf cuts the text to the buffer and ends it
// with a zero byte. Text of unbounded length is better added piece by piece, as appendQuoted does.
void appendf(std::string* out, const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  *out += buffer;
}

// A zero value prints nothing, so a field missing from a line means zero. This keeps lines short,
// but a caller that must show zeros has to use appendf itself.
void appendField(std::string* out, const char* name, int64_t value) {
  if (value) appendf(out, " %s=%" PRId64, name, value);
}

// A null text prints nothing, while an empty one prints name="". Quotes, backslashes and bytes
// outside 0x20 to 0x7E become hexadecimal escapes, so a newline in the text shows as \x0a and the
// report line stays whole.
void appendQuoted(std::string* out, const char* name, const char* text) {
  if (!text) return;
  appendf(out, " %s=\"", name);
  for (const char* c = text; *c; ++c) {
    uint8_t byte = uint8_t(*c);
    if (byte < 0x20 || byte > 0x7E || byte == '"' || byte == '\\') appendf(out, "\\x%02x", byte);
    else *out += char(byte);
  }
  *out += '"';
}

// The number is printed even when it is zero, so a symbol that is present can be told from none.
// Symbol 12 named foo under the field aux gives " aux=12(foo)", and without a name just " aux=12".
void appendSymbolName(std::string* out, const char* field, const SymbolEntry* symbol) {
  if (!symbol) return;
  appendf(out, " %s=%d", field, symbol->number);
  if (symbol->name) appendf(out, "(%s)", symbol->name);
}

// Tells appendAux which format classes keep a character string behind the untyped aux pointer. A
// class missing here would have its text read as a SymbolEntry.
bool auxIsText(uint8_t formatClass) {
  return formatClass == FmtShort2Text || formatClass == FmtInt3Text || formatClass == FmtInt4Text;
}

// The format class alone decides what aux points to, so each cast below depends on it, and a new
// class needs its case here if aux is not a symbol. An aux equal to the node's symbol is skipped
// because appendNodeText has just printed that symbol.
void appendAux(std::string* out, const WcodeNode* node) {
  if (!node->aux || node->aux == node->symbol) return;
  switch (node->formatClass) {
    case FmtInt5:
    // For these classes the pointer's own bits are the number, so it is printed and not followed.
    case FmtInt4: appendField(out, "aux", reinterpret_cast<intptr_t>(node->aux)); return;
    case FmtBlockText: {
      const auto* block = static_cast<const BlockTextRecord*>(node->aux);
      *out += " block=";
      // Each word in the list is followed by a comma and the separate last word closes the row:
      // words 1 and 2 with a last word 3 print as " block=1,2,3".
      for (int32_t word : block->words) appendf(out, "%d,", word);
      appendf(out, "%u", block->word);
      appendQuoted(out, "text", block->text);
      return;
    }
    default:
      if (auxIsText(node->formatClass)) appendQuoted(out, "text", static_cast<const char*>(node->aux));
      else appendSymbolName(out, "aux", static_cast<const SymbolEntry*>(node->aux));
  }
}

void appendNodeText(std::string* out, const WcodeNode* node) {
  appendf(out, "%s %s", operatorTable[node->op].name, wcodeFormats[node->formatClass].name);
  appendField(out, "type", node->type);
  appendField(out, "size", node->size);
  appendField(out, "value1", node->value1);
  appendField(out, "value2", node->value2);
  appendField(out, "value3", node->value3);
  appendField(out, "value4", node->value4);
  appendField(out, "modifier", node->modifier);
  appendField(out, "operands", node->operandCount);
  // The slot count appears when the node has more room than the standard node, which is the case a
  // reader of the report cannot assume.
  if (node->operandSlots > standardOperandSlots) appendField(out, "slots", node->operandSlots);
  appendField(out, "line", node->line);
  appendSymbolName(out, "symbol", node->symbol);
  appendAux(out, node);
}

void appendNode(std::string* out, const WcodeNode* node) {
  *out += "node ";
  appendNodeText(out, node);
  *out += '\n';
}

// A statement's tree, one node a line, each operand indented under its parent with its
// operand index (0 the value that was on top of the stack: a binary operator's right
// operand).
// With counts (the dumps after a pass), every node shows its use and reference counts,
// its flag word and its stamp, zero or not.
void appendTree(std::string* out, WcodeNode* node, int depth, int index, bool counts = false) {
  // Printing an empty string with a width of twice the depth gives the indent: depth 3 yields six
  // spaces, depth 0 none.
  appendf(out, "%*s", 2 * depth, "");
  // An index of -1 marks a node that is no numbered operand, namely a statement's root or an
  // argument area.
  if (index >= 0) appendf(out, "%d: ", index);
  // A missing operand still takes a line, so the indexes of its siblings stay visible and in
  // order.
  if (!node) {
    *out += "(none)\n";
    return;
  }
  appendNodeText(out, node);
  // With counts on, the flag word is printed here even when zero, which is why the later treeflags
  // line is limited to reports without counts.
  if (counts)
    appendf(out, " uses=%d refs=%d treeflags=%#x stamp=%u", node->useCount, node->refCount, node->treeFlags,
            node->stamp);
  else appendField(out, "refs", node->refCount);
  appendField(out, "height", node->height);
  appendField(out, "storagekind", node->storageKind);
  if (node->treeFlags && !counts) appendf(out, " treeflags=%#x", node->treeFlags);
  if (node->copyPartner) *out += " copied";
  // The next field links statements and argument areas elsewhere in this code; on a division or
  // remainder node a set next is reported as a pairing.
  if ((node->op == OP_DIV || node->op == OP_MOD) && node->next) *out += " paired";
  *out += '\n';
  for (int i = 0; i < node->operandCount; ++i) appendTree(out, node->operand(i), depth + 1, i, counts);
  // Argument areas hang off the node in a chain of their own, apart from its operands. For a node
  // at depth 1 the heading is indented four spaces and the area's tree six.
  for (WcodeNode* area = node->arguments; area; area = area->next) {
    appendf(out, "%*sargument area\n", 2 * depth + 2, "");
    appendTree(out, area, depth + 2, -1, counts);
  }
}

void appendSymbol(std::string* out, const SymbolEntry* s) {
  appendf(out, "symbol %d", s->number);
  appendQuoted(out, "name", s->name);
  // The two pointers are compared, not the characters, so a defined name stored elsewhere is
  // printed even if it reads the same.
  if (s->definedName != s->name) appendQuoted(out, "defined", s->definedName);
  appendField(out, "type", s->dataType);
  appendField(out, "storage", s->storageClass);
  appendField(out, "size", s->size);
  if (s->symbolFlags) appendf(out, " flags=%#x", s->symbolFlags);
  if (s->symbolFlags2) appendf(out, " flags2=%#x", s->symbolFlags2);
  appendField(out, "align", s->alignment);
  // One pointer serves two relations, and isPart picks the label under which the other symbol's
  // number is shown.
  if (s->related) appendField(out, s->isPart ? "partof" : "related", s->related->number);
  appendField(out, "offset", s->offset);
  appendField(out, "placed", s->placed);
  appendField(out, "list", s->externalIndex);
  appendField(out, "bits", s->bitWidth);
  appendField(out, "segment", s->segmentNumber);
  appendField(out, "linkage", s->linkage);
  if (s->typeEntry) appendField(out, "typeentry", s->typeEntry->number);
  appendField(out, "storagevalue", s->storageValue);
  appendField(out, "nesting", s->nestingLevel);
  appendField(out, "calls", s->callCount);
  if (s->procFlags) appendf(out, " procflags=%#x", s->procFlags);
  appendField(out, "attribute1", s->attribute1);
  appendField(out, "attribute2", s->attribute2);
  appendField(out, "attribute3", s->attribute3);
  if (s->thunk) appendQuoted(out, "thunk", s->thunk->name);
  *out += '\n';
}

// The writers' lists, with the symbols that the back end made itself.
void appendSymbolLists(std::string* out) {
  // The names are matched to symbolLists by position. A new list kind needs its name at the same
  // place here, or the entry would be a null pointer handed to the %s format.
  static const char* const listNames[symbolListCount] = {
      "firstdata", "seconddata", "externals", "references", "procedures", "secondprocedures", "thunks",
      "uninitialised"};
  for (int kind = 0; kind < symbolListCount; ++kind)
    for (int32_t i = 0; i < symbolLists[kind].count; ++i) {
      const SymbolEntry* s = symbolLists[kind].items[i];
      appendf(out, "list %s %d", listNames[kind], i);
      if (s->number) appendf(out, " symbol=%d", s->number);
      appendQuoted(out, "name", s->name);
      appendField(out, "storage", s->storageClass);
      appendField(out, "linkage", s->linkage);
      appendField(out, "offset", s->offset);
      appendField(out, "size", s->size);
      *out += '\n';
    }
  for (int32_t i = 0; i < symbolTable.dataSegments16.count; ++i)
    appendf(out, "segment16 %d \"%s\" size=%u\n", i, symbolTable.dataSegments16.segments[i].name,
            symbolTable.dataSegments16.segments[i].size);
  for (int32_t i = 0; i < symbolTable.thunkSegments.count; ++i)
    appendf(out, "thunksegment %d \"%s\" size=%u\n", i, symbolTable.thunkSegments.segments[i].name,
            symbolTable.thunkSegments.segments[i].size);
  appendf(out, "module largestalign=%u uninitialised=%u\n", symbolTable.largestAlignment,
          symbolTable.uninitialisedDataSize);
}

void appendSymbols(std::string* out) {
  for (int32_t n = 0; n < symbolTable.indexCount; ++n)
    if (const SymbolEntry* s = symbolTable.index[n]) appendSymbol(out, s);
  for (int32_t n = 0; n < symbolTable.typeCount; ++n) {
    const TypeEntry* t = symbolTable.types[n];
    if (!t) continue;
    appendf(out, "typeentry %d", t->number);
    appendField(out, "type", t->dataType);
    appendField(out, "next", t->values[0]);
    appendField(out, "related", t->values[1]);
    appendField(out, "offset", t->values[2]);
    appendField(out, "size", t->values[3]);
    appendField(out, "align", t->alignment);
    *out += '\n';
  }
}

// Literal numbers start at 1 and may have gaps, so the loop runs through highestNumber itself and
// passes over numbers without an entry.
void appendLiterals(std::string* out) {
  for (int32_t n = 1; n <= literalTable.highestNumber; ++n) {
    const LiteralEntry* l = literalByNumber(n);
    if (!l) continue;
    appendf(out, "literal %d type=%u size=%u placement=%u", n, l->dataType, l->size, l->placement);
    // A literal with a symbol is shown by that symbol's name. Otherwise its four value bytes are
    // joined low byte first, so 01 02 00 00 prints 513. The top byte is widened to unsigned before
    // its shift so that it cannot run into an int's sign bit.
    if (l->symbol) appendQuoted(out, "storage", l->symbol->name);
    else appendf(out, " value=%d", int32_t(l->value[0] | l->value[1] << 8 | l->value[2] << 16 | uint32_t(l->value[3]) << 24));
    *out += '\n';
  }
}

void appendChunk(std::string* out, const DataChunk* c) {
  appendf(out, "  chunk offset=%u end=%u %s", c->segmentOffset, c->endOffset,
          c->kind == CHUNK_PLAIN ? "plain" : "iterated");
  const uint8_t* p = c->data;
  if (c->kind == CHUNK_PLAIN) {
    *out += " bytes=";
    for (; p < c->nextFree; ++p) appendf(out, "%02x", *p);
  }
  // An iterated chunk is a row of records: a four-byte number, a two-byte number, a length byte,
  // then that many data bytes, numbers low byte first. The bytes 03 00 00 00 01 00 02 AA BB print
  // as {3,1,2,aabb} and move p on by nine. A remainder shorter than the seven-byte header ends the
  // loop.
  while (c->kind == CHUNK_ITERATED && p + 7 <= c->nextFree) {
    uint32_t length = p[6];
    appendf(out, " {%u,%u,%u,", unsigned(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24),
            unsigned(p[4] | p[5] << 8), length);
    // The second bound stops at the chunk's filled end when a record's length reaches beyond it.
    for (uint32_t i = 0; i < length && p + 7 + i < c->nextFree; ++i) appendf(out, "%02x", p[7 + i]);
    *out += '}';
    p += 7 + length;
  }
  *out += '\n';
  // A fixup's location is a pointer into the chunk's data, so its distance from the start is added
  // to the chunk's segment offset: four bytes into a chunk at offset 16 prints at=20. A chunk
  // without a fixup list takes the null branch.
  for (const DataFixup* f = c->fixups ? c->fixups->first : nullptr; f; f = f->next)
    appendf(out, "  fixup at=%u target=%s addend=%d symbol=%s far=%u\n",
            unsigned(c->segmentOffset + (f->location - c->data)), f->target ? f->target->name : "-", f->addend,
            f->dataSymbol ? f->dataSymbol->name : "-", f->far);
}

void appendSegment(std::string* out, const char* kind, int number, const DataSegment& s) {
  // A segment that has no chunk but does have allocated space is still reported, with its heading
  // line alone.
  if (!s.firstChunk && !s.allocatedSize) return;
  appendf(out, "datasegment %s %d", kind, number);
  if (s.name) appendQuoted(out, "name", s.name);
  appendf(out, " allocated=%u written=%u\n", s.allocatedSize, s.writtenSize);
  for (const DataChunk* c = s.firstChunk; c; c = c->next) appendChunk(out, c);
}

// Each segment's chunks, the data symbols by their lists and the listing text.
void appendStaticData(std::string* out) {
  for (int code = 0; code < dataSegmentCodeCount; ++code) appendSegment(out, "code", code, segmentsByCode[code]);
  appendf(out, "bss32 size=%u statics=%d\n", symbolTable.uninitialisedDataSize, bss32StaticCount);
  for (int32_t i = 0; i < namedDataSegments.count; ++i) appendSegment(out, "named", i, namedDataSegments.segments[i]);
  const char* kinds16[] = {"data16", "zero16", "const16"};
  // The row names above follow the order of segment16Tables. The inner loop includes highestIndex,
  // which is the last index in use and not a count; unused indexes in between fall to the empty
  // test in appendSegment.
  for (int k = 0; k < segment16KindCount; ++k)
    for (int32_t i = 0; i <= segment16Tables[k].highestIndex; ++i)
      appendSegment(out, kinds16[k], i, segment16Tables[k].segments[i]);
  for (int kind = 0; kind < dataListCount; ++kind)
    for (int32_t i = 0; i < dataSymbolLists[kind].count; ++i) {
      const SymbolEntry* symbol = dataSymbolLists[kind].items[i];
      appendf(out, "datalist %d %s offset=%d size=%u\n", kind, symbol->name, symbol->offset, symbol->size);
      // A symbol may have no data state, and then no text follows its line. Each text block is
      // read up to its write position, not to a terminator, and carriage returns are dropped so
      // that lines end in a plain newline.
      const DataSymbolState* state = findDataState(symbol);
      for (const ListingTextBlock* b = state ? state->firstText : nullptr; b; b = b->next)
        for (const char* t = b->text; t < b->writePosition; ++t)
          if (*t != '\r') *out += *t;
    }
}

void appendModuleTables(std::string* out) {
  *out += "options";
  for (int letter = 0; letter < 256; ++letter)
    if (optionValues[letter]) appendf(out, " %c=%d", letter, optionValues[letter]);
  *out += '\n';
  // currentLineIndex is the last filled entry, so it is included, unlike the counts that bound the
  // other loops here.
  for (int32_t i = 0; i <= lineTable.currentLineIndex; ++i) {
    const SourceLineEntry& e = lineTable.sourceLineTable[i];
    appendf(out, "line %d file=%d listing=%d statement=%u\n", e.line, e.fileNumber, e.thirdOperand,
            e.fourthOperand);
  }
  for (int32_t n = 1; n < segmentNames.numberCount; ++n)
    if (const SegmentName* s = segmentNameOf(n))
      appendf(out, "segment %d %s %d \"%s\"\n", n, s->kind == SegmentKind::Data ? "data" : "code", s->index,
              s->name);
  // The precision takes the stored length, so the name need not end in a zero byte.
  for (int32_t i = 0; i < defaultLibraryTable.defaultLibraryCount; ++i)
    appendf(out, "library \"%.*s\"\n", defaultLibraryTable.defaultLibraries[i].length,
            defaultLibraryTable.defaultLibraries[i].name);
  // The two arrays run in parallel: each text is printed under the number at the same position in
  // kinds.
  const InfoText* texts[] = {&moduleInfo.infoText2, &moduleInfo.infoText3, &moduleInfo.infoText5};
  const int kinds[] = {2, 3, 5};
  for (int i = 0; i < 3; ++i)
    if (texts[i]->text) appendf(out, "infotext%d \"%s\"\n", kinds[i], texts[i]->text);
  for (const CommentText* c = moduleInfo.commentTexts; c; c = c->next)
    appendf(out, "comment \"%s\"\n", c->text.text);
  for (int32_t n = 0; n < sourceFiles.sourceFileNameCount; ++n)
    if (sourceFiles.sourceFileNames[n].text)
      appendf(out, "source %d \"%s\"\n", n, sourceFiles.sourceFileNames[n].text);
}

// The procedure's header line, as the tree and code reports print it.
void appendProcedureHeader(std::string* out, BasicBlock* blocks) {
  const WcodeNode* entry = procedureEntry(blocks);
  if (entry && entry->symbol) appendf(out, "procedure %s\n", symbolName(entry->symbol));
  else appendf(out, "procedure (module)\n");
}

// The statements go first, because the loop still needs every block's next pointer, and the blocks
// go last. The caller must not touch the block chain or its trees afterwards.
void releaseProcedureTrees(BasicBlock* blocks) {
  for (BasicBlock* block = blocks; block; block = block->next) releaseBlockStatements(block);
  clearSymbolSlots();
  releaseProcedure(blocks);
}

// After assignment a block's virtual registers are back in the pool, and later blocks
// take them again: a register operand shows as its physical register alone, a fixed
// register node by its name.
void printAssignedRegister(FILE* out, const VirtualRegister* reg) {
  std::fputs(isFixedRegisterNode(reg) ? registerNames[reg->requiredRegister] : "v", out);
}


// The slots that bind a variable, as " CODE=variable", after the mask.
template <typename Slot>
void appendRegisterSlots(std::string* out, const Slot* slots, int count) {
  // Unbound slots are skipped. The remainder keeps the index within registerNames for any register
  // code.
  for (int i = 0; i < count; ++i)
    if (slots[i].variable) appendf(out, " %s=%s", registerNames[size_t(slots[i].registerCode) % registerNames.size()],
                                   symbolName(slots[i].variable));
}

template <typename Slot>
bool anyBound(const Slot* slots, int count) {
  for (int i = 0; i < count; ++i)
    if (slots[i].variable) return true;
  return false;
}

// The line is left out when the count, the mask and all 14 slots are empty, so a block without a
// register line has no register information at all.
void appendBlockRegisters(std::string* out, const BasicBlock* block) {
  if (!block->registerCount && !block->registerUseMask && !anyBound(block->generalRegisters, 6) &&
      !anyBound(block->floatRegisters, 8))
    return;
  appendf(out, "  registers count=%#x mask=%#x", block->registerCount, block->registerUseMask);
  appendRegisterSlots(out, block->generalRegisters, 6);
  appendRegisterSlots(out, block->floatRegisters, 8);
  *out += '\n';
}

void appendEntryRegisters(std::string* out) {
  if (!entryRegisters.count && !entryRegisters.mask) return;
  appendf(out, "entry registers count=%#x mask=%#x", entryRegisters.count, entryRegisters.mask);
  appendRegisterSlots(out, entryRegisters.general, 6);
  appendRegisterSlots(out, entryRegisters.x87, 8);
  *out += '\n';
}

// The label reference table's entry of each label that a LAB of the procedure defines,
// in block order: its counts and the number of the block recorded for it.
void appendLabelCounts(std::string* out, BasicBlock* blocks) {
  // Blocks are numbered from 1 in chain order, the same numbers as the "block N" headings of the
  // dump, so the label lines can be matched to them. A recorded block that is not in this chain
  // prints as 0.
  std::unordered_map<const BasicBlock*, int> numbers;
  for (BasicBlock* block = blocks; block; block = block->next) numbers.emplace(block, int(numbers.size()) + 1);
  for (BasicBlock* block = blocks; block; block = block->next)
    for (WcodeNode* s = block->first; s; s = s->next) {
      int32_t references = 0, selfJumps = 0;
      if (s->op != OP_LAB || !s->symbol || !labelRefCounts(s->symbol, &references, &selfJumps)) continue;
      auto recorded = numbers.find(labelBlock(s->symbol));
      appendf(out, "label %s refs=%d self=%d block=%d\n", symbolName(s->symbol), references, selfJumps,
              recorded == numbers.end() ? 0 : recorded->second);
    }
}

// The dumps after a pass: the pass asked for ("all": every pass) and what they gave.
struct PassDump {
  // Borrowed text that must outlive the run. dumpAfterPass compares it without a null test, so it
  // has to be set before the observer is installed.
  const char* pass = nullptr;
  std::string out;
} passDump;

// Called by the optimizer after a pass. The invariants are checked before the name is compared, so
// a pass that is not printed is still checked.
void dumpAfterPass(const char* passName, BasicBlock* blocks) {
  checkTreeInvariants(passName, blocks);
  if (std::strcmp(passDump.pass, "all") != 0 && std::strcmp(passDump.pass, passName) != 0) return;
  std::string& out = passDump.out;
  appendf(&out, "after %s\n", passName);
  appendEntryRegisters(&out);
  int number = 1;
  for (BasicBlock* block = blocks; block; block = block->next, ++number) {
    appendf(&out, "block %d", number);
    appendField(&out, "calls", block->callCount);
    out += '\n';
    appendBlockRegisters(&out, block);
    for (WcodeNode* s = block->first; s; s = s->next) appendTree(&out, s, 1, -1, true);
  }
  appendLabelCounts(&out, blocks);
}

}  // namespace

// The header goes out before optimizeProcedure, since the observer adds its dumps during that call
// and they must fall under the right procedure. The optimizer may hand back a different first
// block, so the release uses the returned pointer.
std::string readPassesAndReport(const char* passName) {
  passDump = PassDump{passName, {}};
  setPassObserver(dumpAfterPass);
  while (BasicBlock* blocks = nextProcedure()) {
    appendProcedureHeader(&passDump.out, blocks);
    blocks = optimizeProcedure(blocks);
    releaseProcedureTrees(blocks);
  }
  // The observer is removed so that later optimizing does not add to a dump that has already been
  // handed over.
  setPassObserver(nullptr);
  // The text lives in a file-level variable, so the explicit move is what avoids a copy. The next
  // run starts by resetting the variable.
  return std::move(passDump.out);
}

namespace {

// Filled both by readLoopsAndReport, with the headers, and by its observer, with the graphs.
std::string loopsDump;

// The graph's text is taken at the moment the pass named "loops" reports, not after the optimizer
// returns. A procedure for which that pass is never reported shows just its header.
void dumpLoops(const char* passName, BasicBlock* blocks) {
  checkTreeInvariants(passName, blocks);
  if (std::strcmp(passName, "loops") == 0) loopsDump += flowGraphText();
}

}  // namespace

std::string readLoopsAndReport() {
  loopsDump.clear();
  setPassObserver(dumpLoops);
  while (BasicBlock* blocks = nextProcedure()) {
    appendProcedureHeader(&loopsDump, blocks);
    blocks = optimizeProcedure(blocks);
    releaseProcedureTrees(blocks);
  }
  setPassObserver(nullptr);
  return std::move(loopsDump);
}

// A null transform prints the trees as they were read. Otherwise the trees are those that the
// transform returns, and it may replace the first block. The symbols come after the last
// procedure, so they show what reading and transforming all of them left.
std::string readTreesAndReport(BasicBlock* (*transform)(BasicBlock*)) {
  std::string out;
  for (int count = 0; BasicBlock* blocks = nextProcedure(); ++count) {
    if (transform) blocks = transform(blocks);
    appendProcedureHeader(&out, blocks);
    int number = 1;
    for (BasicBlock* block = blocks; block; block = block->next, ++number) {
      appendf(&out, "block %d", number);
      appendField(&out, "calls", block->callCount);
      out += '\n';
      for (WcodeNode* s = block->first; s; s = s->next) appendTree(&out, s, 1, -1);
    }
    releaseProcedureTrees(blocks);
  }
  appendSymbols(&out);
  return out;
}

// Generates each procedure block by block, one block being one piece of the instruction list. With
// assigned set, every piece gets its registers and is checked at once, and those faults stand
// before the list in the report; without it the list keeps its virtual registers.
std::string readCodeAndReport(BasicBlock* (*transform)(BasicBlock*), bool assigned) {
  std::string out;
  while (BasicBlock* blocks = nextProcedure()) {
    if (transform) blocks = transform(blocks);
    appendProcedureHeader(&out, blocks);
    const WcodeNode* entry = procedureEntry(blocks);
    // The frame is laid out before any code is generated for the procedure. The module's own code
    // has no symbol and so no frame layout; checkSizeEstimates reads the same variable to name the
    // procedure in its faults.
    currentProcedure = entry ? entry->symbol : nullptr;
    if (currentProcedure) layoutFrame(currentProcedure);
    int piece = 0;
    for (BasicBlock* block = blocks; block; block = block->next) {
      currentBlock = block;
      generateBlockCode(block->first);
      // The end is generated with the last block, ahead of assignment, so it belongs to that
      // block's piece and is assigned and checked with it.
      if (!block->next) genEnd(0);
      if (assigned) {
        // As the back ends' driver does it, without the peephole pass and the writers.
        assignRegisters();
        out += checkAssignedPiece(instructionPieceHead, instructionListTail, ++piece);
      }
      // The piece is closed after the check, which finds its instructions through
      // instructionPieceHead and the list's tail.
      finishInstructionPiece();
      if (assigned) clearFrameRegisterCache();
    }
    if (assigned) {
      // Settling waits until all pieces are assigned, and must come before the size check, which
      // compares encodings with the estimates of a settled procedure.
      settleProcedureFrame();
      // All hooks are saved and put back, so the special register printing lasts for this one
      // listing.
      InstructionListHooks hooks = instructionListHooks;
      instructionListHooks.printRegister = printAssignedRegister;
      out += instructionListText(instructionListHead);
      instructionListHooks = hooks;
      // After the list: encoding settles some fields (the direction of one-operand rows).
      out += checkSizeEstimates(instructionListHead);
      releaseProcedureRegisters();
    } else {
      out += instructionListText(instructionListHead);
    }
    // The list's text and the size check are done by now; nothing may use the instructions after
    // the arena is reset.
    resetInstructionArena();
    releaseProcedureTrees(blocks);
    // The block it pointed to has just been released with the procedure.
    currentBlock = nullptr;
  }
  return out;
}

std::string readAndReport() {
  std::string out;
  while (WcodeNode* node = readWcodeRecord()) {
    appendNode(&out, node);
    // The line table as code generation fills it; labels are numbered per procedure.
    if (node->op == OP_LOC) genLineNumber(node);
    // Done after the node is printed, since the printed line may refer to the symbols by number
    // and name.
    if (node->op == OP_END) clearSymbolSlots();
    releaseNode(node);
  }
  // The tables are printed once the last record is read, because reading and genLineNumber fill
  // them along the way; printed earlier they would be incomplete.
  appendSymbols(&out);
  appendSymbolLists(&out);
  appendLiterals(&out);
  appendStaticData(&out);
  appendModuleTables(&out);
  return out;
}
