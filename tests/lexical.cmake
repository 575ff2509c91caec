tvk_test(lexical_test
  lexical/reserved_words_test.cpp
  lexical/literals_test.cpp
  LIBS tvk_compiler)
