/*
 * Allocates both bucket arrays and starts the name counter at 1; until initIdentifierTables runs,
 * both table pointers are null.
 */
#include "parser/identifiers.h"

#include "driver/arena.h"

IdentifierTables identifierTables;

void initIdentifierTables() {
  identifierTables.identTable =
      static_cast<NameCell**>(checkedCalloc(identifierBucketCount, sizeof(NameCell*)));
  identifierTables.externTable =
      static_cast<ExternName**>(checkedCalloc(identifierBucketCount, sizeof(ExternName*)));
  identifierTables.generatedNameCounter = 1;
}
