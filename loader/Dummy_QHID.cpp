/*
 * HID layer with no device: opening and connection checks fail, report transfers succeed.
 */
#include "Dummy_QHID.h"

bool TKHID::Open(uint16_t, uint16_t) { return false; }
void TKHID::Close() {}
bool TKHID::IsConnected() { return false; }
bool TKHID::WriteReport(const TUSBBuffer&) { return true; }
bool TKHID::ReadReport(TUSBBuffer&) { return true; }
