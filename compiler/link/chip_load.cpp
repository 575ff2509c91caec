// Chip load step: hands the linked image to the serial loader, loads it in
// the chosen mode and reports the outcome and the time it took.
#include "chip_load.h"

#include <cstdio>
#include <memory>

#include "Propeller.h"
#include "objects.h"
#include "settings.h"

bool ProgramChip(TPObject* top) {
  auto prop = std::make_unique<TPropeller>();
  prop->Baud = Settings.LoadBaud;
  for (int i = 0; i < kImageLongs; ++i) {
    const uint8_t* b = top->ObjectImage + 4 * i;
    prop->Image[static_cast<size_t>(i)] = static_cast<uint32_t>(b[0]) |
                                          static_cast<uint32_t>(b[1]) << 8 |
                                          static_cast<uint32_t>(b[2]) << 16 |
                                          static_cast<uint32_t>(b[3]) << 24;
  }
  prop->ValidateImage();
  if (!prop->ImageValid()) std::printf("Invalid propeller image! - This is _very_ bad!\n");
  if (prop->FindPropeller(Settings.LoadDevice) == 0) {
    std::printf("No Propeller detected on port %s\n", Settings.LoadDevice.c_str());
    return false;
  }
  std::printf("We found a Propeller Version %d\n", prop->Version());
  bool loaded = prop->LoadImage(static_cast<uint8_t>(Settings.LoadMode));
  prop->ClosePort();
  prop.reset();
  double secs = static_cast<double>(NowMs() - Counters.CompileEndTime) / 1000.0;
  std::printf("Propeller Load took %s Seconds\n", FormatSeconds(secs).c_str());
  std::fflush(stdout);
  return loaded;
}
