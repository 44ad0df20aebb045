/* The entry of a program linked with the standard library (the test programs
   of the libraries): its library entries are the linker's. CRT_STATIC_PROGRAM
   builds the entry of a program that links the single-thread library's static
   archive, whose end the start-up then registers with the exit list. */
#include <stdlib.h>

#include "startup.h"

int _CRT_init(void);
void _exception_procinit(int (*matherrHook)(void*));
uint32_t _EXE_Exception(VtxExceptionReport* report, VtxRegistration* registration, VtxContext* context,
                        void* dispatcher);
void _PrintErrMsg(unsigned messageNumber, const char* const* inserts, unsigned insertCount);
void _terminate(int status);
int _matherr(void* record);
int main(int argc, char** argv, char** environment);
extern int matherr(void* record) __attribute__((weak));
#if CRT_STATIC_PROGRAM
int _CrtShutdownStatic(void);
#define SHUTDOWN_STATIC ((void*)_CrtShutdownStatic)
#else
#define SHUTDOWN_STATIC 0
#endif

static const CrtStartupLinks programLinks = {
    (void*)_CRT_init, (void*)_exception_procinit, _EXE_Exception, (void*)exit, (void*)malloc,
    (void*)_PrintErrMsg, (void*)_terminate, (void*)_matherr, &_environ, SHUTDOWN_STATIC,
};

__attribute__((noreturn, used)) void _exeentry(void) {
  _CrtStartProgram(&programLinks, (void*)main, (void*)matherr);
}
