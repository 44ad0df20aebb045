/* The formatted-I/O entries over the test library's recording engines: marked
   and unmarked call sites with their slot maps, and every entry called from C
   through its caller stub, with the engine, kind, destination, format, argument
   pointer, ieee flag and library frame each one gives. */
#include "fixture_library.h"
#include "test_output.h"

extern const char formatText[];

/* Each site function fills the caller's array, whose first element is the call's result, and
   returns 0 when all it checks was kept; another value is printed after BROKE. */
int siteMapZero(int*);
int siteMapMixed(int*);
int siteMapLast(int*);
int siteMapFourRegisters(int*);
int siteMapFloats(int*);
int siteMapLongThenRegister(int*);
int siteUnmarked(int*);

/* One record serves all calls, so what a call left here has to be printed before the next call is
   made. */
static const TestFmtSeen* const seen = &_TestFmtSeen;

/* A double spans two slots: read at slot 0 it takes slots 0 and 1, and the next argument starts at
   slot 2. Copying bytes avoids reading the slots through a pointer of another type. */
static double doubleAt(int slot) {
  double d;
  unsigned char* to = (unsigned char*)&d;
  const unsigned char* from = (const unsigned char*)&seen->slots[slot];
  unsigned i;
  for (i = 0; i < sizeof d; ++i) to[i] = from[i];
  return d;
}

/* An x87 long double has 10 bytes of value, so only these are copied. Its argument still fills
   four slots, which is why the sites read what follows it at slot 4. */
static long double longDoubleAt(int slot) {
  long double d = 0;
  unsigned char* to = (unsigned char*)&d;
  const unsigned char* from = (const unsigned char*)&seen->slots[slot];
  unsigned i;
  for (i = 0; i < 10; ++i) to[i] = from[i];
  return d;
}

static void sayCall(const char* name, int (*site)(int*)) {
  int out[8];
  /* The initializers run from left to right, so the site has stored its result before out[0] is
     read. */
  int broken = site(out), result = out[0];
  say(name);
  say(broken == 0 ? " kept" : " BROKE ");
  if (broken != 0) sayNumber(broken);
  /* The engine's result is expected to be 1000 plus its count of calls: the third call has to give
     1003, and a result left from the second, 1002, shows as LOST. */
  say(result - 1000 == seen->calls ? " result passed" : " result LOST");
  say(" format ");
  /* This compares addresses, so a copy of the same text would count as other. */
  say(seen->format == formatText ? "marked" : "other");
  say(" destination ");
  sayHex((unsigned long)seen->destination);
  say("\n");
}

/* Each sayCall comes before the slot lines that belong to it, since those read what that call
   recorded. */
static void sites(void) {
  int i;
  say("call sites:\n");
  sayCall("map 0", siteMapZero);
  sayValue("  slot", seen->slots[0]);
  sayCall("map 01 10 01", siteMapMixed);
  /* Scaling keeps one decimal in an integer: 2.5 would print as 25, and further digits are cut
     off. */
  sayValue("  double*10", (long)(doubleAt(0) * 10));
  sayValue("  int", seen->slots[2]);
  sayCall("map 01 01 00.. 01", siteMapLast);
  say("  slots");
  /* The comma operator keeps both calls in the loop's body, so every slot gets its separating
     space. */
  for (i = 0; i < 10; ++i) say(" "), sayNumber(seen->slots[i]);
  say("\n");
  sayCall("map 01 01 01 01", siteMapFourRegisters);
  sayValue("  third register", seen->slots[0]);
  sayValue("  fourth code's slot", seen->slots[1]);
  sayCall("map 00 00 11 10", siteMapFloats);
  sayValue("  long double*100", (long)(longDoubleAt(0) * 100));
  sayValue("  double*10", (long)(doubleAt(4) * 10));
  sayCall("map 01 01 11 01", siteMapLongThenRegister);
  sayValue("  long double*100", (long)(longDoubleAt(0) * 100));
  sayValue("  int", seen->slots[4]);
  sayCall("unmarked", siteUnmarked);
  sayValue("  slot", seen->slots[0]);
}

/* Every entry from C: how it is called, and what its engine should see. */
enum { FORMAT_ONLY, FIRST_AND_FORMAT, V_FORMAT, V_FIRST_AND_FORMAT };
/* A common type for the table only; fromC casts each entry back to its real signature before the
   call. */
typedef int (*Entry)();
/* The form has to match the entry's parameters, as it alone selects the signature used for the
   call. */
