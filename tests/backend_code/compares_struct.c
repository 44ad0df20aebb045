/* Source of compares_struct.wcode: C has no compare of structures, so its code stream has the empty body replaced by two equality compares of q and sink, the first branching to label 2 when they differ (FJP), the second to label 3 when they are equal (TJP); the procedure's label count is 3. */
struct ten_bytes { short h[5]; } q, sink;

void f(int i, int j) {
}
