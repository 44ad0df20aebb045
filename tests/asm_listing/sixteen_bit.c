/* 16-bit data and code: a public item of a 16-bit data segment, a static one of a 16-bit
   BSS segment, and a _Far16 _Pascal procedure with its 16-bit entry thunk (JMP FAR PTR and
   RETF in its own 16-bit code segment), which main calls through __KJT3216 with the
   16:16 address of its entry thunk FROM16. */
#pragma seg16(pair)
struct { short a, b; } pair = {1, 2};
static short spare;
#pragma seg16(spare)
int _Far16 _Pascal from16(short a) { return a + pair.b; }
int main(void) { return pair.a + spare + from16(3); }
