/* What the files of the migration libraries share: the error, lock and frame
   conventions and the handle-flag table. The libraries bind by name to the
   standard library of their threading model (CRT_MULTITHREAD 1: MQZ7MBS, 0:
   MQZ7SBS): its process-wide block through _PGLOBAL_PTR, its semaphores, its
   errno and _doserrno (per-thread cells or data words), reached through the
   caller stubs of its exports. */
#ifndef MIGRATION_H
#define MIGRATION_H
#include <stdint.h>

#include <errno.h>

#include "crt_records.h"
#include "mqz7_messages.h" /* ERR00NN: the errno values, numbers of their messages */

#define MIG_EXPORTED_DATA __attribute__((visibility("default")))

/* The standard library's block, semaphores and messages. */
extern GlobalBlock* _PGLOBAL_PTR;
#if CRT_MULTITHREAD
int _RequestSem(RamSem* sem);
int _ReleaseSem(RamSem* sem);
#endif
void _internal_err(const char* functionName, int line);
__attribute__((noreturn)) void _terminate(int code);
char* _GetErrMsg(const int* errorNumber, const char* prefix);

/* The permission mask that umask sets: the standard library's, or in the
   library without a run-time environment (CRT_SUBSYSTEM) its exported word. */
#if CRT_SUBSYSTEM
extern uint32_t _permMask;
static inline uint32_t _MigUmask(void) { return _permMask; }
#else
static inline uint32_t _MigUmask(void) { return _PGLOBAL_PTR->umaskValue; }
#endif

/* errno 60, with the system's code in _doserrno. */
static inline void _SetSystemError(uint32_t rc) {
  errno = ERR0060;
  _doserrno = (int)rc;
}

/* A system code as the library's result: 0 gives the value; codes 5, 6 and 33
   set errno 43, any other errno 60 and _doserrno the code; both return -1. */
int _MapDosError(uint32_t rc, int value);

/* The lock convention of a function that works on shared library state: 0 when
   the semaphore is taken; otherwise errno 60, _doserrno the request's code and
   -1, and the function returns its failure value having done nothing. A
   release that fails is an internal error in the named function (the process
   ends). The single-thread library takes no semaphores: 0 and nothing. */
int _MigLock(CrtSemField* sem);
void _MigUnlock(CrtSemField* sem, const char* functionName, int line);

/* Runs work(argument) in the library frame: _critlib_except registered for its
   duration, so that asynchronous signals wait until it returns. Exported
   functions get the frame from their entry stub ("frame" in the export table). */
uint32_t _MigFrameCall(uint32_t (*work)(uint32_t), uint32_t argument);

/* The times, the size and the link count of a stat record from the system's
   file-status record: the access and creation times are the modification
   time where the record has none. */
struct stat;
struct VtxFileStatus;
void _FileStatusToStat(const struct VtxFileStatus* record, struct stat* status);
/* A packed date and time as local time in seconds since 1970, as mktime makes
   it; *fallback when both are 0 and there is one. */
long _FatTimeToTime(uint16_t time, uint16_t date, const long* fallback);

/* ---- The handle-flag table --------------------------------------------------
   One table per process in named shared memory, shared by every library loaded
   into the process: a 16-bit flag word per system handle 0 to 65535. A handle
   never registered has the flags 0. */
enum {
  HANDLE_DEVICE = 0x01,       /* a character device or a pipe: no seeking */
  HANDLE_TEXT = 0x02,         /* text mode */
  HANDLE_APPEND = 0x04,       /* every write goes to the end of the file */
  HANDLE_CTRLZ_SEEN = 0x08,   /* a text read met Ctrl-Z on a device or pipe: end of file from now on */
  HANDLE_CTRLZ_REMOVED = 0x10 /* a trailing Ctrl-Z was removed from the file at its open */
};
/* What set and OR give when the handle has no slot. */
enum { HANDLE_NO_SLOT = 0xFFFF };

/* The handle's entry (its flag word the low 16 bits), or null: a handle outside
   0 to 65535, or a table that cannot be opened or grown to it. */
uint32_t* _HandleFlagSlot(int handle);
/* Stores the flags and returns them; HANDLE_NO_SLOT without a slot. */
uint16_t _SetHandleFlags(int handle, uint16_t flags);
/* The flags; 0 without a slot. */
uint16_t _GetHandleFlags(int handle);
/* ORs the bits in and returns the new flags; HANDLE_NO_SLOT without a slot. */
uint16_t _OrHandleFlags(int handle, uint16_t bits);
/* 1 when any bit of the mask is set, else 0 (also without a slot). */
int _TestHandleFlags(int handle, uint16_t mask);
/* The base of this process's table, opened or created on first use; null when
   neither works. */
void* _OpenHandleTable(void);
/* Commits the pages that take the table's entries up to the handle: 0, or the
   system's code. */
uint32_t _GrowHandleTable(int handle);
/* The table's name for a process identifier, into name (at least
   HANDLE_TABLE_NAME_SIZE bytes). */
enum { HANDLE_TABLE_NAME_SIZE = 24 };
void _HandleTableName(uint32_t processId, char* name);

#endif
