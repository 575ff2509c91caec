tvk_test(exprs_test
  exprs/const_eval_test.cpp
  exprs/blocks_test.cpp
  exprs/expressions_test.cpp
  exprs/spin_fixtures_test.cpp
  exprs/spin_programs_test.cpp
  exprs/malformed_sources_test.cpp
  LIBS tvk_compiler)
