/* Steps, compound stores and address operators on objects and elements; 2[a] is the same element
   as a[2]. */
int x, y, a[10], *p, i;
char *cp, c;
double d;
void f(void)
{
  x++;
  y = x++;
  a[i] += 2;
  *p++ = 0;
  *cp++ = 0;
  p = &*p;
  y = *&x;
  x += 1.5;
  y = 2[a];
  ++c;
  y = c--;
  d++;
  y = *p--;
}
