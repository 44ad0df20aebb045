/* Calls between 32-bit and 16-bit code: __KJT3216 against 16-bit callees of a
   few hand-written bytes, _ProfileHook16 called far from 16-bit and 32-bit code, the
   address conversions and __KJTThunkProlog on a stack below 512 MB. */
#include "runtime_internals.h"

#include "test_output.h"

int32_t testSyscall(uint32_t number, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5);
void runOnStack(uint32_t top, void (*fn)(uint32_t), uint32_t arg);
uint32_t callThunk(uint32_t target, uint32_t n, const void* args, uint32_t* out);
uint32_t callFar32(uint32_t far16);
void callWithProlog(uint32_t top, uint32_t a, uint32_t* out);
extern const char callees16Start[], callees16End[], callee0[], callee6[], calleeRead[], calleeHook[];
extern const char _ProfileHook16[];

/* Below 512 MB: a stack of four tiles and one tile of 16-bit test code. */
#define STACK_BASE 0x10000000u
#define STACK_SIZE 0x40000u
#define CODE_BASE 0x10100000u

static uint32_t mapAt(uint32_t base, uint32_t size) {
  /* mmap2: private, anonymous, at base and nowhere else; read, write, execute */
  return (uint32_t)testSyscall(192, base, size, 7, 0x02 | 0x20 | 0x100000, (uint32_t)-1);
}

/* LDT entry (CODE_BASE >> 16): a 16-bit code segment over the copied callees. */
static int makeTestCode(void) {
  uint32_t entry[4];
  const char* p;
  char* q = (char*)CODE_BASE;
  if (mapAt(CODE_BASE, 0x1000) != CODE_BASE) return 0;
  for (p = callees16Start; p < callees16End; ++p) *q++ = *p;
  entry[0] = CODE_BASE >> 16;
  entry[1] = CODE_BASE;
  entry[2] = 0xFFFF;
  entry[3] = (2u << 1) | (1u << 6);
  return testSyscall(123, 1, (uint32_t)entry, sizeof entry, 0, 0) == 0;
}

static uint32_t far16(const char* callee) {
  return ((CODE_BASE >> 16) << 3 | 7) << 16 | (uint32_t)(callee - callees16Start);
}

static void showCall(const char* label, uint32_t target, uint32_t n, const void* args) {
  uint32_t out[2];
  uint32_t broken = callThunk(target, n, args, out);
  say(label);
  /* callee0 gives the 16:16 address of its SP before the far call */
  if (target == far16(callee0)) sayValue(" work area at SP", out[1] == _DosFlatToSel(out[0]));
  else say(" "), sayHex(out[1]), say("\n");
  sayValue(" broken", (long)broken);
}

static void thunkCalls(uint32_t unused) {
  static const unsigned short words[3] = {0x0100, 0x0030, 0x4000};
  static const unsigned char bytes[4] = {0x12, 0x34, 0x56, 0x78};
  uint32_t hook;
  (void)unused;
  showCall("n=0", far16(callee0), 0, 0);
  showCall("n=6", far16(callee6), 6, words);
  /* the bytes copied below 512 MB, where the callee reads them */
  {
    unsigned char* copy = (unsigned char*)(STACK_BASE + 0x100);
    uint32_t address;
    unsigned i;
    for (i = 0; i < 4; ++i) copy[i] = bytes[i];
    address = _DosFlatToSel((uint32_t)copy);
    showCall("read", far16(calleeRead), 4, &address);
  }
  hook = vtxCode16Address(_ProfileHook16);
  sayValue("hook in the 16-bit code segment", hook >> 16 == 7);
  showCall("hook", far16(calleeHook), 4, &hook);
  /* from 32-bit code above 64 KB, as compiled procedures call it */
  sayValue("hook from 32-bit code", (long)callFar32(hook));
}

static void conversions(void) {
  static const uint32_t flats[] = {0x10000, 0x1234567, 0x10020000, 0x1FFFFFFF, 0x1FFF0000};
  static const uint32_t none[] = {0, 0xFFFF, 0x20000000, 0xF7000000};
  unsigned i;
  for (i = 0; i < sizeof flats / sizeof flats[0]; ++i) {
    uint32_t f = _DosFlatToSel(flats[i]);
    sayHex(flats[i]);
    say(" ");
    sayHex(f);
    sayValue(" back", _DosSelToFlat(f) == flats[i] && vtxSelToFlat(f) == flats[i]);
  }
  for (i = 0; i < sizeof none / sizeof none[0]; ++i) {
    sayHex(none[i]);
    sayValue(" no tile", _DosFlatToSel(none[i]) == 0);
  }
  sayValue("not a tile's selector", _DosSelToFlat(0x00100010) == 0 && _DosSelToFlat(0x00071234) == 0 &&
                                        vtxSelToFlat(0x00100010) == 0 && vtxSelToFlat(0x00071234) == 0);
}

/* Tiled memory: below 512 MB from a tile's start, each tile reachable; a code tile
   only at a tile's start. */
static void tiledMemory(void) {
  void* block = 0;
  uint32_t base, selector;
  sayValue("tiled block", vtxAllocTiledMem(&block, 0x18000) == 0);
  base = (uint32_t)block;
  sayValue(" below 512 MB at a tile's start", base < 0x20000000u && (base & 0xFFFF) == 0);
  sayValue(" its second tile", _DosFlatToSel(base + 0x10010) == ((((base >> 16) + 1) << 3 | 7) << 16 | 0x10));
  sayValue(" code tile off a tile's start", (long)vtxSetCodeTile16((char*)block + 16, 16));
  sayValue(" code tile of more than 64 KB", (long)vtxSetCodeTile16(block, 0x10001));
  selector = vtxSetCodeTile16(block, 0x100);
  sayValue(" code tile", selector == ((base >> 16) << 3 | 7));
  sayValue(" stays code when handed out", _DosFlatToSel(base + 8) >> 16 == selector);
  sayValue(" freed", vtxFreeMem(block) == 0);
}

/* The frame ends at top; after the prolog EBP lies 20 bytes below the new top. */
static void prologCase(const char* label, uint32_t top, uint32_t a, uint32_t expectedTop) {
  uint32_t out[5];
  callWithProlog(top, a, out);
  say(label);
  say("\n");
  sayValue(" moved", (long)(top - 20 - out[2]));
  sayValue(" at the expected top", out[2] == expectedTop - 20);
  sayValue(" parameters", out[0] == 0x1111AAAA && out[1] == 0x2222BBBB);
  sayValue(" old slot kept", out[3] == top - 12);
  sayValue(" back on the old stack", (long)out[4]);
}

int main(void) {
  uint32_t boundary = STACK_BASE + 0x20000;
  if (mapAt(STACK_BASE, STACK_SIZE) != STACK_BASE || !makeTestCode()) {
    say("no memory or code segment below 512 MB\n");
    return 1;
  }
  conversions();
  tiledMemory();
  runOnStack(STACK_BASE + 0x30000, thunkCalls, 0);
  prologCase("100 above a boundary, A 4196", boundary + 100, 4196, boundary);
  prologCase("fits", boundary + 8000, 4196, boundary + 8000);
  prologCase("8 above, the page below has room", boundary + 8, 4196, boundary - 4096);
  sayValue("__fac bytes", (long)sizeof __fac);
  return 0;
}
