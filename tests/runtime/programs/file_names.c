/* Files, directories and paths of the migration library by name:
   file_names status|split|random_paths|tempnam|tempnam_places|date|cwd|access|chmod|directories|search|
   utime|ftime|faults. */
#include <direct.h>
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/timeb.h>
#include <sys/utime.h>
#include <time.h>

#include "test_output.h"

/* "label result errno N" after a call that failed, "label result" otherwise. */
static void sayResult(const char* label, long result) {
  say(label), say(" "), sayNumber(result);
  if (result == -1) say(" errno "), sayNumber(errno);
  say("\n");
}

/* "label [text]" or "label null errno N". */
static void sayName(const char* label, const char* text) {
  say(label);
  if (text == NULL) say(" null errno "), sayNumber(errno), say(" _doserrno "), sayNumber(_doserrno);
  else say(" ["), say(text), say("]");
  say("\n");
}

static void makeFile(const char* name, const char* text) {
  int h = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_BINARY, S_IREAD | S_IWRITE);
  write(h, text, (unsigned)strlen(text));
  close(h);
}

/* The text behind the last '\' or '/'. */
static const char* lastComponent(const char* path) {
  const char* at = path;
  for (; *path != 0; ++path)
    if (*path == '\\' || *path == '/') at = path + 1;
  return at;
}

/* The mode and drive of stat, or its errno. */
static void sayStatus(const char* path) {
  struct stat record;
  int r = stat(path, &record);
  say(path), say(" ");
  if (r != 0) say("errno "), sayNumber(errno);
  else say("mode "), sayHex(record.st_mode), say(" drive "), sayNumber(record.st_dev), say(" device "),
      sayNumber(record.st_rdev), say(" links "), sayNumber(record.st_nlink);
  /* A directory's size is the host file system's. */
  if (r == 0 && !S_ISDIR(record.st_mode)) say(" size "), sayNumber(record.st_size);
  say("\n");
}

/* The drive that stat gives a full path. */
static void sayDrive(const char* path) {
  struct stat record;
  say("drive of "), sayBytes(path, 2), say(" ");
  if (stat(path, &record) != 0) say("errno "), sayNumber(errno);
  else sayNumber(record.st_dev), say(" device "), sayNumber(record.st_rdev);
  say("\n");
}

/* stat of a directory, of program names of five characters and more, of four,
   of a read-only program, of drives, and of a missing file. */
static void status(void) {
  static const char* const names[] = {"a.exe", ".exe", "x.COM", "tool.Cmd", "tool.bat", "prog", "xexe"};
  char path[260];
  size_t i;
  mkdir("folder");
  for (i = 0; i < sizeof names / sizeof names[0]; ++i) makeFile(names[i], "abc");
  makeFile("prog.exe", "12345");
  sayResult("chmod read-only", chmod("prog.exe", S_IREAD));
  sayStatus("folder");
  for (i = 0; i < sizeof names / sizeof names[0]; ++i) sayStatus(names[i]);
  sayStatus("prog.exe");
  getcwd(path, sizeof path);
  strcat(path, "\\a.exe");
  path[0] = 'b';
  sayDrive(path);
  path[0] = 'Z';
  sayDrive(path);
  sayDrive("a.exe");
  sayStatus("missing.exe");
  sayStatus("");
}

/* One line of _splitpath's four parts. */
static void saySplit(const char* path) {
  char drive[260], directory[260], name[260], extension[260];
  _splitpath(path, drive, directory, name, extension);
  say("["), say(path), say("] ["), say(drive), say("] ["), say(directory), say("] ["), say(name), say("] ["),
      say(extension), say("]\n");
}

static void sayJoined(const char* drive, const char* directory, const char* name, const char* extension) {
  char path[260];
  _makepath(path, drive, directory, name, extension);
  say("joined ["), say(path), say("]\n");
}

/* A path longer than a full path's buffer: each part stops at 259
   characters, and the byte behind the buffer stays. */
