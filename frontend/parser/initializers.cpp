#include "parser/initializers.h"

// The initializer walk is built with the static data; until then an initializer is
// parsed and dropped.
void beginInitializer(ParseEntry*, char) {}
void resetInitializerPools() {}
