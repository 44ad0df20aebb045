/* Steps and stores through subscripts and pointers, some with their result used and some without. */
int a[4], i, y, *p, **pp;
void f(void)
{
  a[i]++;
  y = a[i]--;
  (*p)++;
  y = **pp;
  **pp = 1;
  y = *a;
  *a = 3;
  y = (a[1] = 2);
  y = (*p += 3);
  y = i++ + a[i++];
  a[i++];
}
