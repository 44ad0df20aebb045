/* The character classes and case forms of the current locale: the class and
   case table that _ctype points into. */
#include <ctype.h>

#include "class_table.h"
#include "crt_internal.h"

CRT_EXPORTED_DATA const int16_t* _ctype;

/* The class of c, none for a value outside EOF and the bytes. */
static int classOf(int c) { return (unsigned)(c + 1) < CTYPE_RUN ? _ctype[c] : 0; }

/* The entry of c in a case run, c itself outside EOF and the bytes. */
static int caseForm(int c, int run) { return (unsigned)(c + 1) < CTYPE_RUN ? _ctype[run + c] : c; }

int isalnum(int c) { return classOf(c) & (CT_ALPHA | CT_DIGIT); }
int isalpha(int c) { return classOf(c) & CT_ALPHA; }
int iscntrl(int c) { return classOf(c) & CT_CNTRL; }
int isdigit(int c) { return classOf(c) & CT_DIGIT; }
int isgraph(int c) { return classOf(c) & (CT_ALPHA | CT_PUNCT | CT_DIGIT); }
int islower(int c) { return classOf(c) & CT_LOWER; }
int isprint(int c) { return classOf(c) & (CT_ALPHA | CT_PUNCT | CT_BLANK | CT_DIGIT); }
int ispunct(int c) { return classOf(c) & CT_PUNCT; }
int isspace(int c) { return classOf(c) & CT_SPACE; }
int isupper(int c) { return classOf(c) & CT_UPPER; }
int isxdigit(int c) { return classOf(c) & CT_XDIGIT; }
int tolower(int c) { return caseForm(c, CTYPE_LOWER); }
int toupper(int c) { return caseForm(c, CTYPE_UPPER); }
