/* What the library without a run-time environment has of its own beside the
   sources it shares with the standard and the migration library: its data
   words, standard output's write with its line-end translation, and work run
   without a library frame. */
#include "crt_internal.h"
#include "migration.h"
#include "vtx386.h"

/* The heap's semaphore, a word that nothing takes in a library without locks. */
CrtSemField _HeapSem;
CRT_EXPORTED_DATA uint32_t _fltused = 1;
/* The permission mask that umask sets and open and creat apply. */
MIG_EXPORTED_DATA uint32_t _permMask;

/* The handle-flag table's set-up runs as it stands: this library registers no
   exception handler. */
uint32_t _MigFrameCall(uint32_t (*work)(uint32_t), uint32_t argument) { return work(argument); }

/* Made on the first output and kept for the life of the process: each line
   feed of a buffer may double. Nothing guards it, so standard output is for
   one thread at a time. */
enum { TRANSLATION_SIZE = 2 * FMT_BUFFER_SIZE };
static char* translation;

int _StdoutWrite(const char* text, uint32_t length) {
  if (length > FMT_BUFFER_SIZE) return -1;
  if (translation == 0) translation = malloc(TRANSLATION_SIZE);
  if (translation == 0) return -1;
  uint32_t n = 0, written = 0;
  for (uint32_t i = 0; i < length; ++i) {
    if (text[i] == '\n') translation[n++] = '\r';
    translation[n++] = text[i];
  }
  if (vtxWrite(1, translation, n, &written) != VTX_RC_OK || written != n) return -1;
  return (int)n;
}
