// Local common subexpressions: within one block, a value computed again while its
// operands still hold is taken from the node that computed it first (the node becomes
// shared), a load of a location the block has just stored takes the stored value,
// constant integer operations are folded, operations on one operand twice are
// simplified, and a division is paired with the remainder of the same operands.
#pragma once

struct WcodeNode;

// Runs over the block that the statement starts. Only nodes whose stamp is below
// passStamp are visited; each visited node takes passStamp.
void localCse(WcodeNode* firstStatement);
