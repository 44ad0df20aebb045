/* options: -Ls -La */
struct pair { char c; int i; };
/* The unnamed field of width 0 closes the current unit, so high starts a new one instead of
   following mid. */
struct bits { unsigned low : 5; unsigned mid : 3; int : 0; unsigned high : 12; char tail; };
union either { char c; int i; struct pair p; };
struct outer { short s; struct pair p; double d[2]; };
_Packed struct { char c; int i; } packed_variable;
struct { char c; short s; } plain_variable;
void local(void) { struct pair { int only; } p; p.only = 1; }
