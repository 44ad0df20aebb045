/* block
   comment */ a // slashes
b /* */ / c
