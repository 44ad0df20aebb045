"ab" "cd";
/* Line ends do not separate literals, so this run of adjacent strings goes on up to the dot after
   "y". */
L"w" "n"
"x"
"y" . "z" # if
