/* Character classes and case forms in the "C" locale, a word count by classes,
   and the locale's name, decimal point and collation: a checksum of them all. */
#include <ctype.h>
#include <locale.h>
#include <string.h>

static unsigned mix(unsigned sum, int value) { return sum * 31u + (unsigned)value; }

static int countWords(const char *text) {
  int words = 0, inWord = 0;
  for (; *text != 0; ++text) {
    int letter = isalnum((unsigned char)*text) || *text == '_';
    words += letter && !inWord;
    inWord = letter;
  }
  return words;
}

int main(void) {
  int (*const predicates[])(int) = {isalnum, isalpha, iscntrl, isdigit, isgraph, islower,
                                    isprint, ispunct, isspace, isupper, isxdigit};
  unsigned sum = 0, i;
  const char *name;
  int c;
  for (c = -1; c < 256; ++c) {
    for (i = 0; i < sizeof predicates / sizeof predicates[0]; ++i) sum = mix(sum, predicates[i](c) != 0);
    sum = mix(sum, tolower(c));
    sum = mix(sum, toupper(c));
    sum = mix(sum, isspace(c) ? 1 : isdigit(c) ? 2 : isupper(c) ? 3 : ispunct(c) ? 4 : 0);
  }
  sum = mix(sum, countWords("The 3 quick_brown foxes, 12 lazy dogs!\tEnd."));
  name = setlocale(LC_ALL, NULL);
  sum = mix(sum, name != NULL && name[0] == 'C' && name[1] == 0);
  sum = mix(sum, localeconv()->decimal_point[0]);
  sum = mix(sum, strcoll("abc", "abd") < 0);
  sum = mix(sum, strcoll("b", "a") > 0);
  sum = mix(sum, strcoll("same", "same") == 0);
  sum = mix(sum, (int)strxfrm(NULL, "transformed", 0));
  return (int)(sum % 251u);
}
