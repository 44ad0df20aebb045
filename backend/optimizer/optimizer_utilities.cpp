#include "optimizer/optimizer_utilities.h"

#include <cstdlib>

#include "base/messages.h"
#include "model/wcode_node.h"
#include "reader/operator_table.h"

bool isDeclarative(const WcodeNode* statement) {
  return operatorTable[statement->op].flags & OPF_DECLARATIVE;
}

namespace {

ListCell* freeCells = nullptr;
constexpr int cellsPerRefill = 256;

ListCell* newCell(void* item) {
  if (!freeCells) {
    auto* chunk = static_cast<ListCell*>(std::calloc(cellsPerRefill, sizeof(ListCell)));
    if (!chunk) reportMessage(MOD_QYMISC, msg::KJT4004, 16, 0, 0);
    for (int i = 0; i < cellsPerRefill; ++i) {
      chunk[i].next = freeCells;
      freeCells = &chunk[i];
    }
  }
  ListCell* cell = freeCells;
  freeCells = cell->next;
  *cell = ListCell{nullptr, item, nullptr, 0};
  return cell;
}
}  // namespace

WcodeNode* previousExecutable(WcodeNode* statement) {
  // The first statement's prev leads to the block's last: stop there.
  for (WcodeNode* s = statement; s->prev && s->prev->next == s;) {
    s = s->prev;
    if (!isDeclarative(s)) return s;
  }
  return nullptr;
}

WcodeNode* nextExecutable(WcodeNode* statement) {
  for (WcodeNode* s = statement->next; s; s = s->next)
    if (!isDeclarative(s)) return s;
  return nullptr;
}

ListCell* appendCell(void* item, ListCell** list) {
  ListCell** end = list;
  while (*end) end = &(*end)->next;
  *end = newCell(item);
  return *end;
}

ListCell* pushCell(void* item, ListCell** list) {
  ListCell* cell = newCell(item);
  cell->next = *list;
  *list = cell;
  return cell;
}

void freeCellList(ListCell* list) {
  while (list) {
    ListCell* next = list->next;
    freeCellList(list->sublist);
    list->next = freeCells;
    freeCells = list;
    list = next;
  }
}
