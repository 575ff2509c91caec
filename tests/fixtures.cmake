# End to end: the one-construct fixture tables compiled by tvkc, and the
# Spin rows' top objects compiled in the test process.
tvk_test(fixtures_test
  fixtures/fixtures_test.cpp
  fixtures/spin_objects_test.cpp
  LIBS tvk_compiler)
