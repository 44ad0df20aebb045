/* The entry stubs under hand-written _Optlink call sites, and the caller stubs
   under calls of this C program, through the real exports of the test library:
   the arguments arrive, EBX, ESI, EDI and EBP survive, the x87 stack ends empty. */
#include "fixture_library.h"
#include "test_output.h"

/* The sites fill this through the pointer they are given, so order and padding matter. Where long
   double takes 12 bytes aligned to 4, x87 lies at offset 12 and triple at 32. */
typedef struct {
  int eax, edx;
  unsigned short status;
  unsigned short pad;
  long double x87;
  int pad2[2];
  TestTriple triple;
} SiteResult;

/* Each site returns 0 when nothing was broken; report prints any other value behind BROKE. */
int siteInts0(SiteResult*);
int siteInts1(SiteResult*);
int siteInts2(SiteResult*);
int siteInts3(SiteResult*);
int siteInts4(SiteResult*);
int siteInts5(SiteResult*);
int siteMixed(SiteResult*);
int siteDoubles(SiteResult*);
int siteLongDouble(SiteResult*);
int siteStruct(SiteResult*);
int siteAnsi(SiteResult*);
int siteAnsi3(SiteResult*);
int optlinkDouble(int);

static int hostDouble(int x) { return 2 * x; }

/* A site whose result is not in eax also needs a case in main, which picks the result field by
   comparing the site pointer. */
static const struct {
  const char* name;
  int (*site)(SiteResult*);
} sites[] = {
    {"ints0", siteInts0},     {"ints1", siteInts1},   {"ints2", siteInts2},
    {"ints3", siteInts3},     {"ints4", siteInts4},   {"ints5", siteInts5},
    {"mixed", siteMixed},     {"doubles", siteDoubles}, {"longdouble", siteLongDouble},
    {"struct", siteStruct},   {"ansi", siteAnsi}, {"ansi3", siteAnsi3},
};

static void report(const char* name, int broken, long value) {
  say(name);
  say(broken == 0 ? " kept" : " BROKE ");
  if (broken != 0) sayNumber(broken);
  say(" ");
  sayNumber(value);
  say("\n");
}

int main(void) {
  say("optlink callers:\n");
  for (unsigned i = 0; i < sizeof sites / sizeof sites[0]; ++i) {
    /* Cleared on each pass, so a field that a site leaves alone reads as 0 and not as the result
       of the site before. */
    SiteResult r = {0};
    int broken = sites[i].site(&r);
    long value = r.eax;
    /* Scaling by 100 keeps two decimals in an integer: 1.25 gives 125. The cast drops the rest. */
    if (sites[i].site == siteDoubles || sites[i].site == siteLongDouble) value = (long)(r.x87 * 100);
    /* Two decimal digits for each of b and c: 6, 7 and 13 give 60713. */
    if (sites[i].site == siteStruct) value = r.triple.a * 10000 + r.triple.b * 100 + r.triple.c;
    report(sites[i].name, broken, value);
  }
  /* Read before the C callers run, because their calls name the same test functions with other
     arguments. */
  sayValue("seen ints5 e", _TestSeen.ints[4]);
  sayValue("seen mixed b*100", (long)(_TestSeen.doubles[0] * 100));
  sayValue("seen mixed d*100", (long)(_TestSeen.longDoubles[0] * 100));
  /* The mixed call takes int, double, int, long double, int, so its fifth argument is the third
     int, index 2. */
  sayValue("seen mixed e", _TestSeen.ints[2]);
  sayValue("seen doubles e", (long)_TestSeen.doubles[4]);

  say("C callers:\n");
  sayValue("ints0", _TestInts0());
  sayValue("ints3", _TestInts3(7, 8, 9));
  sayValue("ints5", _TestInts5(7, 8, 9, 10, 11));
  sayValue("mixed", _TestMixed(7, 2.5, 8, 1.25L, 9));
  sayValue("doubles*100", (long)(_TestDoubles(1, 2, 3, 4, 5) * 100));
  sayValue("longdouble*100", (long)(_TestLongDouble(1.25L) * 100));
  TestTriple t = _TestStruct(6, 7);
  sayValue("struct", t.a * 10000 + t.b * 100 + t.c);
  sayValue("ansi", _TestAnsi(3, 10, 20, 30));
  sayValue("ansi3", _TestAnsi3(1, 2, 2, 10, 20));
  sayValue("callback host", _TestCallback(hostDouble, 21));
  /* The same export as the line above, now given the callback from the assembly side;
     hostDouble(21) is 42. */
  sayValue("callback optlink", _TestCallback(optlinkDouble, 21));
  return 0;
}
