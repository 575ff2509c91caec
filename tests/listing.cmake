tvk_test(listing_test
  listing/disassembler_test.cpp
  LIBS tvk_compiler)
