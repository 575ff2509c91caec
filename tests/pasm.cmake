tvk_test(pasm_test
  pasm/assembler_test.cpp
  pasm/dat_data_test.cpp
  pasm/in_process_test.cpp
  LIBS tvk_compiler)
