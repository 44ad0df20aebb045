/* Text mode on handles: line ends become CR LF in the file and LF again when
   read, a trailing Ctrl-Z is cut off a file opened to write, and streams on
   the handles follow their mode. */
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <sys/stat.h>

static char buffer[64];

/* The bytes of the file, CR, LF, Ctrl-Z and zero spelt out. */
static void show(const char* name) {
  int h = open(name, O_RDONLY | O_BINARY), n = read(h, buffer, sizeof buffer), i;
  printf("%s:", name);
  for (i = 0; i < n; ++i)
    printf(buffer[i] == '\r'   ? " CR"
           : buffer[i] == '\n' ? " LF"
           : buffer[i] == 26   ? " ^Z"
           : buffer[i] == 0    ? " 0"
                               : " %c",
           buffer[i]);
  printf("\n");
  close(h);
}

int main(void) {
  struct stat status;
  FILE* stream;
  int h, n;
  h = open("text.dat", O_WRONLY | O_CREAT | O_TRUNC, S_IREAD | S_IWRITE);
  printf("text write %d\n", write(h, "one\ntwo\r\nthree", 14));
  close(h);
  show("text.dat");
  h = open("text.dat", O_RDONLY);
  n = read(h, buffer, sizeof buffer);
  printf("text read %d: %.*s|\n", n, n, buffer);
  printf("binary from now on %d\n", setmode(h, O_BINARY) == O_TEXT);
  lseek(h, 0L, SEEK_SET);
  printf("binary read %d\n", read(h, buffer, sizeof buffer));
  close(h);

  h = open("z.dat", O_WRONLY | O_CREAT | O_TRUNC | O_BINARY, S_IREAD | S_IWRITE);
  write(h, "abc\032", 4);
  close(h);
  h = open("z.dat", O_RDWR);
  printf("length without the Ctrl-Z %ld\n", filelength(h));
  stream = fdopen(h, "a");
  printf("stream on it %d, its handle %d\n", stream != NULL, fileno(stream) == h);
  fputs("d\nend\n", stream);
  fclose(stream);
  show("z.dat");

  h = open("z.dat", O_RDWR | O_BINARY);
  printf("chsize %d\n", chsize(h, 12));
  n = fstat(h, &status);
  printf("fstat %d: size %ld, mode %x\n", n, status.st_size, status.st_mode);
  close(h);
  show("z.dat");
  h = open("z.dat", O_RDONLY);
  n = read(h, buffer, sizeof buffer);
  printf("text read %d\n", n);
  close(h);
  return 0;
}
