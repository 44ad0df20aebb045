/* Static data of every kind: publics, statics, constants, commons, external data of
   each size, a partly initialised array with its zero fill, strings with bytes that
   need their hex form, and floating values (the double 0.1 in the library's digits, of
   which the 17th is 0, a float and a long double). */
extern char ext_byte;
extern short ext_word;
extern int ext_dword;
extern double ext_qword;
extern char ext_block[12];
int counter = 5;
double ratio = 1.5;
int partly[10] = {1, 2};
static char text[] = "AB\x1b\"q";
const int table[3] = {7, 8, 9};
int common_int;
char common_block[40];
struct pair { char c; int i; } pair_value = {'x', 3};
int *pointer = &counter;
int use(void) { return ext_byte + ext_word + ext_dword + (int)ext_qword + ext_block[1] + text[0] + table[1]; }
double tenth = 0.1;
float third = 1.0f / 3;
long double tenthLong = 0.1L;
