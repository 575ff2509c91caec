tvk_test(linker_test
  linker/link_test.cpp
  linker/outputs_test.cpp
  linker/link_e2e_test.cpp
  linker/passes_test.cpp
  LIBS tvk_compiler)

# End to end: the fixture tables and the reference corpus, compiled by tvkc.
tvk_test(fixtures_test fixtures_test/fixtures_test.cpp)
tvk_test(corpus_test corpus_test/corpus_test.cpp)
