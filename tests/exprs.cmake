tvk_test(exprs_test
  exprs/const_eval_test.cpp
  LIBS tvk_compiler)
