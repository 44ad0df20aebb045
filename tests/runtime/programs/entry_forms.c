/* The printf family's entries on the library's engine. Modes:
   sites     hand-written marked and unmarked call sites (entry_sites.S)
   forms     every entry from C: its destination, its ieee flag (%F is a
             conversion only with the flag) and its result
   scans     every entry of the scanf family from C on "inf 5": the double
             is read only with the ieee flag 1; what is left of a stream's
             line; and a marked sscanf site
   deferral  Ctrl-C while the entry writes to an unbuffered standard output:
             held until _printfieee returns, delivered at once in printf */
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>

#include "vtx386.h"
#include "test_output.h"

int _printf_ansi(const char* format, ...);
int _printfieee(const char* format, ...);
int _fprintf_ansi(FILE* stream, const char* format, ...);
int _fprintfieee(FILE* stream, const char* format, ...);
int _sprintf_ansi(char* buffer, const char* format, ...);
int _sprintfieee(char* buffer, const char* format, ...);
int _vprintfieee(const char* format, va_list arguments);
int _vfprintfieee(FILE* stream, const char* format, va_list arguments);
int _vsprintfieee(char* buffer, const char* format, va_list arguments);
int _scanf_ansi(const char* format, ...);
int _scanfieee(const char* format, ...);
int _fscanf_ansi(FILE* stream, const char* format, ...);
int _fscanfieee(FILE* stream, const char* format, ...);
int _sscanf_ansi(const char* string, const char* format, ...);
int _sscanfieee(const char* string, const char* format, ...);

extern char siteBuffer[];
int siteSprintfEveryCode(int* out);
int sitePrintfMarked(int* out);
int sitePrintfUnmarked(int* out);
int siteSscanfMarked(int* out);
extern int siteInts[2];

static void sayBroken(const char* name, int broken, int result) {
  say(name);
  say(broken == 0 ? " kept " : " BROKE ");
  if (broken != 0) sayNumber(broken), say(" ");
  sayValue("result", result);
}

/* Only out[0], the call's result, is read here. Each fflush moves the printf text out of stdout's
   buffer before the report line that belongs to it. */
static void sites(void) {
  int out[8];
  int broken = siteSprintfEveryCode(out);
  sayBroken("marked sprintf", broken, out[0]);
  sayText("  text", siteBuffer);
  broken = sitePrintfMarked(out);
  fflush(stdout);
  sayBroken("marked printf", broken, out[0]);
  broken = sitePrintfUnmarked(out);
  fflush(stdout);
  sayBroken("unmarked printf", broken, out[0]);
}

/* A v form called from a variadic function: with first null it takes the
   format and the arguments only. */
typedef int (*WithFirst)(void*, const char*, va_list);
typedef int (*FormatOnly)(const char*, va_list);

/* f arrives with its type erased and is cast back before the call. The void* of WithFirst stands
   for the FILE* of the vfprintf forms and the char* of the vsprintf forms, so those must pass a
   first that is not null. */
static int callV(void (*f)(void), void* first, const char* format, ...) {
  va_list arguments;
  int n;
  va_start(arguments, format);
  n = first == NULL ? ((FormatOnly)f)(format, arguments) : ((WithFirst)f)(first, format, arguments);
  va_end(arguments);
  return n;
}
#define V(f) ((void (*)(void))(f))

/* The last %d shows whether %F took its argument. If it did, the 8 is printed; if it consumed
   nothing, on 32-bit x86 the last %d reads the low half of the double 1.5, which is 0. */
#define FORMAT "%d %F|%d\n"
#define ARGUMENTS 7, 1.5, 8

/* The entry has already run when this body starts, since its call is the argument n. The flush
   puts its text in front of the label. */
static void result(const char* name, int n) {
  fflush(stdout);
  say(name);
  sayValue(" result", n);
}

/* buffer is listed before the call that fills it, but only the pointer is passed, and the call is
   finished before the body reads the text. FORMAT ends in a newline, so the result starts a new
   line. */
static void stringResult(const char* name, const char* buffer, int n) {
  say(name);
  say(" ");
  say(buffer);
  sayValue(" result", n);
}

/* All entries get the same format and arguments, so differences between the lines come from the
   entry alone. Where %F prints like %f, the text is "7 1.500000|8" and a newline, 13 characters,
   well within the 64 bytes. */
