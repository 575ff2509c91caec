// Hexadecimal text as a string.
#include "hex_text.h"

std::string HexText(uint32_t value, int digits) {
  char text[16];
  return std::string(text, HexInto(value, digits, text));
}