static void longParts(void) {
  static struct {
    char part[260];
    char behind;
  } drive, directory, name, extension, joined;
  char path[700], text[300];
  memset(path, 'd', 300), path[300] = '\\';
  memset(path + 301, 'n', 300), path[601] = '.';
  memset(path + 602, 'e', 20), path[622] = 0;
  drive.behind = directory.behind = name.behind = extension.behind = joined.behind = '#';
  _splitpath(path, drive.part, directory.part, name.part, extension.part);
  sayValue("directory", (long)strlen(directory.part));
  sayValue("name", (long)strlen(name.part));
  sayValue("extension", (long)strlen(extension.part));
  memset(text, 'x', 200), text[200] = 0;
  _makepath(joined.part, "c", text, text, text);
  sayValue("joined", (long)strlen(joined.part));
  sayValue("behind untouched", drive.behind == '#' && directory.behind == '#' && name.behind == '#' &&
                                   extension.behind == '#' && joined.behind == '#');
}

static void split(void) {
  static const char* const paths[] = {"c:\\dir.x\\file", "name.ext", "", "c:", "c:file.", "/a/b/", "a.b/c",
                                      "\\.profile", "d:x.y.z", "..\\up", "c", "x:/mixed\\sep/n.e"};
  static const char* const parts[][4] = {
      {"c", "\\a", "b", "txt"},  {"c:", "\\a\\", "b", ".txt"}, {NULL, "d/", "n", NULL}, {"", "", "", ""},
      {NULL, NULL, "only", "e"}, {"q", NULL, NULL, ".x"},       {NULL, "dir:", "f", "g"},
  };
  char shortBuffer[4];
  size_t i;
  for (i = 0; i < sizeof paths / sizeof paths[0]; ++i) saySplit(paths[i]);
  for (i = 0; i < sizeof parts / sizeof parts[0]; ++i) sayJoined(parts[i][0], parts[i][1], parts[i][2], parts[i][3]);
  longParts();
  /* Null buffers are skipped. */
  _splitpath("e:\\x\\y.z", shortBuffer, NULL, NULL, NULL);
  sayText("drive alone", shortBuffer);
}

/* _makepath of the parts of _splitpath gives the path back, for random
   paths of drive letters, separators, dots and name characters. */
static void randomPaths(void) {
  static const char pieces[] = "ab.\\/x.-_";
  char path[200], again[260], drive[260], directory[260], name[260], extension[260];
  unsigned long seed = 12345;
  int round, differ = 0, withExtension = 0, withDirectory = 0;
  for (round = 0; round < 2000; ++round) {
    int length, i = 0;
    seed = seed * 1103515245ul + 12345ul;
    length = (int)(seed >> 16) % 40;
    if ((seed >> 8) & 1) path[i++] = (char)('a' + (seed >> 10) % 26), path[i++] = ':';
    for (; i < length; ++i) {
      seed = seed * 1103515245ul + 12345ul;
      path[i] = pieces[(seed >> 16) % (sizeof pieces - 1)];
    }
    path[i] = 0;
    _splitpath(path, drive, directory, name, extension);
    _makepath(again, drive, directory, name, extension);
    /* A directory of its own ends in a separator already; a drive gives its ':'. */
    if (strcmp(path, again) != 0) {
      if (differ++ < 5) say("differs ["), say(path), say("] ["), say(again), say("]\n");
    }
    withExtension += extension[0] != 0;
    withDirectory += directory[0] != 0;
  }
  sayValue("paths that differ", differ);
  sayValue("with extensions", withExtension > 100);
  sayValue("with directories", withDirectory > 100);
}

/* The name tempnam gives, behind its directory when that is TMP. */
static void sayTemp(const char* label, char* name) {
  const char* tmp = getenv("TMP");
  size_t n = strlen(tmp);
  say(label);
  if (name == NULL) say(" null");
  else if (strncmp(name, tmp, n) == 0 && name[n] == '\\') say(" TMP\\"), say(name + n + 1);
  else say(" ["), say(name), say("]");
  say("\n");
  free(name);
}

/* Under the fixed clock: the prefix ab gets six characters, a long prefix is
   the name; an existing name is passed over or refused; no prefix. */
