/* Declares a variable whose initializer names the undeclared three, so the error lies in an
   include file. */
int two = three;
