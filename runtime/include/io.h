/* Handle-level input and output: files by their system handles. */
#ifndef _IO_H
#define _IO_H

int open(const char* name, int flags, ...);
int sopen(const char* name, int flags, int sharing, ...);
int creat(const char* name, int permission);
int close(int handle);
int read(int handle, void* buffer, unsigned int count);
int write(int handle, const void* buffer, unsigned int count);
long lseek(int handle, long offset, int origin);
long tell(int handle);
int eof(int handle);

int chsize(int handle, long size);
long filelength(int handle);
int isatty(int handle);
int dup(int handle);
int dup2(int handle, int target);
int setmode(int handle, int mode);
int umask(int mask);

/* Files by name: mode 0 asks whether the file exists, 2, 4 and 6 whether it
   can be written, read or both; chmod takes S_IREAD, S_IWRITE or both. */
int access(const char* path, int mode);
int chmod(const char* path, int permission);
int unlink(const char* path);

#endif