static void temporaryNames(void) {
  char* first = tempnam(NULL, "ab");
  char* again;
  FILE* memory;
  sayTemp("ab", tempnam(NULL, "ab"));
  makeFile(first, "taken");
  again = tempnam(NULL, "ab");
  sayTemp("ab with the first taken", again);
  again = tempnam(NULL, "abcdefghij");
  makeFile(again, "taken");
  sayTemp("abcdefghij", again);
  sayTemp("abcdefghij taken", tempnam(NULL, "abcdefghij"));
  sayTemp("no prefix", tempnam(NULL, NULL));
  /* A memory file of the name takes it as a file does. */
  again = tempnam(NULL, "inmemory");
  memory = fopen(again, "w,type=memory");
  sayTemp("inmemory", again);
  sayTemp("inmemory taken", tempnam(NULL, "inmemory"));
  fclose(memory);
  sayTemp("abcdefgh", tempnam(NULL, "abcdefgh"));
  remove(first);
  free(first);
}

/* With TMP not a directory: the caller's directory, else the root. */
static void temporaryPlaces(void) {
  char* name;
  _putenv("TMP=not-there");
  mkdir("mine");
  name = tempnam("mine", "q");
  sayText("in mine", name != NULL && strncmp(name, "mine\\q", 6) == 0 ? "yes" : name);
  free(name);
  name = tempnam("none", "q");
  sayText("without the caller's", name != NULL && name[0] == '\\' && lastComponent(name) == name + 1 ? "the root" : name);
  free(name);
  name = tempnam("", "q");
  sayText("an empty directory", name != NULL && name[0] == '\\' ? "the root" : name);
  free(name);
}

static void dateAndTime(void) {
  char text[16];
  memset(text, '#', sizeof text);
  sayText("date", _strdate(text));
  sayValue("bytes written", (long)strlen(text) + 1);
  sayValue("beyond untouched", text[9] == '#');
  sayText("time", _strtime(text));
}

/* getcwd with room to spare, with exactly the room, one short, shorter than
   the prefix; without a buffer; _getdcwd, the drives. */
static void current(void) {
  char path[300], small[4];
  char* made;
  int length, i;
  getcwd(path, sizeof path);
  length = (int)strlen(path);
  sayText("prefix", path[0] == 'C' && path[1] == ':' && path[2] == '\\' ? "C:\\" : path);
  sayValue("no '/'", strchr(path, '/') == NULL);
  sayValue("exact room", getcwd(path, length + 1) == path);
  sayName("one short", getcwd(path, length));
  sayName("size 4", getcwd(small, 4));
  sayName("size 3", getcwd(small, 3));
  made = getcwd(NULL, 0);
  sayValue("made", made != NULL && (int)strlen(made) == length);
  free(made);
  made = getcwd(NULL, 500);
  sayValue("made with a size", made != NULL);
  free(made);
  made = _getdcwd(0, NULL, 0);
  sayText("drive 0", made != NULL && made[0] == 'C' ? "C" : made);
  free(made);
  made = _getdcwd(1, path, sizeof path);
  sayText("drive 1", made != NULL && strlen(made) == (size_t)length ? "A:" : made);
  sayName("drive 27", _getdcwd(27, path, sizeof path));
  sayValue("_getdrive", _getdrive());
  for (i = -1; i <= 27; ++i)
    if (_chdrive(i) != 0) say("_chdrive "), sayNumber(i), say(" errno "), sayNumber(errno), say(" _doserrno "),
        sayNumber(_doserrno), say("\n");
  sayValue("_getdrive after", _getdrive());
}

/* access with modes 0, 2, 4, 6 and 1 on a file, a read-only file, a
   directory and a missing name. */
static void accessModes(void) {
  static const char* const names[] = {"plain.txt", "locked.txt", "folder", "missing.txt", "folder\\missing"};
  static const int modes[] = {0, 2, 4, 6, 1};
  size_t i, m;
  makeFile("plain.txt", "x");
  makeFile("locked.txt", "x");
  chmod("locked.txt", S_IREAD);
  mkdir("folder");
  for (i = 0; i < sizeof names / sizeof names[0]; ++i) {
    say(names[i]);
    for (m = 0; m < sizeof modes / sizeof modes[0]; ++m) {
      int r = access(names[i], modes[m]);
      say(" "), sayNumber(modes[m]), say(":"), sayNumber(r);
      if (r != 0) say("/"), sayNumber(errno);
    }
    say("\n");
  }
}

