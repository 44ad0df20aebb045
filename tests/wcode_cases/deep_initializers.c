/* The parse stack grows while these initializers are read: each keeps its object. */
int parenthesized = (((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((1)))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))));
/* Every brace opens another level before the 2 is reached, so the full depth is pending at once
   and unwinds only afterwards. */
int braced = {{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{2}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}};
/* Assignment groups to the right, so no "=" can be reduced until the final "c" has been read, and
   all the operands before it wait on the stack. */
char chained[] = "a" = "a" = "a" = "a" = "a" = "a" = "a" = "a" = "a" = "a" = "a" = "a" = "a" = "a" = "a" = "a" = "a" = "a" = "a" = "a" = "a" = "a" = "a" = "a" = "a" = "a" = "a" = "a" = "a" = "a" = "a" = "a" = "a" = "a" = "a" = "a" = "a" = "a" = "a" = "a" = "a" = "a" = "a" = "a" = "a" = "a" = "a" = "a" = "a" = "a" = "a" = "a" = "a" = "a" = "a" = "a" = "a" = "a" = "a" = "a" = "c";
/* Nests fifty blocks, five rows of ten, and closes them in five rows of ten; the two counts have
   to stay equal. Each block's y hides the one outside it but is computed from the outermost x. */
int nested(void)
{
  int x = 0;
  { int y = x + 1; { int y = x + 1; { int y = x + 1; { int y = x + 1; { int y = x + 1; { int y = x + 1; { int y = x + 1; { int y = x + 1; { int y = x + 1; { int y = x + 1;
  { int y = x + 1; { int y = x + 1; { int y = x + 1; { int y = x + 1; { int y = x + 1; { int y = x + 1; { int y = x + 1; { int y = x + 1; { int y = x + 1; { int y = x + 1;
  { int y = x + 1; { int y = x + 1; { int y = x + 1; { int y = x + 1; { int y = x + 1; { int y = x + 1; { int y = x + 1; { int y = x + 1; { int y = x + 1; { int y = x + 1;
  { int y = x + 1; { int y = x + 1; { int y = x + 1; { int y = x + 1; { int y = x + 1; { int y = x + 1; { int y = x + 1; { int y = x + 1; { int y = x + 1; { int y = x + 1;
  { int y = x + 1; { int y = x + 1; { int y = x + 1; { int y = x + 1; { int y = x + 1; { int y = x + 1; { int y = x + 1; { int y = x + 1; { int y = x + 1; { int y = x + 1;
  /* This is the innermost y, set while x was still 0, so x becomes 0 + 1 = 1. */
  x = y;
  } } } } } } } } } }
  } } } } } } } } } }
  } } } } } } } } } }
  } } } } } } } } } }
  } } } } } } } } } }
  return x;
}
