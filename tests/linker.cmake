tvk_test(linker_test
  linker/link_test.cpp
  linker/outputs_test.cpp
  LIBS tvk_compiler)
