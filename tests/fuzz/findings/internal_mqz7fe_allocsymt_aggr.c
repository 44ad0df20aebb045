struct Words { int a; int c[ }; struct Words makeWords()
