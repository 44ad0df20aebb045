/* */ still comment */ q
