// A node of a statement tree, one per W-code record that the reader hands on, and the
// basic blocks that group statements.
#pragma once
#include <cstdint>

#include "model/register_codes.h"

struct SymbolEntry;
struct VirtualRegister;

// A standard node has room for two operands; a node made for n > 2 operands has room
// for n. The operand slots follow the record in memory (operands()).
struct WcodeNode {
  WcodeNode* next;       // the next statement; a DIV/MOD partner; the free-list link
  WcodeNode* prev;       // the previous statement; the block's first points to its last
  WcodeNode* arguments;  // calls: the chain of argument-area records (VPALI)
  SymbolEntry* symbol;   // the symbol a leaf refers to, or the called procedure
  void* result;          // the code generator's result; null while not generated
  int32_t value4;
  int32_t size;          // of the value, in bytes
  uint16_t treeFlags;    // 0x2000: a tail call
  int16_t sequence;
  uint16_t line;
  uint16_t operandCount;
  int32_t useCount;      // holders: wide enough for every use of one shared node in a block
  int32_t refCount;
  int16_t height;
  uint8_t op;            // index into operatorTable
  uint8_t modifier;      // calls: the linkage code
  uint8_t type;          // W-code data type of the value
  uint8_t formatClass;
  uint8_t storageKind;   // 6 the store of a tree-builder temporary; 8 a paired BSCP/ESCP
  uint16_t operandSlots; // room for this many operands
  uint32_t stamp;        // passStamp when the node was made or last visited by a pass
  int32_t value1;
  int32_t value2;
  int32_t value3;
  void* aux;             // the symbol, a label, a text or a partner node, by operator
  // The store of a copied stack entry and the load that took the entry's slot point to
  // each other here (a pointer does not fit the 32-bit value fields).
  WcodeNode* copyPartner;

  // Operand 0 is the value that was on top of the stack: for a binary operator the
  // right operand, operand 1 the left one.
  WcodeNode** operands() { return reinterpret_cast<WcodeNode**>(this + 1); }
  WcodeNode* operand(int index) { return operands()[index]; }
};
static_assert(sizeof(WcodeNode) % alignof(WcodeNode*) == 0);

inline constexpr uint16_t standardOperandSlots = 2;
// The bits of treeFlags, each with one meaning, whichever part of the back end sets it.
inline constexpr uint16_t TREE_NO_MEMORY_COPY = 0x0001;     // a load records no memory copy
inline constexpr uint16_t TREE_DISCARDED_VALUE = 0x0002;    // a call whose value nobody uses; a STR nobody needs
// A loop register's LGR whose register stays held to its block's end (past a jump, or with
// no later store to the variable): code generation gives it one use more than its holders,
// so that the tree counts stay exact until then.
inline constexpr uint16_t TREE_KEEPS_REGISTER = 0x0004;
inline constexpr uint16_t TREE_STORE_ANCHOR = 0x0080;       // a store that must stay
// A __memset that the loop passes made of a fill loop: its value is one element repeated
// (they make one only for an element of one repeated byte, which the expansion repeats).
inline constexpr uint16_t TREE_FILL_ELEMENTS = 0x0008;
// An SWE nested in another switch that shares the enclosing switch's break label; the
// reader sets it on no SWE, so every switch has its own break label today.
inline constexpr uint16_t TREE_NESTED_SWITCH = 0x0040;
inline constexpr uint16_t TREE_DIVISION_WARNED = 0x0100;    // division by zero reported once
// A store whose destination is a loop register candidate (either bit); its value4 holds
// the candidate word.
inline constexpr uint16_t TREE_LOOP_CANDIDATE = 0x0200, TREE_LOOP_CANDIDATE_WIDE = 0x0400;
inline constexpr uint16_t TREE_LAST_REGISTER_USE = 0x0800;  // a register parameter's last use
// A mark that one optimizer pass sets and clears again before it ends.
inline constexpr uint16_t TREE_PASS_MARK = 0x1000;
inline constexpr uint16_t TREE_TAIL_CALL = 0x2000;
inline constexpr uint16_t TREE_ON_WALK_PATH = 0x4000;       // the walk is below this node now

// The bit of BasicBlock::flags that a loop register binding sets.
inline constexpr uint8_t BLOCK_LOOP_REGISTER = 0x02;

// An IXA whose check flag (its second word) is set checks its index against its bounds
// (third and fourth words) and goes to its handler (the fifth) when the index fails.
inline bool isCheckedIndex(const WcodeNode* ixa) { return ixa->value2 == 1; }

// A register of a block bound to a variable: the value that holds the variable in the
// register (code generation's, only named here), the variable and the register code.
struct BlockRegisterSlot {
  VirtualRegister* value;
  SymbolEntry* variable;
  int32_t registerCode;
};

struct BasicBlock {
  BasicBlock* next;
  BasicBlock* prev;      // the first block of a procedure points to its last block
  WcodeNode* first;      // the first statement
  uint16_t callCount;    // calls read into the block
  void* cells;           // the optimizer's per-block list, released with the block
  uint8_t commonSubexpressionSkip;
  uint8_t flags;         // BLOCK_LOOP_REGISTER: a loop register's variable is bound here
  uint8_t flags2;
  uint8_t inLoop;        // the register candidates' scan met a backward jump over the block
  // The loop's count of address values (IXA and IND) used more than once, which a loop
  // register allocation left in the loop's blocks after its header.
  uint8_t addressValueCount;
  // The slots bound: general ones in the low four bits, x87 ones in the high four (each
  // adds 16); the mask has bit r-1 for a general register code r, 0x100 << k for the x87
  // register k.
  uint8_t registerCount;
  uint16_t registerUseMask;
  BlockRegisterSlot generalRegisters[6];
  BlockRegisterSlot floatRegisters[8];
};

// The most levels a statement tree may have. Every walk over a tree (folding, the
// optimizer's walk, code generation, operand description, release) recurses once per
// level, and this many levels stay well inside the stack of every build.
inline constexpr int16_t treeHeightLimit = 2000;
// Makes the node's height one more than tallest, the height of its tallest operand (0
// for a leaf). Every height above 1 is set here: a tree taller than treeHeightLimit ends the run
// with message 45.
void setHeightAbove(WcodeNode* node, int32_t tallest);

// Free standard nodes, linked through next.
extern WcodeNode* treeNodeFreeList;

// A cleared node with room for n operands: a standard one from treeNodeFreeList
// (refilled 256 at a time from one arena allocation) when n is at most 2, else one
// from the heap. Out of memory ends the run (message 5).
WcodeNode* allocTreeNode(int operandCount);
// Gives a node back: a standard node cleared onto treeNodeFreeList, a larger one to the
// heap. Its operands are the caller's.
void releaseNode(WcodeNode* node);
// Frees the larger nodes released so far (at the end of a procedure).
void freeReleasedLargeNodes();

// The block's slot that binds the register code (an x87 slot for the codes from 29 up),
// or, with orFree, the first free slot when none does; null when there is none.
BlockRegisterSlot* blockRegisterSlot(BasicBlock* block, int32_t registerCode, bool orFree);

// Free blocks, linked through next.
extern BasicBlock* blockFreeList;
// A cleared block from blockFreeList (refilled 256 at a time from one arena allocation).
BasicBlock* allocBlock();

// Whether the symbol is volatile (null is not).
bool isVolatile(const SymbolEntry* symbol);
// Whether a load or store names a volatile object: its symbol, or the member it names
// for its type.
bool accessesVolatile(const WcodeNode* node);

// Back to the state at program start, for the tests.
void resetTreeNodes();
