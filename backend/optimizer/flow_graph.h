// The flow graph of one procedure's blocks and its natural loops, for the loop passes.
// findLoops builds a node per block with its predecessor and successor sets and lists the
// natural loops, inner loops before the loops around them; the passes then ask for a
// loop's preheader and exit block, which are made on demand and enter the graph. The
// graph lives until the next findLoops (or releaseFlowGraph).
#pragma once
#include <cstdint>
#include <string>

#include "model/list_cell.h"

struct BasicBlock;
struct SymbolEntry;
struct WcodeNode;

// A set of flow-node numbers: node n is bit n % 32 of word n / 32. Every vector of one
// graph has the same word count, with room for the blocks the passes add; a loop made of
// one block has a body of count 0.
struct BitVector {
  uint32_t wordCount;
  uint32_t* words;
};

// One per block. Numbers 0 to B-1 follow block order for the blocks the graph was built
// from; blocks added later get B, B+1, ... The nodes are linked in block order.
struct FlowNode {
  uint32_t number;
  FlowNode* previous;
  FlowNode* next;
  BasicBlock* block;
  BitVector predecessors;
  BitVector successors;
};

// The general registers that a loop's demand counts follow, in this order.
inline constexpr int loopRegisterCount = 6;  // EAX, EBX, ECX, EDX, EDI, ESI

// One natural loop.
struct LoopRecord {
  FlowNode* header;     // the block the back edge reaches
  FlowNode* latch;      // the last block that jumps back to the header
  FlowNode* preheader;  // set by getPreheader
  FlowNode* exit;       // set by getLoopExit
  BitVector body;       // the loop's blocks; count 0 when the header is the latch
  LoopRecord* next;
  LoopRecord* previous; // the first record's previous is the last record
  ListCell* outJumps;   // UJPs of the loop to the procedure's last block (getLoopExit)
  WcodeNode* firstWriteBack;  // the first store after the loop of a loop register's variable
  ListCell* variables;  // the variables the loop loads or stores
  int32_t registerDemand[loopRegisterCount];
  uint32_t callClobberMask;   // general registers that calls in the loop do not preserve
  int32_t depth;        // 1 for a loop with no loop listed right before it inside it
};

// The loops of the procedure that findLoops saw last, inner loops first; null when none.
extern LoopRecord* loopList;

// Releases the previous graph and builds the one of the procedure whose first block is
// given, with its loop list; false when the procedure has an IJMP (no loop is worked on).
bool findLoops(BasicBlock* blocks);
// The block that runs once before the loop is entered: the block before the header when
// only it enters the loop, else a new block with a label of its own linked in before the
// header, which every entry into the loop is redirected to.
BasicBlock* getPreheader(LoopRecord* loop);
// The block that runs once after the loop falls out of its back jump: the latch itself,
// the block after it when only the loop enters that, or a new block linked in behind the
// latch. Jumps are looked for in the header's block up to the statement.
BasicBlock* getLoopExit(LoopRecord* loop, WcodeNode* statement);
// Whether the loop can be left other than by falling out of its back jump.
bool loopHasOtherExit(const LoopRecord* loop);
// Unlinks the record from the loop list and gives it back with its body and lists.
void removeLoop(LoopRecord* loop);
// The node leaves the graph and its block's place to heir, the node before it, which
// takes its successors; the loops that held it hold heir instead (as their latch too),
// and a loop whose latch becomes its header becomes a one-block loop.
void removeFlowNode(FlowNode* node, FlowNode* heir);
// Gives every node and record back and frees the graph's storage.
void releaseFlowGraph();

// Whether some word pair of the two sets has a common bit (over the shorter count);
// false when either count is 0.
bool setsIntersect(const BitVector& a, const BitVector& b);
// Whether every bit of a is in b (over the shorter count) and a's count is not larger than
// b's; a set of count 0 is a subset of any set.
bool setIsSubset(const BitVector& a, const BitVector& b);
// The number of members.
uint32_t setMemberCount(const BitVector& set);
// Whether node n is in the set (false beyond its words).
bool setHas(const BitVector& set, uint32_t n);

// The node of the given number, or null.
FlowNode* flowNodeAt(uint32_t number);
// The first node (of the procedure's first block), or null without a graph.
FlowNode* firstFlowNode();
// B: the number of blocks the graph was built from (nodes numbered from B were added).
uint32_t flowBlockCount();
// The node of the block that the label starts, or null.
FlowNode* labelFlowNode(const SymbolEntry* label);
// The node of the block, or null (a linear search along the node list).
FlowNode* flowNodeOf(const BasicBlock* block);
// Whether the node is one of the loop's blocks (for a one-block loop: its header).
bool loopContains(const LoopRecord* loop, const FlowNode* node);

// The graph's first fault as one line of text, empty when it is sound: a predecessor bit
// without the successor bit that mirrors it (or the reverse), a body outside its vectors
// or without its header and latch, a node list out of step with the node table.
std::string flowGraphFault();
// The graph as text, for the test tools: each node in block order with its predecessor
// and successor sets, then each loop with its header, latch, body, depth, preheader and
// exit ("-" while not made).
std::string flowGraphText();
