/* Splits paths into drive, directory, name and extension and joins parts
   into paths. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Both helpers overwrite joined, so each prints it before the next call. */
static char drive[260], directory[260], name[260], extension[260], joined[260];

/* The last number is 1 when the parts join to exactly the text that was split. */
static void split(const char* path) {
  _splitpath(path, drive, directory, name, extension);
  _makepath(joined, drive, directory, name, extension);
  printf("[%s] [%s] [%s] [%s] [%s] again %d\n", path, drive, directory, name, extension, strcmp(path, joined) == 0);
}

static void join(const char* d, const char* dir, const char* n, const char* e) {
  _makepath(joined, d, dir, n, e);
  printf("joined [%s]\n", joined);
}

int main(void) {
  /* Among the cases are a dot in a directory, which starts no extension, and two dots in a name,
     where only .gz is the extension. */
  static const char* const paths[] = {"c:\\dir.x\\file", "name.ext", "", "c:", "a:\\", "/usr/lib/libc.a",
                                      "..\\x.y\\z", "d:rel\\f.tar.gz", ".hidden", "dir\\"};
  int i;
  for (i = 0; i < (int)(sizeof paths / sizeof paths[0]); ++i) split(paths[i]);
  join("c", "\\a", "b", "txt");
  /* Only the first letter of the drive counts, and the separator and dot already present are not
     doubled: d:d/n.e. */
  join("drive", "d/", "n", ".e");
  join(NULL, NULL, "n", NULL);
  join("", "", "", "");
  join(NULL, "top", NULL, "ext");
  return 0;
}
