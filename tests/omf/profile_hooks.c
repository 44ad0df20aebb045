/* options: -Gh */
/* Each procedure calls its profiling hook first. The procedure that 16-bit code calls
   runs 32-bit code there: it calls _ProfileHook16 far through a 16:32 pointer (9A with
   a six-byte pointer, frame and target the external), which keeps the whole return
   offset; the other procedure calls _ProfileHook32 near. */
int _Far16 _Cdecl from16(short a) { return a + 1; }
int plain(int a) { return a + 2; }