/* chmod to read-only refuses a later write; back to writable allows it. */
static void permissions(void) {
  struct stat record;
  int h;
  makeFile("data.txt", "before");
  sayResult("read only", chmod("data.txt", S_IREAD));
  stat("data.txt", &record);
  say("mode "), sayHex(record.st_mode), say("\n");
  sayResult("open to write", open("data.txt", O_WRONLY | O_BINARY));
  sayResult("access 2", access("data.txt", 2));
  sayResult("writable", chmod("data.txt", S_IREAD | S_IWRITE));
  stat("data.txt", &record);
  say("mode "), sayHex(record.st_mode), say("\n");
  h = open("data.txt", O_WRONLY | O_BINARY);
  sayResult("write", write(h, "after!", 6));
  close(h);
  sayResult("write only", chmod("data.txt", S_IWRITE));
  sayResult("permission 0", chmod("data.txt", 0));
  sayResult("permission 0x40", chmod("data.txt", 0x40));
  sayResult("missing", chmod("missing.txt", S_IREAD));
}

/* mkdir, chdir into it and back, rmdir; their failures. */
static void directories(void) {
  char path[300];
  sayResult("mkdir", mkdir("outer"));
  sayResult("mkdir again", mkdir("outer"));
  sayResult("mkdir inner", mkdir("outer\\inner"));
  sayResult("mkdir missing parent", mkdir("none\\inner"));
  sayResult("chdir", chdir("outer/inner"));
  getcwd(path, sizeof path);
  sayText("now in", lastComponent(path));
  sayResult("chdir ..\\..", chdir("..\\.."));
  getcwd(path, sizeof path);
  sayText("back in", strcmp(lastComponent(path), "inner") != 0 ? "the start" : path);
  sayResult("chdir missing", chdir("none"));
  makeFile("outer\\file.txt", "x");
  sayResult("chdir to a file", chdir("outer\\file.txt"));
  sayResult("rmdir not empty", rmdir("outer"));
  sayResult("rmdir missing", rmdir("none"));
  sayResult("rmdir missing parent", rmdir("none\\inner"));
  sayResult("rmdir a file", rmdir("outer\\file.txt"));
  sayResult("unlink", unlink("outer\\file.txt"));
  sayResult("unlink again", unlink("outer\\file.txt"));
  sayResult("rmdir inner", rmdir("outer\\inner"));
  sayResult("rmdir", rmdir("outer"));
  sayValue("gone", access("outer", 0));
}

/* _searchenv: the current directory first, then each entry of the variable;
   empty entries and ones too long to join are passed over. */
static void search(void) {
  char result[260], variable[700], longest[300];
  memset(variable, 0, sizeof variable);
  /* Directories of 251 and 250 characters with the file: joined with
     "\tool.exe" the first needs 261 bytes, the second exactly 260. */
  memset(longest, 'z', 251), strcpy(longest + 251, "\\tool.exe");
  longest[251] = 0, mkdir(longest), longest[251] = '\\', makeFile(longest, "x");
  memset(longest, 'y', 250), strcpy(longest + 250, "\\tool.exe");
  longest[250] = 0, mkdir(longest), longest[250] = '\\', makeFile(longest, "x");
  mkdir("first");
  mkdir("second");
  mkdir("second\\tool.exe");
  mkdir("third");
  makeFile("third\\tool.exe", "x");
  makeFile("here.txt", "x");
  makeFile("second\\x.dat", "x");
  strcpy(variable, "SEARCH=;;");
  memset(variable + strlen(variable), 'z', 251);
  strcat(variable, ";missing\\dir;first;;second;third;");
  _putenv(variable);
  _searchenv("tool.exe", "SEARCH", result);
  sayText("tool.exe", result);
  strcpy(strstr(variable, "third"), longest);
  strcpy(strstr(variable, "\\tool.exe"), ";third");
  _putenv(variable);
  _searchenv("tool.exe", "SEARCH", result);
  sayValue("the entry that fits, length", (long)strlen(result));
  sayText("ends", result + 245);
  _putenv("SEMI=second\\;");
  _searchenv("here.txt", "SEARCH", result);
  sayText("here.txt", lastComponent(result));
  _searchenv("nowhere.exe", "SEARCH", result);
  sayText("nowhere.exe", result);
  _searchenv("tool.exe", "UNSET", result);
  sayText("unset", result);
  _searchenv("x.dat", "SEMI", result);
  sayText("after a separator", result);
  _putenv("DRIVES=c:");
  _searchenv("x.dat", "DRIVES", result);
  sayText("after a drive", result);
}

