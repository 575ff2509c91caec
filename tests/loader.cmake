# The serial loader, tvkl and the chip load step, against a simulated chip
find_package(Threads REQUIRED)
# on a pseudo-terminal; output files written whole or not at all.
tvk_test(loader_test
  loader/sim_chip.cpp
  loader/encoder_test.cpp
  loader/serial_test.cpp
  loader/image_test.cpp
  loader/protocol_test.cpp
  loader/usb_test.cpp
  loader/tvkl_test.cpp
  loader/staged_output_test.cpp
  LIBS tvk_loader util Threads::Threads)

tvk_test(chip_load_test
  loader/sim_chip.cpp
  loader/chip_load_test.cpp
  loader/tvkc_load_test.cpp
  LIBS tvk_compiler util Threads::Threads)
