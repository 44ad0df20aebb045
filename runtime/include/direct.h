/* Directories, the current directory and the current drive (1 = A). */
#ifndef _DIRECT_H
#define _DIRECT_H

int chdir(const char* path);
int mkdir(const char* path);
int rmdir(const char* path);
char* getcwd(char* buffer, int size);
char* _getdcwd(int drive, char* buffer, int size);
int _chdrive(int drive);
int _getdrive(void);

#endif
