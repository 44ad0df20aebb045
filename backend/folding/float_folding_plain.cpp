// qwplain folds no floating-point trees: the integer folder sees every node.
#include "base/back_end_seam.h"

WcodeNode* foldFloatingTree(WcodeNode*) { return nullptr; }
WcodeNode* foldFloatingUnary(WcodeNode*) { return nullptr; }
