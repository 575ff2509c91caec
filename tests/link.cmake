# Link order, folding, relocation, the image header and the output files.
tvk_test(link_test
  link/link_test.cpp
  link/outputs_test.cpp
  link/link_e2e_test.cpp
  link/passes_test.cpp
  LIBS tvk_compiler)
