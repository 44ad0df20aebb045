/* options: -Kb -Kr */
struct s { char c; int i; };
int natural(struct s);
int packed(_Packed struct s);
struct s n;
_Packed struct s p;
void k(_Packed struct s *pp) {
  natural(n);
  /* The layouts differ here: i lies at 1 in p but at 4 in the parameter. */
  natural(p);
  packed(*pp);
  packed(n);
}
