// The USB-HID device class behind the loader's HID path. This build has no
// HID layer: Open never finds a device, so the path ends there. The report
// operations are virtual so that another device layer (or a test double)
// can stand in.
#pragma once
#include <array>
#include <cstdint>

using TUSBBuffer = std::array<uint8_t, 8>;

class TKHID {
 public:
  TKHID() = default;
  virtual ~TKHID() = default;
  virtual bool Open(uint16_t vendorId, uint16_t productId);
  virtual void Close();
  virtual bool IsConnected();
  virtual bool WriteReport(const TUSBBuffer& report);
  virtual bool ReadReport(TUSBBuffer& report);
};
