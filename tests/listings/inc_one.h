/* Declares one variable without any error for the unit that includes it. */
int one;
