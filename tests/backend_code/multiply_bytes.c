/* Source of multiply_bytes.wcode: its code stream has each "b = X;" store (CONV to char, STR b) replaced by a POP of the product, and the CONVs that widen the loaded chars removed, so that the chars are multiplied as bytes. */
volatile signed char c;
volatile signed char k;
signed char b;

void f(void) {
  b = 3 * c;
  b = c * k;
}
