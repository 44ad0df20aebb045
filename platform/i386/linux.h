/* The Linux i386 system-call interface that the substitute uses: call numbers,
   the few structure layouts it reads, and the raw call. Nothing outside
   platform/i386 includes this file. */
#ifndef VTX386_LINUX_H
#define VTX386_LINUX_H
#include <stdint.h>

enum {
  LX_EXIT = 1,
  LX_FORK = 2,
  LX_READ = 3,
  LX_WRITE = 4,
  LX_OPEN = 5,
  LX_CLOSE = 6,
  LX_UNLINK = 10,
  LX_CHDIR = 12,
  LX_CHMOD = 15,
  LX_EXECVE = 11,
  LX_GETPID = 20,
  LX_RENAME = 38,
  LX_MKDIR = 39,
  LX_RMDIR = 40,
  LX_SETPGID = 57,
  LX_SETRLIMIT = 75,
  LX_READLINK = 85,
  LX_MUNMAP = 91,
  LX_FCHMOD = 94,
  LX_WAIT4 = 114,
  LX_FSYNC = 118,
  LX_CLONE = 120,
  LX_UNAME = 122,
  LX_MODIFY_LDT = 123,
  LX_MPROTECT = 125,
  LX_LLSEEK = 140,
  LX_NANOSLEEP = 162,
  LX_PRCTL = 172,
  LX_RT_SIGRETURN = 173,
  LX_RT_SIGACTION = 174,
  LX_RT_SIGPROCMASK = 175,
  LX_GETCWD = 183,
  LX_SIGALTSTACK = 186,
  LX_MMAP2 = 192,
  LX_FTRUNCATE64 = 194,
  LX_UGETRLIMIT = 191,
  LX_STAT64 = 195,
  LX_FCNTL64 = 221,
  LX_FSTAT64 = 197,
  LX_GETTID = 224,
  LX_FUTEX = 240,
  LX_SET_THREAD_AREA = 243,
  LX_EXIT_GROUP = 252,
  LX_SET_TID_ADDRESS = 258,
  LX_CLOCK_GETTIME = 265,
  LX_TGKILL = 270,
  LX_UTIMENSAT = 320,
  LX_DUP3 = 330,
  LX_PIPE2 = 331,
  LX_WAITID = 284,
  LX_STATX = 383,
};

/* open flags */
enum {
  LX_O_RDONLY = 0,
  LX_O_WRONLY = 1,
  LX_O_RDWR = 2,
  LX_O_CREAT = 0100,
  LX_O_EXCL = 0200,
  LX_O_TRUNC = 01000,
  LX_O_APPEND = 02000,
  LX_O_SYNC = 04010000,
  LX_O_CLOEXEC = 02000000,
};

/* mmap */
enum {
  LX_PROT_NONE = 0,
  LX_PROT_READ = 1,
  LX_PROT_WRITE = 2,
  LX_PROT_EXEC = 4,
  LX_MAP_PRIVATE = 0x02,
  LX_MAP_FIXED = 0x10,
  LX_MAP_ANONYMOUS = 0x20,
  LX_MAP_FIXED_NOREPLACE = 0x100000,
};

/* clone */
enum {
  LX_CLONE_VM = 0x00000100,
  LX_CLONE_FS = 0x00000200,
  LX_CLONE_FILES = 0x00000400,
  LX_CLONE_SIGHAND = 0x00000800,
  LX_CLONE_THREAD = 0x00010000,
  LX_CLONE_SYSVSEM = 0x00040000,
  LX_CLONE_SETTLS = 0x00080000,
  LX_CLONE_CHILD_CLEARTID = 0x00200000,
};

/* wait4 and prctl */
enum { LX_P_ALL = 0, LX_WEXITED = 4, LX_WNOWAIT = 0x01000000, LX_PR_SET_CHILD_SUBREAPER = 36 };
/* What waitid reports of a child (the kernel writes all 128 bytes). */
typedef struct {
  int32_t number, error, code;
  int32_t pid;
  uint32_t uid;
  int32_t status;
  uint32_t rest[26];
} LxWaitInfo;
/* futex */
enum { LX_FUTEX_WAIT = 0, LX_FUTEX_WAKE = 1, LX_FUTEX_PRIVATE = 128 };

/* error numbers the substitute maps */
enum {
  LX_EPERM = 1,
  LX_ENOENT = 2,
  LX_ESRCH = 3,
  LX_EINTR = 4,
  LX_EIO = 5,
  LX_E2BIG = 7,
  LX_ENOEXEC = 8,
  LX_EBADF = 9,
  LX_ECHILD = 10,
  LX_EAGAIN = 11,
  LX_ENOMEM = 12,
  LX_EACCES = 13,
  LX_EFAULT = 14,
  LX_EBUSY = 16,
  LX_EEXIST = 17,
  LX_EXDEV = 18,
  LX_ENOTDIR = 20,
  LX_EISDIR = 21,
  LX_EINVAL = 22,
  LX_ENFILE = 23,
  LX_EMFILE = 24,
  LX_ETXTBSY = 26,
  LX_EFBIG = 27,
  LX_ENOSPC = 28,
  LX_ESPIPE = 29,
  LX_EROFS = 30,
  LX_EPIPE = 32,
  LX_ENAMETOOLONG = 36,
  LX_ENOSYS = 38,
  LX_ENOTEMPTY = 39,
  LX_ELOOP = 40,
};

