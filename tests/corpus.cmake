# End to end: every program of the reference corpus compiled by tvkc, the
# rows with float literals judged up to float rounding, and that judge.
tvk_test(corpus_test
  corpus/corpus_test.cpp
  corpus/float_corpus_test.cpp
  corpus/float_rounding_test.cpp)
