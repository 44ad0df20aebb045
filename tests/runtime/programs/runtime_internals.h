/* The exports of the standard library that no standard header declares: what
   the migration libraries and the tests call. */
#ifndef RUNTIME_INTERNALS_H
#define RUNTIME_INTERNALS_H

#include "crt_records.h"
#include "vtx386.h"

int _ilog2(unsigned int x);
char* _GetErrMsg(const int* errorNumber, const char* prefix);
void _PrintErrMsg(unsigned messageNumber, const char* const* inserts, unsigned insertCount);
void _internal_err(const char* functionName, int line);
int _CRT_init(void);
uint32_t _DosFlatToSel(uint32_t flat);
uint32_t _DosSelToFlat(uint32_t far16);
extern unsigned char __fac[8];
uint32_t _critlib_except(VtxExceptionReport* report, VtxRegistration* registration, VtxContext* context,
                         void* dispatcher);
extern GlobalBlock* _PGLOBAL_PTR;
#if CRT_MULTITHREAD
int _RequestSem(RamSem* sem);
int _ReleaseSem(RamSem* sem);
/* The output engine's sink and its floating conversion, which the multithread
   library exports. */
typedef struct Sink Sink;
struct Sink {
  unsigned kind;
  void* destination;
  int (*output)(Sink* sink, const char* text, int length, int pad, char padCharacter);
  char* buffer;
  int count;
};
int _floatfmt(const void* value, Sink* sink, int flags, int width, int precision, const char* sizeAndConversion,
              int ieee);
#endif

#endif
