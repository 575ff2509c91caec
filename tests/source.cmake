# Decoding, the token record, the preprocessor, the tokeniser, its literals
# and the reserved words.
tvk_test(source_test
  source/source_text_test.cpp
  source/tokens_test.cpp
  source/reserved_words_test.cpp
  source/literals_test.cpp
  source/float_literals_test.cpp
  source/tokeniser_test.cpp
  source/preprocessor_test.cpp
  source/messages_e2e_test.cpp
  source/robustness_test.cpp
  source/corpus_tokens_test.cpp
  LIBS tvk_compiler)
