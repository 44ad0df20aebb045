/* options: -Sn */
/* Å*/ still comment */ q
