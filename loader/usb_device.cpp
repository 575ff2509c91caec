/*
 * Picks a serial device path by scanning /dev once and stopping at the first ttyUSB-prefixed name.
 */
#include "usb_device.h"

#include <dirent.h>

#include <cstdio>

// The first /dev/ttyUSB* entry in listing order, else /dev/ttyUSB0.
std::string FindUsbSerialDevice(bool announce) {
  std::string found;
  if (DIR* d = opendir("/dev")) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      // A count of 6 compares the prefix only, so ttyUSB0 and ttyUSB12 both match.
      if (n.compare(0, 6, "ttyUSB") == 0) {
        found = n;
        break;
      }
    }
    closedir(d);
  }
  if (found.empty()) return "/dev/ttyUSB0";
  if (announce) std::printf("Found a USB Serial Device\n");
  return "/dev/" + found;
}
