/* A structure copy: REP MOVSD with the source in ESI, the destination in EDI and the
   count in ECX, and a value that lives across it. */
struct big { int v[9]; };
struct big x;
int f(struct big *p, int k)
{
    x = *p;
    return x.v[1] + k;
}
