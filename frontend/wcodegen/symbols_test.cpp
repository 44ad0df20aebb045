#include "wcodegen/symbols.h"

#include <gtest/gtest.h>

TEST(SymbolsBuild, Links) { SUCCEED(); }
