/* A 32-bit call of a _Far16 procedure defined in the same unit goes through __KJT3216 to
   the procedure's 16-bit entry thunk: the pushed 16:16 pointer has the thunks' segment
   SEG16T__first16 as frame and target and twice16's thunk offset 9 in its field, and so
   has the 16:16 address that a _Seg16 pointer to the procedure takes, assigned or
   initialised. */
int _Far16 _Cdecl first16(void) { return 1; }
long _Far16 _Pascal twice16(short a) { return 2L * a; }
long (* _Seg16 _Far16 _Pascal pointer16)(short);
long (* _Seg16 _Far16 _Pascal initial16)(short) = twice16;
long both(void) {
  pointer16 = twice16;
  return twice16(3) + pointer16(4);
}
