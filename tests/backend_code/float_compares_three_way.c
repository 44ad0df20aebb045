/* Source of float_compares_three_way.wcode: its code stream has the empty body replaced by one CMP record of x (left) and y (right) whose less, equal and greater labels are 2, 3 and 4, followed by the definitions of labels 2, 3 and 4; the procedure's label count is 4 and x and y are marked referenced. */
double x, y;
void f(void) {
}
