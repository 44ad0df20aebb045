// The label reference table of the optimizer's passes: for every label the jumps to it,
// one more when its block is entered by falling in from the block before, the jumps to
// it from its own block, and the block it starts. The optimizing walk fills it, the
// statement deletion keeps it in step, and the passes after the walk read it; it stays
// until the next walk of a procedure begins.
#pragma once
#include <cstdint>

struct BasicBlock;
struct SymbolEntry;

struct LabelRef {
  LabelRef* next;        // the next entry of its bucket
  SymbolEntry* label;
  int32_t selfJumps;     // jumps to the label from the block that it starts
  int32_t references;    // jumps to the label, plus 1 when its block is fallen into
  BasicBlock* block;     // the block the label starts, null while not met
};

// Adds refs to the label's count and self to its self-jump count, recording the block
// when one is given; an absent label gets an entry with these values.
void countLabelRef(SymbolEntry* label, BasicBlock* block, int32_t refs, int32_t self);
// The label's count of references, 0 when it has no entry.
int32_t labelRefCount(const SymbolEntry* label);
// Both counts into the outputs; false (the outputs untouched) when the label has no entry.
bool labelRefCounts(const SymbolEntry* label, int32_t* references, int32_t* selfJumps);
// The block recorded for the label, or null.
BasicBlock* labelBlock(const SymbolEntry* label);
// One reference fewer, and self fewer jumps from its own block, when the label has an entry.
void uncountLabelRef(const SymbolEntry* label, int32_t self);
bool hasLabelRef(const SymbolEntry* label);
// Gives every entry back and empties the table.
void clearLabelRefs();
// Calls visit for every entry, bucket by bucket (for the test tools).
void forEachLabelRef(void (*visit)(const LabelRef& entry, void* context), void* context);

// Whether control falls from the block into the next one: its last executable statement
// is none of UJP, RET, BRK and SWE (a block without one falls in).
bool fallsIntoNext(const BasicBlock* block);
