/* getenv finds the variables of the environment: PATH, which the tests always
   have, and not a name that nobody sets. */
#include <stdlib.h>

int main(void) {
  const char *path = getenv("PATH");
  const char *none = getenv("MQZ7_NO_SUCH_VARIABLE");
  int code = 0;
  if (path != NULL && path[0] != 0) code += 10;
  if (none == NULL) code += 20;
  if (getenv("PAT") == NULL) code += 1;
  return code;
}