static void forms(void) {
  char buffer[64];
  result("printf", printf(FORMAT, ARGUMENTS));
  result("_printf_ansi", _printf_ansi(FORMAT, ARGUMENTS));
  result("_printfieee", _printfieee(FORMAT, ARGUMENTS));
  result("fprintf", fprintf(stdout, FORMAT, ARGUMENTS));
  result("_fprintf_ansi", _fprintf_ansi(stdout, FORMAT, ARGUMENTS));
  result("_fprintfieee", _fprintfieee(stdout, FORMAT, ARGUMENTS));
  result("vprintf", callV(V(vprintf), NULL, FORMAT, ARGUMENTS));
  result("_vprintfieee", callV(V(_vprintfieee), NULL, FORMAT, ARGUMENTS));
  result("vfprintf", callV(V(vfprintf), stdout, FORMAT, ARGUMENTS));
  result("_vfprintfieee", callV(V(_vfprintfieee), stdout, FORMAT, ARGUMENTS));
  stringResult("sprintf", buffer, sprintf(buffer, FORMAT, ARGUMENTS));
  stringResult("_sprintf_ansi", buffer, _sprintf_ansi(buffer, FORMAT, ARGUMENTS));
  stringResult("_sprintfieee", buffer, _sprintfieee(buffer, FORMAT, ARGUMENTS));
  stringResult("vsprintf", buffer, callV(V(vsprintf), buffer, FORMAT, ARGUMENTS));
  stringResult("_vsprintfieee", buffer, callV(V(_vsprintfieee), buffer, FORMAT, ARGUMENTS));
}

/* Both targets must be 0 before each scan, so that a conversion that did not happen shows as 0.
   scanResult clears them again after printing. */
static double scanned;
static int scannedInt;

static void scanResult(const char* name, int n, FILE* stream) {
  char rest[32];
  say(name);
  sayValue(" result", n);
  say("  values ");
  say(scanned > 1e300 ? "inf" : scanned == 0 ? "0" : "other");
  sayValue(" ", scannedInt);
  /* Besides showing what the scan left, this moves the stream on to the next line for the next
     entry. After a full match of "inf 5" only the newline is left. A rest of more than 31
     characters would spill into the next scan. Null stream, as for the sscanf forms, skips this. */
  if (stream != NULL && fgets(rest, sizeof rest, stream) != NULL) {
    unsigned long n = 0;
    while (rest[n] != 0) ++n;
    say("  rest ");
    sayBytes(rest, n);
    say("\n");
  }
  scanned = 0;
  scannedInt = 0;
}

/* A failed %lf ends the scan before %d is tried: the result is then 0 and scannedInt stays 0. With
   both read the result is 2. */
#define SCAN "%lf %d"
#define POINTERS &scanned, &scannedInt

/* The first six scans share stdin and use up one line each, so the input must hold six lines. The
   sscanf forms bring their own string. */
static void scans(void) {
  int out[8];
  int broken;
  scanResult("scanf", scanf(SCAN, POINTERS), stdin);
  scanResult("_scanf_ansi", _scanf_ansi(SCAN, POINTERS), stdin);
  scanResult("_scanfieee", _scanfieee(SCAN, POINTERS), stdin);
  scanResult("fscanf", fscanf(stdin, SCAN, POINTERS), stdin);
  scanResult("_fscanf_ansi", _fscanf_ansi(stdin, SCAN, POINTERS), stdin);
  scanResult("_fscanfieee", _fscanfieee(stdin, SCAN, POINTERS), stdin);
  scanResult("sscanf", sscanf("inf 5", SCAN, POINTERS), NULL);
  scanResult("_sscanf_ansi", _sscanf_ansi("inf 5", SCAN, POINTERS), NULL);
  scanResult("_sscanfieee", _sscanfieee("inf 5", SCAN, POINTERS), NULL);
  broken = siteSscanfMarked(out);
  sayBroken("marked sscanf", broken, out[0]);
  sayValue("  first", siteInts[0]);
  sayValue("  second", siteInts[1]);
}

/* The handler takes two parameters where signal expects one. GCC's warning on function casts
   accepts void (*)(void) as a match for any type, hence the step through it. */
#define HANDLER(f) ((void (*)(int))(void (*)(void))(f))

/* Installs itself again, since a C library may reset a signal to its default action on delivery;
   the second Ctrl-C of deferral would then end the program. */
static void onInterrupt(int sig, int subCode) {
  (void)subCode;
  sayValue("handler", sig);
  signal(SIGINT, HANDLER(onInterrupt));
}

static void deferral(void) {
  /* Must come before any output on stdout. Without a buffer the text is written inside the entry's
     own call, which is where the hook on vtxWrite has to strike. */
  setvbuf(stdout, NULL, _IONBF, 0);
  signal(SIGINT, HANDLER(onInterrupt));
  vtxHookSignal("vtxWrite", 1, VTX_SIGNAL_CTRL_C);
  /* The entry runs before sayValue prints, so the place of the handler's line relative to the text
     and to this result line shows when the signal was delivered. */
  sayValue("_printfieee", _printfieee("ieee text\n"));
  /* Set anew, so that printf gets a Ctrl-C of its own to compare with. */
  vtxHookSignal("vtxWrite", 1, VTX_SIGNAL_CTRL_C);
  sayValue("printf", printf("plain text\n"));
}

/* No mode gives exit code 2; an unknown mode prints nothing and returns 0. */
int main(int argc, char** argv) {
  if (argc < 2) return 2;
  if (sameText(argv[1], "sites")) sites();
  if (sameText(argv[1], "forms")) forms();
  if (sameText(argv[1], "scans")) scans();
  if (sameText(argv[1], "deferral")) deferral();
  return 0;
}
