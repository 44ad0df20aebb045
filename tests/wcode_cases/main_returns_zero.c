/* An empty int main, where reaching the closing brace stands for returning 0. */
int main(void) {}
