// Intrinsic functions: the names that a _Builtin declaration may take.
#pragma once
#include <cstdint>

inline constexpr const char* intrinsicNames[] = {
    "",          "__abs",     "__alloca",    "__fabs",   "__labs",    "__lrotl",  "__lrotr",
    "__memchr",  "__memcmp",  "__memcpy",    "__memmove", "__memset", "__parmdwords",
    "__rotl",    "__rotr",    "__strcat",    "__strchr", "__strcmp",  "__strcpy", "__strlen",
    "__strncat", "__strncmp", "__strncpy",   "__strrchr", "setjmp",
};
inline constexpr int intrinsicCount = int(sizeof intrinsicNames / sizeof intrinsicNames[0]);

// The row of the name among rows 1 ... 24 (sorted by name); 0 when it is none.
uint16_t findIntrinsic(const char* name);

struct ExprNode;
// The code of a call of an intrinsic: folded or rewritten when its arguments allow,
// else a CUP of the intrinsic that the back end expands.
void expandIntrinsic(ExprNode* call, uint8_t context, int32_t count);
