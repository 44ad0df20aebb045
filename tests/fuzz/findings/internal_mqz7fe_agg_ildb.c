  union { short h; char b[ } u;
