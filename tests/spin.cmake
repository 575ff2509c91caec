# The Spin front end: blocks, symbols, constants, methods, statements,
# expressions and unused symbols.
tvk_test(spin_test
  spin/blocks_test.cpp
  spin/symbols_test.cpp
  spin/const_eval_test.cpp
  spin/expressions_test.cpp
  spin/statements_test.cpp
  spin/methods_test.cpp
  spin/unused_test.cpp
  spin/malformed_sources_test.cpp
  LIBS tvk_compiler)
