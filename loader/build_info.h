// The build line's processor, system, time and date, shared by both programs.
#pragma once
#include <string>

inline std::string BuildProcessor() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__i386__)
  return "i386";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__arm__)
  return "arm";
#else
  return "unknown";
#endif
}

inline std::string BuildSystem() {
#if defined(__linux__)
  return "Linux";
#elif defined(__APPLE__)
  return "Darwin";
#elif defined(_WIN32)
  return "Win32";
#else
  return "Unix";
#endif
}

// __DATE__ reads "Mmm dd yyyy"; the banner writes yyyy/mm/dd.
inline std::string BuildDate() {
  static const char* months = "JanFebMarAprMayJunJulAugSepOctNovDec";
  std::string d = __DATE__;
  int m = static_cast<int>(std::string(months).find(d.substr(0, 3)) / 3) + 1;
  std::string day = d.substr(4, 2);
  if (day[0] == ' ') day[0] = '0';
  std::string mm = std::to_string(m);
  if (mm.size() < 2) mm.insert(mm.begin(), '0');
  return d.substr(7, 4) + "/" + mm + "/" + day;
}

inline std::string BuildTimeLine() {
  return "Compiled for " + BuildProcessor() + " " + BuildSystem() + " at " + __TIME__ + " on " +
         BuildDate();
}
