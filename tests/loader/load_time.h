// The timing line of the compiler's chip load step, masked so that outputs
// compare exactly.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "settings.h"

namespace loadtest {

// "Propeller Load took <s> Seconds" with the seconds masked, once they are
// seen to be written in the driver's seconds format.
inline std::string MaskLoadTime(std::string s) {
  const std::string key = "Propeller Load took ";
  size_t at = s.find(key);
  if (at != std::string::npos) {
    size_t from = at + key.size();
    size_t to = s.find(" Seconds", from);
    if (to != std::string::npos) {
      std::string seconds = s.substr(from, to - from);
      EXPECT_EQ(FormatSeconds(std::stod(seconds)), seconds);
      s.replace(from, to - from, "<s>");
    }
  }
  return s;
}

}  // namespace loadtest
