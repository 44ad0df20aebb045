/* Copies a file by handles in binary mode, moves in it, and passes handles
   between duplicates and streams. */
#define _DEFAULT_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#ifdef __MIG__
#include <io.h>
#else
#include <unistd.h>
#endif
#ifndef O_BINARY
/* Without a separate text mode the flag is 0 and changes nothing in the open calls. */
#define O_BINARY 0
#endif

/* Shared by sumOf, copy and main, so each call to those two overwrites what main left here. */
static char buffer[700];

/* The bytes of the file through a fresh handle, summed. */
static long sumOf(const char* name, long* length) {
  long sum = 0;
  int h = open(name, O_RDONLY | O_BINARY), n, i;
  *length = 0;
  if (h < 0) return -1;
  while ((n = read(h, buffer, sizeof buffer)) > 0) {
    /* The remainder is taken before the byte is added, so sum stays below 1000258 and its product
       with 31 fits a 32-bit long. The factor makes the order of the bytes count. */
    for (i = 0; i < n; ++i) sum = sum * 31 % 1000003 + (unsigned char)buffer[i];
    *length += n;
  }
  close(h);
  return sum;
}

static int copy(const char* from, const char* to) {
  int in = open(from, O_RDONLY | O_BINARY), out, n, copied = 0;
  /* Checked before the target is opened, so a missing source creates no empty target. */
  if (in < 0) return -1;
  out = open(to, O_WRONLY | O_CREAT | O_TRUNC | O_BINARY, S_IREAD | S_IWRITE);
  while ((n = read(in, buffer, 512)) > 0) {
    if (write(out, buffer, n) != n) return -2;
    copied += n;
  }
  close(in);
  return close(out) == 0 ? copied : -3;
}

int main(void) {
  long length, sum;
  int h, d, i;
  FILE* stream;
  h = open("source.dat", O_WRONLY | O_CREAT | O_TRUNC | O_BINARY, S_IREAD | S_IWRITE);
  /* Five rounds over the first 600 bytes; the last, from i = 2400, remains, so the first byte is
     16800 % 256 = 160. */
  for (i = 0; i < 3000; ++i) buffer[i % 600] = (char)(i * 7 % 256);
  for (i = 0; i < 5; ++i) printf("wrote %d\n", write(h, buffer, 600));
  printf("at the end %ld\n", lseek(h, 0L, SEEK_CUR));
  printf("back to 1000 %ld\n", lseek(h, 1000L, SEEK_SET));
  /* Carriage return, newline and control-Z are bytes that a text mode could alter or take as the
     end. */
  printf("overwrite %d\n", write(h, "\r\n\032 middle \n", 12));
  printf("from the end %ld\n", lseek(h, -10L, SEEK_END));
  printf("before the start %ld\n", lseek(h, -1L, SEEK_SET));
  printf("beyond the end %ld\n", lseek(h, 3100L, SEEK_SET));
  /* Writing at 3100 extends the 3000-byte file to 3104, which is the count copy then returns. */
  printf("write there %d\n", write(h, "tail", 4));
  printf("close %d\n", close(h));
  printf("again %d\n", close(h));
  printf("copied %d\n", copy("source.dat", "copy.dat"));
  sum = sumOf("copy.dat", &length);
  printf("copy: %ld bytes, sum %ld\n", length, sum);
  printf("missing %d\n", copy("missing.dat", "other.dat"));

  h = open("copy.dat", O_RDWR | O_BINARY);
  d = dup(h);
  printf("duplicate %d\n", d > h);
  /* Duplicates share one file position, so moving d shows through h. */
  lseek(d, 500L, SEEK_SET);
  printf("moved together %ld\n", lseek(h, 0L, SEEK_CUR));
  /* Compared with -1 only, because the success value of dup2 differs between platforms. */
  printf("dup2 %d\n", dup2(h, 20) != -1);
  printf("read through 20 %d\n", read(20, buffer, 10));
  printf("then at %ld\n", lseek(d, 0L, SEEK_CUR));
  close(20);
  printf("closed 20 %d\n", read(20, buffer, 10));
  lseek(d, 0L, SEEK_SET);
  stream = fdopen(d, "rb+");
  printf("stream %d, its handle %d\n", stream != NULL, stream != NULL && fileno(stream) == d);
  if (stream == NULL) return 1;
  printf("first byte %d\n", fgetc(stream));
  /* Required between the read and the write on one stream, and puts HEAD over the first four
     bytes. */
  fseek(stream, 0L, SEEK_SET);
  fputs("HEAD", stream);
  /* Until the flush the text may sit in the stream's buffer and the shared position needn't be 4. */
  fflush(stream);
  printf("handle there %ld\n", lseek(h, 0L, SEEK_CUR));
  /* Closes d along with the stream, while h stays open at the shared position. */
  fclose(stream);
  printf("read through the other %d\n", read(h, buffer, 4));
  lseek(h, 0L, SEEK_SET);
  printf("read from the start %d: %.4s\n", read(h, buffer, 4), buffer);
  lseek(h, 0L, SEEK_SET);
  stream = fdopen(h, "rb");
  printf("second stream %d\n", stream != NULL);
  printf("read by the stream %d\n", (int)fread(buffer, 1, 10, stream));
  /* This closes h too, so no separate close follows. */
  fclose(stream);
  sum = sumOf("copy.dat", &length);
  printf("copy now: %ld bytes, sum %ld\n", length, sum);
  return 3;
}
