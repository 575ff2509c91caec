tvk_test(backend_test
  backend/emit_test.cpp
  LIBS tvk_compiler)
