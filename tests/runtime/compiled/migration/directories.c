/* Makes, enters, leaves and removes directories, tests and removes files by
   name, and reads their status through the standard macros. */
#define _DEFAULT_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#ifdef __MIG__
#include <direct.h>
#include <io.h>
#define makeDirectory(path) mkdir(path)
#else
#include <unistd.h>
/* This mkdir also takes permission bits, which the process's umask then reduces. */
#define makeDirectory(path) mkdir(path, 0777)
#endif
#ifndef O_BINARY
/* Zero leaves the open flags unchanged where the headers have no separate binary mode. */
#define O_BINARY 0
#endif

static char path[400];

/* The text behind the last separator of either kind. */
static const char* lastComponent(const char* text) {
  /* A text without a separator comes back whole, and one that ends in a separator gives an empty
     string. */
  const char* at = text;
  for (; *text != 0; ++text)
    if (*text == '\\' || *text == '/') at = text + 1;
  return at;
}

/* Returns the sum of the write results, so 123 one-byte writes that succeed give 123; -1 means
   that the file could not be opened. */
static int makeFile(const char* name, int size) {
  int h = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_BINARY, S_IREAD | S_IWRITE), i, written = 0;
  if (h < 0) return -1;
  for (i = 0; i < size; ++i) written += (int)write(h, "x", 1);
  close(h);
  return written;
}

/* The kind and size of the name, and whether it changed lately. */
static void describe(const char* name) {
  struct stat status;
  long age;
  if (stat(name, &status) != 0) {
    printf("%s: no status\n", name);
    return;
  }
  /* The range tested below starts at -2, so a file time slightly ahead of the clock still counts
     as recent. */
  age = (long)(time(NULL) - status.st_mtime);
  printf("%s: directory %d, file %d", name, S_ISDIR(status.st_mode) != 0, S_ISREG(status.st_mode) != 0);
  if (S_ISREG(status.st_mode)) printf(", %ld bytes, links %d", (long)status.st_size, (int)status.st_nlink);
  printf(", recent %d\n", age >= -2 && age <= 30);
}

int main(void) {
  /* Access modes: 0 asks for existence, 2 for writing, 4 for reading and 6 for both. For names[1],
     the directory, the loop leaves out 2 and 6, so its line has two results instead of four. */
  static const int modes[] = {0, 2, 4, 6};
  static const char* const names[] = {"top/data.txt", "top", "top/none.txt", "none/data.txt"};
  int failures = 0, i, m;
  size_t length;
  printf("mkdir %d\n", makeDirectory("top"));
  printf("mkdir again %d\n", makeDirectory("top"));
  printf("mkdir below a missing one %d\n", makeDirectory("none/inner"));
  printf("mkdir inner %d\n", makeDirectory("top/inner"));
  printf("file %d\n", makeFile("top/data.txt", 123));
  for (i = 0; i < 4; ++i) {
    printf("access %s", names[i]);
    /* A directory is read but never written as a file is. */
    for (m = 0; m < 4; ++m)
      if (i != 1 || !(modes[m] & 2)) printf(" %d", access(names[i], modes[m]));
    printf("\n");
    describe(names[i]);
  }
  if (getcwd(path, sizeof path) == NULL) return 1;
  /* The starting length is kept for two later checks: how much longer the path is inside top/inner
     (a separator and nine characters, 10, unless the start is a root) and whether the way back
     ends at the same length. */
  length = strlen(path);
  printf("chdir %d\n", chdir("top/inner"));
  printf("in %s\n", getcwd(path, sizeof path) == NULL ? "?" : lastComponent(path));
  printf("deeper by %d\n", (int)(strlen(path) - length));
  /* Five bytes cannot hold a path that ends in top/inner, so the call has to fail. The buffer is
     filled anew before its text is used again. */
  printf("too small %d\n", getcwd(path, 5) == NULL);
  printf("chdir missing %d\n", chdir("missing"));
  printf("chdir up %d\n", chdir(".."));
  describe("inner");
  describe("data.txt");
  /* The current directory is top here, and it still holds inner and data.txt. */
  printf("rmdir full %d\n", rmdir("."));
  printf("rmdir inner %d\n", rmdir("inner"));
  printf("rmdir again %d\n", rmdir("inner"));
  printf("unlink %d\n", unlink("data.txt"));
  printf("unlink again %d\n", unlink("data.txt"));
  printf("chdir back %d\n", chdir(".."));
  printf("back %d\n", getcwd(path, sizeof path) != NULL && strlen(path) == length);
  printf("rmdir top %d\n", rmdir("top"));
  /* A result of 0 means that top still exists, which turns the exit code from 4 into 5. Code 1 is
     left for a starting directory that cannot be read. */
  failures += access("top", 0) == 0;
  describe("top");
  return failures + 4;
}
