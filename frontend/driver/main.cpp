// mqz7fe: the static start-up has split the command line; the front end takes over.
#include "driver/frontend_main.h"

int main(int argc, char** argv, char** envp) { frontEndMain(argc, argv, envp); }