static void sayModified(const char* label, const char* name) {
  struct stat record;
  say(label), say(" ");
  if (stat(name, &record) != 0) say("errno "), sayNumber(errno);
  else sayNumber(record.st_mtime);
  say("\n");
}

/* utime without a record takes the fixed clock (two-second steps), with one
   its modification time; failures. */
static void times(void) {
  struct utimbuf record;
  struct stat status;
  makeFile("stamp.txt", "x");
  sayResult("utime now", utime("stamp.txt", NULL));
  sayModified("modified", "stamp.txt");
  stat("stamp.txt", &status);
  sayValue("before time()", time(NULL) - status.st_mtime);
  record.actime = 0;
  record.modtime = 741528001L;
  sayResult("utime record", utime("stamp.txt", &record));
  sayModified("modified", "stamp.txt");
  record.modtime = 157766400L;
  sayResult("utime 1975", utime("stamp.txt", &record));
  sayModified("kept", "stamp.txt");
  sayResult("utime missing", utime("missing.txt", NULL));
  chmod("stamp.txt", S_IREAD);
  sayResult("utime read-only", utime("stamp.txt", NULL));
  mkdir("folder");
  sayResult("utime directory", utime("folder", NULL));
}

static void currentTime(const char* zone) {
  struct timeb record;
  _putenv(zone);
  _tzset();
  say(zone), say("\n");
  sayValue("same record", ftime(&record) == &record);
  sayValue("time", record.time);
  sayValue("milliseconds", record.millitm);
  sayValue("time zone", record.timezone);
  sayValue("daylight", record.dstflag);
  sayValue("time()", time(NULL));
}

/* System failures through the fault hook. */
static void faults(void) {
  char path[300];
  char* name;
  makeFile("f.txt", "x");
  sayName("getcwd", getcwd(path, sizeof path));
  sayName("getcwd made", getcwd(NULL, 0));
  sayValue("_getdrive", _getdrive());
  sayResult("chmod", chmod("f.txt", S_IREAD));
  sayResult("access 4", access("f.txt", 4));
  _putenv("SEARCH=x;y");
  strcpy(path, "unchanged");
  _searchenv("f2.txt", "SEARCH", path);
  sayText("_searchenv, the current directory", path);
  say("errno "), sayNumber(errno), say(" _doserrno "), sayNumber(_doserrno), say("\n");
  strcpy(path, "unchanged");
  _searchenv("f2.txt", "SEARCH", path);
  sayText("_searchenv, an entry", path);
  say("errno "), sayNumber(errno), say(" _doserrno "), sayNumber(_doserrno), say("\n");
  sayResult("utime", utime("f.txt", NULL));
  name = tempnam(NULL, "ab");
  sayName("tempnam", name);
  free(name);
}

int main(int argc, char** argv) {
  const char* test = argc > 1 ? argv[1] : "";
  if (sameText(test, "status")) status();
  if (sameText(test, "split")) split();
  if (sameText(test, "random_paths")) randomPaths();
  if (sameText(test, "tempnam")) temporaryNames();
  if (sameText(test, "tempnam_places")) temporaryPlaces();
  if (sameText(test, "date")) dateAndTime();
  if (sameText(test, "cwd")) current();
  if (sameText(test, "access")) accessModes();
  if (sameText(test, "chmod")) permissions();
  if (sameText(test, "directories")) directories();
  if (sameText(test, "search")) search();
  if (sameText(test, "utime")) times();
  if (sameText(test, "ftime")) currentTime("TZ=UTC"), currentTime("TZ=EST5EDT");
  if (sameText(test, "faults")) faults();
  return 0;
}
