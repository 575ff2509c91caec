# Float literals: the conversion worked by hand, the rounding-tolerant image
# comparison, and the corpus rows that hold float literals.
tvk_test(floats_test
  floats/float_literals_test.cpp
  floats/float_rounding_test.cpp
  LIBS tvk_compiler)
tvk_test(floats_corpus_test floats/corpus_rounding_test.cpp)
