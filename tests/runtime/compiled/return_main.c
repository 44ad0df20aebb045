/* main's result is the exit code. */
int main(int argc, char **argv) {
  (void)argv;
  return 17 + argc;
}
