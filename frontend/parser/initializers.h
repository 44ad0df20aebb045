// Initializers: each '{', item and '}' is matched against the object's shape and
// emitted at once.
#pragma once

struct ParseEntry;

// The declarator's initializer begins (at its '=').
void beginInitializer(ParseEntry* declarator, char introducer);
// The small pools of one initialized declarator are cleared after it.
void resetInitializerPools();
