/*
 * Steps through the command line one option letter at a time: index_ marks the word and inWord_
 * the letter within a grouped word. Next moves each word that is no option into operands_, and
 * sets argument_ for letters that take one. Operands are complete only once Next has returned -1.
 */
#include "option_reader.h"

#include <cstdio>

OptionReader::OptionReader(int argc, char** argv, std::string optstring)
    : optstring_(std::move(optstring)) {
  program_ = argc > 0 ? argv[0] : "";
  for (int i = 0; i < argc; ++i) args_.push_back(argv[i]);
}

int OptionReader::Next() {
  argument_.clear();
  while (!done_) {
    if (inWord_ == 0) {
      if (index_ >= args_.size()) {
        done_ = true;
        break;
      }
      const std::string& w = args_[index_];
      if (w == "--") {
        ++index_;
        for (; index_ < args_.size(); ++index_) operands_.push_back(args_[index_]);
        done_ = true;
        break;
      }
      // A lone "-" or a word without a leading '-' is an operand, and reading goes on past it, so
      // later options are still found.
      if (w.size() < 2 || w[0] != '-') {
        operands_.push_back(w);
        ++index_;
        continue;
      }
      inWord_ = 1;
    }
    const std::string& w = args_[index_];
    char c = w[inWord_++];
    bool lastInWord = inWord_ >= w.size();
    size_t at = optstring_.find(c);
    if (c == ':' || at == std::string::npos) {
      if (lastInWord) {
        inWord_ = 0;
        ++index_;
      }
      std::printf("%s: illegal option -- %c\n", program_.c_str(), c);
      return '?';
    }
    bool takes = at + 1 < optstring_.size() && optstring_[at + 1] == ':';
    bool optional = takes && at + 2 < optstring_.size() && optstring_[at + 2] == ':';
    if (!takes) {
      if (lastInWord) {
        inWord_ = 0;
        ++index_;
      }
      return c;
    }
    // Letters left in the group are the argument: "-ofile" gives 'o' with "file".
    if (!lastInWord) {
      argument_ = w.substr(inWord_);
      inWord_ = 0;
      ++index_;
      return c;
    }
    inWord_ = 0;
    ++index_;
    // An optional argument must be attached, so in "-x val" the word val is read as an operand.
    if (optional) return c;
    if (index_ >= args_.size()) {
      std::printf("%s: option requires an argument -- %c\n", program_.c_str(), c);
      return '?';
    }
    argument_ = args_[index_++];
    return c;
  }
  return -1;
}
