// The default serial device: the first /dev/ttyUSB* entry, else
// /dev/ttyUSB0. Shared by both programs.
#pragma once
#include <string>

// With announce, prints "Found a USB Serial Device" when an entry was found.
std::string FindUsbSerialDevice(bool announce);
