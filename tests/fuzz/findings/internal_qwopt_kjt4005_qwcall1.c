 /* Assigns to the untyped parameter of a function declared _Far16. */
 _Far16  f( a) { a = 1; }
