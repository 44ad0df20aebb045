// A compiler temporary that two blocks set, one jumping to the block that reads it and
// one falling into it (t = 1; goto L; ... t = 0; L: ... t ...), lives in a free general
// register instead of its memory.
#pragma once

struct WcodeNode;

// In the optimizing second walk, for a load (LOD) of a killed temporary: when the shape
// holds and a general register is free in the three blocks, both stores become register
// stores (SGR), the load becomes LGR, KGR markers keep the register on the paths between
// them and each block binds the register to the temporary. Whether it did.
bool promoteKilledTemporary(WcodeNode* load);
// Before the second walk empties the label reference table: the counts the passes before
// it left, which the promotion asks too.
void rememberLabelReferences();
