# The bytecode emitters: constant forms, labels, folds, jump relaxation.
tvk_test(codegen_test
  codegen/emit_test.cpp
  codegen/programs_test.cpp
  LIBS tvk_compiler)
