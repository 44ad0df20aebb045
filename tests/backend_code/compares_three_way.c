/* Source of compares_three_way.wcode: its code stream has the empty body replaced by one CMP record of i (left) and j (right) whose less and greater labels are both 2 and whose equal label is 3, followed by the definitions of labels 2 and 3; the procedure's label count is 3. */
void f(int i, int j) {
}