/* Signals, and how the substitute's handlers take them. */
enum {
  LX_SIGHUP = 1,
  LX_SIGINT = 2,
  LX_SIGILL = 4,
  LX_SIGBUS = 7,
  LX_SIGFPE = 8,
  LX_SIGKILL = 9,
  LX_SIGSEGV = 11,
  LX_SIGTERM = 15,
  LX_SIGCHLD = 17,
  LX_SIGTHREADEND = 33, /* a real-time signal: the end of a thread at the process's end */
};
enum {
  LX_SA_SIGINFO = 0x4,
  LX_SA_RESTORER = 0x04000000,
  LX_SA_ONSTACK = 0x08000000,
  LX_SA_RESTART = 0x10000000,
  LX_SA_NODEFER = 0x40000000,
};
enum { LX_SIG_BLOCK = 0, LX_SIG_UNBLOCK = 1, LX_SIG_SETMASK = 2 };
enum { LX_SIG_DFL = 0 };

typedef struct {
  uint32_t handler;
  uint32_t flags;
  uint32_t restorer;
  uint32_t mask[2];
} LxSigAction;

typedef struct {
  uint32_t base;
  uint32_t flags;
  uint32_t size;
} LxSignalStack;

typedef struct {
  int32_t number;
  int32_t error;
  int32_t code;
  uint32_t address; /* of a fault */
} LxSigInfo;

/* What the kernel saved at the signal: segment registers in the low halves, the
   trap number of a fault, and the x87 state in the FNSAVE layout (108 bytes)
   at fpstate, followed by a status word and a magic word. */
typedef struct {
  uint32_t gs, fs, es, ds;
  uint32_t edi, esi, ebp, esp, ebx, edx, ecx, eax;
  uint32_t trapno, err, eip, cs, eflags, espAtSignal, ss;
  uint32_t fpstate;
  uint32_t oldmask, cr2;
} LxSigContext;

typedef struct {
  uint32_t flags;
  uint32_t link;
  LxSignalStack stack;
  LxSigContext mcontext;
} LxUContext;

/* Trap numbers of the processor. */
enum { LX_TRAP_DIVIDE = 0, LX_TRAP_OVERFLOW = 4, LX_TRAP_BOUNDS = 5, LX_TRAP_INVALID_OPCODE = 6, LX_TRAP_X87 = 16 };

/* The descriptor that set_thread_area and clone take for a thread's FS. */
typedef struct {
  uint32_t entryNumber;
  uint32_t baseAddress;
  uint32_t limit;
  uint32_t flags; /* seg_32bit 1, contents 0, read_exec_only 0, limit_in_pages 1, ... */
} LxUserDesc;
enum { LX_DESC_32BIT_PAGES_USABLE = 0x1 | 0x10 | 0x40 };

typedef struct {
  int32_t seconds;
  int32_t nanoseconds;
} LxTimespec;

/* fstat64 and stat64: the low word of the device first, the inode's low word
   12 bytes into the 96-byte record, the mode word 16, the low word of the
   size 44. */
enum { LX_STAT64_SIZE = 96, LX_STAT64_INODE_LOW = 12, LX_STAT64_MODE = 16, LX_STAT64_SIZE_LOW = 44 };
/* statx: the mask of the fields filled, the mode word, the size and the
   blocks, then the access, creation and modification times (16 bytes each:
   64-bit seconds and the nanoseconds). */
enum { LX_AT_FDCWD = -100, LX_AT_EMPTY_PATH = 0x1000, LX_STATX_BASIC = 0x7FF, LX_STATX_BTIME = 0x800, LX_STATX_SIZE = 256,
       LX_STATX_MASK = 0, LX_STATX_MODE = 28, LX_STATX_BYTES = 40, LX_STATX_BLOCKS = 48, LX_STATX_ATIME = 64,
       LX_STATX_BTIME_AT = 80, LX_STATX_MTIME = 112 };
/* utimensat: a time that stays as it is. */
enum { LX_UTIME_OMIT = (1 << 30) - 2 };
/* fcntl64 commands */
enum { LX_F_GETFD = 1, LX_F_GETFL = 3, LX_F_DUPFD_CLOEXEC = 1030 };
enum { LX_S_IFMT = 0170000, LX_S_IFDIR = 0040000, LX_S_IFREG = 0100000, LX_S_IFCHR = 0020000, LX_S_IFIFO = 0010000, LX_S_IFSOCK = 0140000 };

/* The raw call: a result from -4095 to -1 is a negated error number. */
int32_t _vtxSyscall(uint32_t number, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4,
                    uint32_t a5, uint32_t a6);

static inline int _vtxFailed(int32_t result) { return result < 0 && result > -4096; }

#endif
