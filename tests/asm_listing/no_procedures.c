/* A unit without procedures: the head, the data and an empty code segment. */
int only = 1;