static const struct {
  const char* name;
  Entry entry;
  int form;
} entries[] = {
    {"printf", (Entry)_TestFmt_printf, FORMAT_ONLY},
    {"_printf_ansi", (Entry)_TestFmt__printf_ansi, FORMAT_ONLY},
    {"_printfieee", (Entry)_TestFmt__printfieee, FORMAT_ONLY},
    {"fprintf", (Entry)_TestFmt_fprintf, FIRST_AND_FORMAT},
    {"_fprintf_ansi", (Entry)_TestFmt__fprintf_ansi, FIRST_AND_FORMAT},
    {"_fprintfieee", (Entry)_TestFmt__fprintfieee, FIRST_AND_FORMAT},
    {"sprintf", (Entry)_TestFmt_sprintf, FIRST_AND_FORMAT},
    {"_sprintf_ansi", (Entry)_TestFmt__sprintf_ansi, FIRST_AND_FORMAT},
    {"_sprintfieee", (Entry)_TestFmt__sprintfieee, FIRST_AND_FORMAT},
    {"vprintf", (Entry)_TestFmt_vprintf, V_FORMAT},
    {"_vprintfieee", (Entry)_TestFmt__vprintfieee, V_FORMAT},
    {"vfprintf", (Entry)_TestFmt_vfprintf, V_FIRST_AND_FORMAT},
    {"_vfprintfieee", (Entry)_TestFmt__vfprintfieee, V_FIRST_AND_FORMAT},
    {"vsprintf", (Entry)_TestFmt_vsprintf, V_FIRST_AND_FORMAT},
    {"_vsprintfieee", (Entry)_TestFmt__vsprintfieee, V_FIRST_AND_FORMAT},
    {"scanf", (Entry)_TestFmt_scanf, FORMAT_ONLY},
    {"_scanf_ansi", (Entry)_TestFmt__scanf_ansi, FORMAT_ONLY},
    {"_scanfieee", (Entry)_TestFmt__scanfieee, FORMAT_ONLY},
    {"fscanf", (Entry)_TestFmt_fscanf, FIRST_AND_FORMAT},
    {"_fscanf_ansi", (Entry)_TestFmt__fscanf_ansi, FIRST_AND_FORMAT},
    {"_fscanfieee", (Entry)_TestFmt__fscanfieee, FIRST_AND_FORMAT},
    {"sscanf", (Entry)_TestFmt_sscanf, FIRST_AND_FORMAT},
    {"_sscanf_ansi", (Entry)_TestFmt__sscanf_ansi, FIRST_AND_FORMAT},
    {"_sscanfieee", (Entry)_TestFmt__sscanfieee, FIRST_AND_FORMAT},
};

static void fromC(void) {
  /* The v entries get this array's address, and the engine should see that very pointer. The
     others pass 42 as a variable argument, to be found in slot 0. */
  static const unsigned int passed[2] = {42, 43};
  /* A marker that is only compared here, never dereferenced, so it needs no real stream or buffer
     behind it. */
  void* const first = (void*)0x0B0F0B0F;
  unsigned i;
  say("C callers: engine kind destination ieee frame arguments\n");
  for (i = 0; i < sizeof entries / sizeof entries[0]; ++i) {
    Entry f = entries[i].entry;
    int result = 0;
    switch (entries[i].form) {
      case FORMAT_ONLY: result = ((int (*)(const char*, ...))f)(formatText, 42); break;
      case FIRST_AND_FORMAT: result = ((int (*)(void*, const char*, ...))f)(first, formatText, 42); break;
      case V_FORMAT: result = ((int (*)(const char*, const void*))f)(formatText, passed); break;
      default: result = ((int (*)(void*, const char*, const void*))f)(first, formatText, passed); break;
    }
    say(entries[i].name);
    say(result - 1000 == seen->calls && seen->format == formatText ? " " : " WRONG ");
    say(seen->engine == 'o' ? "out " : "in ");
    sayNumber(seen->kind);
    /* Entries without a first argument have to supply a standard stream themselves; the marker can
       show up only for the forms that pass it. */
    say(seen->destination == first                       ? " first"
        : seen->destination == (void*)TEST_FMT_STDOUT    ? " stdout"
        : seen->destination == (void*)TEST_FMT_STDIN     ? " stdin"
                                                         : " other");
    say(" ");
    sayNumber(seen->ieee);
    say(seen->framed ? " frame " : " - ");
    /* Equal addresses mean the caller's pointer went through unchanged; otherwise the first slot
       is printed, 42 when the argument was found. */
    if (seen->arguments == passed) say("passed on\n");
    else sayValue("in place", seen->slots[0]);
  }
}

/* The exit code is 0 even after a mismatch, which shows only in the printed text, as BROKE, LOST
   or WRONG. */
int main(void) {
  sites();
  fromC();
  return 0;
}
