/* Files: writes a text file, copies it line by line, appends to the copy,
   renames and removes files, edits fixed records of a binary file in place and
   moves about it, and keeps scratch data in a temporary file. Each file it
   writes in binary mode is shown byte by byte. */
#include <stdio.h>
#include <string.h>

/* Output without a formatter: texts, decimal numbers and hexadecimal bytes. */
static void say(const char* text) { fputs(text, stdout); }

static void sayNumber(long value) {
  char digits[24];
  int n = 0;
  /* Negating in unsigned arithmetic keeps the smallest long valid, since its magnitude doesn't fit
     in a signed long. */
  unsigned long v = value < 0 ? 0UL - (unsigned long)value : (unsigned long)value;
  if (value < 0) putchar('-');
  /* Digits come out lowest first and are printed from the back; testing after the body makes 0
     print as "0". */
  do {
    digits[n++] = (char)('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) putchar(digits[--n]);
}

static void sayByte(int c) {
  putchar(' ');
  putchar("0123456789abcdef"[(c >> 4) & 15]);
  putchar("0123456789abcdef"[c & 15]);
}

static void showBytes(const char* name) {
  FILE* f = fopen(name, "rb");
  int c, n = 0;
  if (f == 0) {
    say(name), say(": cannot open\n");
    return;
  }
  say(name), say(":");
  /* c is an int so that a byte of 0xff stays distinct from EOF. */
  while ((c = fgetc(f)) != EOF) {
    sayByte(c);
    ++n;
  }
  say(" ("), sayNumber(n), say(" bytes)\n");
  fclose(f);
}

static void showLines(const char* name) {
  /* Must hold the longest line shown, or the name would be printed again before each further piece
     of it. */
  char line[64];
  FILE* f = fopen(name, "r");
  if (f == 0) {
    say(name), say(": cannot open\n");
    return;
  }
  while (fgets(line, sizeof line, f) != 0) say(name), say("| "), say(line);
  fclose(f);
}

static int copyLines(const char* from, const char* to) {
  /* Shorter than some lines on purpose: fgets delivers at most 15 characters, so the 43-character
     second line of notes.txt comes as 15, 15 and 13. Only the piece holding the newline counts,
     which gives 3 lines for that file. */
  char line[16];
  int lines = 0;
  FILE* in = fopen(from, "r");
  FILE* out = fopen(to, "w");
  if (in == 0 || out == 0) return -1;
  while (fgets(line, sizeof line, in) != 0) {
    fputs(line, out);
    if (strchr(line, '\n') != 0) ++lines;
  }
  fclose(in);
  /* Buffered output may fail only when it is flushed, so the close decides whether the copy
     succeeded. */
  return fclose(out) == 0 ? lines : -1;
}

/* All members are character types, so a record is 8 bytes without padding; "alpha" with its
   terminator fills name exactly. */
struct Record {
  char name[6];
  unsigned char count;
  unsigned char flags;
};

static void records(void) {
  static const char* const names[] = {"alpha", "beta", "gamma", "delta"};
  struct Record r;
  fpos_t third;
  int i, c;
  long size;
  FILE* f = fopen("records.bin", "w+b");
  for (i = 0; i < 4; ++i) {
    /* Clears the bytes behind shorter names, which would otherwise reach the file and the dump. */
    memset(&r, 0, sizeof r);
    strcpy(r.name, names[i]);
    r.count = (unsigned char)(i * 10);
    fwrite(&r, sizeof r, 1, f);
  }
  say("after writing: ftell "), sayNumber(ftell(f)), say("\n");
  fseek(f, 2 * (long)sizeof r, SEEK_SET);
  /* Remembers offset 16, the start of "gamma"; the read that follows moves on to 24. */
  fgetpos(f, &third);
  fread(&r, sizeof r, 1, f);
  say("third: "), say(r.name), say(" "), sayNumber(r.count), say(", now at "), sayNumber(ftell(f)), say("\n");
  r.count = 99;
  r.flags = 1;
  /* Goes back to overwrite the record just read; a stream also needs a positioning call between
     reading and writing. */
  fsetpos(f, &third);
  fwrite(&r, sizeof r, 1, f);
  fseek(f, -(long)sizeof r, SEEK_END);
  fread(&r, sizeof r, 1, f);
  say("last: "), say(r.name), say(" "), sayNumber(r.count), say("\n");
  fseek(f, 0, SEEK_END);
  size = ftell(f);
  rewind(f);
  c = fgetc(f);
  say("size "), sayNumber(size), say(", first byte "), sayNumber(c), say(" then at "), sayNumber(ftell(f)), say("\n");
  fseek(f, 6, SEEK_CUR);
  say("count of the first after a move from here: "), sayNumber(fgetc(f)), say("\n");
  fseek(f, 0, SEEK_END);
  /* Being at the end doesn't set feof; this failed read does. */
  c = fgetc(f);
  say("read at the end: "), sayNumber(c), say(", feof "), sayNumber(feof(f) != 0), say("\n");
  /* Clears the end-of-file state and moves 8 bytes past the 32-byte end, so the single byte
     written makes the file 41 bytes long. */
  fseek(f, 40, SEEK_SET);
  fputc('!', f);
  fclose(f);
  showBytes("records.bin");
}

static void scratch(void) {
  char back[32];
  size_t n;
  FILE* t = tmpfile();
  if (t == 0) {
    say("no temporary file\n");
    return;
  }
  fputs("scratch data", t);
  /* Switches the stream from writing to reading as well as going back to the start. */
  rewind(t);
  n = fread(back, 1, sizeof back - 1, t);
  back[n] = 0;
  say("temporary: "), sayNumber((long)n), say(" bytes ["), say(back), say("]\n");
  fclose(t);
}

int main(void) {
  FILE* f = fopen("notes.txt", "w");
  if (f == 0) return 1;
  fputs("first line\n", f);
  fputs("a second line, longer than the copy buffer\n", f);
  fputs("third\n", f);
  /* Closing flushes the text, which copyLines then reads through a stream of its own. */
  fclose(f);
  say("copied "), sayNumber(copyLines("notes.txt", "copy.txt")), say(" lines\n");
  f = fopen("copy.txt", "a");
  fputs("appended\n", f);
  fclose(f);
  showLines("copy.txt");
  say("rename: "), sayNumber(rename("copy.txt", "moved.txt")), say("\n");
  say("open the old name: "), say(fopen("copy.txt", "r") == 0 ? "fails\n" : "works\n");
  showLines("moved.txt");
  say("remove: "), sayNumber(remove("moved.txt"));
  say(", again: "), sayNumber(remove("moved.txt") == 0), say("\n");
  say("read a missing file: "), say(fopen("moved.txt", "r") == 0 ? "fails\n" : "works\n");
  records();
  scratch();
  remove("notes.txt");
  remove("records.bin");
  return 3;
}
