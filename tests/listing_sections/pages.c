/* options: -Ls -Lx -Lp15 */
int often;
/* A very long name, listed among short ones. */
int n_long_long_long_long_long_long_long_long_long_long_long_long_long_long_long_long_long_long_long_long_long_long_long_long_long_long_long;
int first_of_many, second_of_many, third_of_many;
int main(void) {
  n_long_long_long_long_long_long_long_long_long_long_long_long_long_long_long_long_long_long_long_long_long_long_long_long_long_long_long = first_of_many + second_of_many + third_of_many;
  /* Each operand is one more reference to the same name from the same line, so a single entry has
     many references to show. */
  return often + often + often + often + often + often + often + often + often + often + often + often + often + often + often + often + often + often + often + often + often + often + often + often;
}
