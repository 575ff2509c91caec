// Failures that end a program: the system's reason added to the text of a
// failed call. Shared by both programs.
#pragma once
#include <string>

// The text, ": " and the system's description of the error number
// ("No such file or directory").
std::string WithReason(const std::string& text, int err);
