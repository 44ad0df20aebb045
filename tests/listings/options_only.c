/* options: -L -DA=1 -DB=2 -UA */
int x = y;
