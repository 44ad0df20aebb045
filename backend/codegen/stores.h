// The code generators of stores: STR (to a named variable) and STO (through an address),
// with their read-modify-write forms on memory, bit-field stores, aggregate copies by
// unrolled moves or REP MOVSD, and FILL (memory set) by byte stores or REP STOSD.
#pragma once
#include <cstdint>

#include "model/wcode_node.h"

// A call returning an aggregate straight into a store's destination is marked before it
// is generated: value3 holds the destination kind (1 the STR's variable at its symbol
// and offset, 2 the memory at the STO's address operand and the STO's offset) and
// copyPartner the store that names the destination.
inline constexpr int32_t AGGREGATE_INTO_VARIABLE = 1, AGGREGATE_THROUGH_ADDRESS = 2;
inline int32_t aggregateDestinationKind(const WcodeNode* call) { return call->value3; }

struct OperandDescriptor;
struct VirtualRegister;
// The memory at base + offset.
OperandDescriptor baseAt(VirtualRegister* base, int32_t offset);

void* genStore(WcodeNode* node);
void* genFill(WcodeNode* node);
// Generates the side effects of a value nobody uses and gives up one reference to it.
void evaluateDiscarded(WcodeNode* node);
// The bytes (0 to 3) from the address the node computes, plus offset, up to the next
// multiple of 4, where it is known (an LDA or STR of an automatic, a parameter or a
// static, an LDC); 0 otherwise.
int32_t alignmentLead(const WcodeNode* address, int32_t offset);

// Puts STR, STO and FILL into codegenHandlers.
void registerStoreGenerators();
