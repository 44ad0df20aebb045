/* Calls two _Builtin functions and converts one's int result to double. */
char* _Builtin __strcpy(char*, const char*);
int _Builtin __parmdwords(void);
char buffer[16];
static double ratio;

void _System copy(const char* from) {
  __strcpy(buffer, from);
  ratio = __parmdwords();
}
