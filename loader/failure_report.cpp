#include "failure_report.h"

#include <cstring>

std::string WithReason(const std::string& text, int err) {
  return text + ": " + std::strerror(err);
}
