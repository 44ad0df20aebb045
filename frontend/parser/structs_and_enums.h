// Structures, unions and enumerations: their specifiers, bodies, members and
// enumerators.
#pragma once

// `struct` and `union` (152, 153): a fresh value of the aggregate's kind. After the
// keyword a name is a tag, even a typedef's name.
void structOrUnionKeyword(int production);
// `enum` (165).
void enumKeyword(int production);
