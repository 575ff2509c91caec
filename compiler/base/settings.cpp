// Run settings and counters, and the clock that times a run.
#include "settings.h"

#include <chrono>
#include <cmath>
#include <cstdio>

RunSettings Settings;
RunCounters Counters;

int64_t NowMs() {
  using namespace std::chrono;
  // Wall-clock time in milliseconds since the epoch.
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string FormatSeconds(double seconds) {
  char buf[64];
  double intPart = std::floor(std::fabs(seconds));
  if (intPart >= 100000.0) {
    std::snprintf(buf, sizeof buf, "%.4E", seconds);
    return buf;
  }
  std::snprintf(buf, sizeof buf, "%.5f", seconds);
  std::string s = buf;
  size_t dot = s.find('.');
  // While the dot comes before index 5, the text is cut to six characters, and then trailing zeros
  // and a bare dot are removed: 1.5 gives "1.50000", then "1.5000", then "1.5".
  if (s.size() > 6 && dot != std::string::npos && dot < 5) s.resize(6);
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  return s;
}
