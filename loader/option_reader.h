// Command-line option reader in the manner of GNU getopt, shared by both
// programs: options and operands may be mixed (operands are moved behind the
// options), letters may be grouped, "x:" takes an argument (attached or the
// next word), "x::" takes one only when attached, and "--" ends the options.
// Unknown letters and missing arguments print their own line on standard
// output and yield '?'.
#pragma once
#include <string>
#include <vector>

class OptionReader {
 public:
  OptionReader(int argc, char** argv, std::string optstring);
  // The next option letter, '?' for a fault, or -1 after the last option.
  int Next();
  const std::string& Argument() const { return argument_; }
  // The operands, in their order, once Next() has returned -1.
  const std::vector<std::string>& Operands() const { return operands_; }

 private:
  std::vector<std::string> args_;      // every word of the command line, argv[0] first
  std::string program_;                // argv[0], which the fault lines begin with
  std::string optstring_;              // the letters taken, ":" behind those with an argument
  size_t index_ = 1;   // next word to read
  size_t inWord_ = 0;  // position inside a group of letters, 0 = none
  bool done_ = false;                  // the options have ended: Next gives -1
  std::string argument_;               // the argument of the option just given, else empty
  std::vector<std::string> operands_;  // the words that are no options, in order
};
