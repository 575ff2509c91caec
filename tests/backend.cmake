tvk_test(backend_test
  backend/emit_test.cpp
  LIBS tvk_compiler)

tvk_test(backend_programs_test
  backend/programs_test.cpp)
