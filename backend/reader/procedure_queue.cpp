#include "reader/procedure_queue.h"

#include "model/wcode_node.h"
#include "reader/record_reader.h"

// Until records become statement trees, the streams are read to their end and no
// procedure comes out of them.
BasicBlock* nextProcedure() {
  while (WcodeNode* node = readWcodeRecord()) releaseNode(node);
  return nullptr;
}

void releaseProcedure(BasicBlock*) {}
