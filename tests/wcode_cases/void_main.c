/* options: -Kb -Kr */
void main(void) {}
