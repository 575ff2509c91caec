tvk_test(lexical_test
  lexical/reserved_words_test.cpp
  lexical/literals_test.cpp
  lexical/tokeniser_test.cpp
  lexical/symbols_test.cpp
  lexical/preprocessor_test.cpp
  lexical/end_to_end_test.cpp
  lexical/corpus_test.cpp
  lexical/robustness_test.cpp
  LIBS tvk_compiler)
