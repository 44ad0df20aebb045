/* Holds labels and operands that C refuses in a switch: repeated values, a second default,
   variable or floating cases, and a double or pointer to switch on. */
int i, n;
double d;
int *p;
void f(void)
{
  switch (i) {
  case 2: n = 2;
  case 1: n = 1;
  case 2: n = 3;
  case -1: break;
  case 0: break;
  case -1: break;
  default: break;
  default: break;
  case n: break;
  case 1.5: break;
  }
  switch (d) { case 1: break; default: break; }
  switch (p) case 0: break;
}
/* No switch encloses the labels in this function, not even the one in the inner block. */
void g(void)
{
  n = 1;
  default: n = 2;
  case 3: n = 3;
  {
    i = 1;
    default: ;
  }
}
