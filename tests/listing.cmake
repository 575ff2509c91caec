tvk_test(listing_test
  listing/disassembler_test.cpp
  listing/listing_test.cpp
  listing/listing_e2e_test.cpp
  LIBS tvk_compiler)
