// Chains cut short: a NUL in the text ends the tokeniser's pass, so the last
// line of a block can lack its End of Line and every later token. Each stage
// that meets such a line must still record its message (at the last token
// there is, where the End of Line would have taken it) and refuse the
// program, never crash or pass the line over in silence.
#include <gtest/gtest.h>

#include <string>

#include "support/refused.h"

using namespace tvktest;

namespace {

struct CutShort {
  const char* what;
  std::string source;    // ends in the NUL that cuts the last line
  std::string messages;  // as printed with -w1
  int lines;
};

const std::string kEarlyEol = "t - Error at (0,2) Early EOL!\n";

std::string Nul(const char* text) { return std::string(text) + '\0'; }

}  // namespace

TEST(CutShort, EveryStageRecordsAtTheLastTokenAndRefuses) {
  const CutShort cases[] = {
      // A JMP/DJNZ without its source operand: the warning goes to the last
      // token of the line, the missing End of Line is "Early EOL!".
      {"jmp without operand", Nul("PUB m\nDAT\n  jmp"),
       "t(3,3) Warning : JMP/DJNZ without #\n  jmp\n__^\n" + kEarlyEol, 2},
      {"conditional jmp without operand", Nul("PUB m\nDAT\n  if_z jmp"),
       "t(3,8) Warning : JMP/DJNZ without #\n  if_z jmp\n_______^\n" + kEarlyEol, 2},
      {"djnz without source", Nul("PUB m\nDAT\na long 0\n  djnz a,"),
       "t(4,9) Warning : JMP/DJNZ without #\n  djnz a,\n________^\n" + kEarlyEol, 3},
      // Lines that were passed over without a word.
      {"call without label", Nul("PUB m\nDAT\n  call #"),
       "t - Error at (3,8) Symbol not defined!\n  call #\n_______^\n", 2},
      {"data item missing behind a comma", Nul("PUB m\nDAT\n  long 1,"),
       "t(3,9) Error : Expected Statement\n  long 1,\n________^\n", 2},
      {"FILE without a name", Nul("PUB m\nDAT\n  file"),
       "t(3,3) Error : DAT file not found\n  file\n__^\n", 2},
      {"CON value missing behind =", Nul("PUB m\nCON\n  A ="),
       "t - Error at (3,5) Expected Operator, Spin Instruction, Unique Name, Floating point "
       "Constant, Constant, Unary operator or \"(\"\n  A =\n____^\n",
       2},
      {"operand missing behind an operator", Nul("PUB m | x\n  x := 1 +"),
       "t - Error at (2,10) Expected Operator, Spin Instruction, Unique Name, Floating point "
       "Constant, Constant, BYTE, WORD, LONG, Unary operator or \"(\"\n  x := 1 +\n_________^\n",
       1},
      {"address operator without a name", Nul("PUB m\nDAT\n  mov 1, @"),
       "t - Error at (3,10) Expected Unique Name\n  mov 1, @\n_________^\n" + kEarlyEol, 2},
      // Lines whose image bytes were dropped without a word.
      {"data line", Nul("PUB m\nDAT\n  long 1"), kEarlyEol, 2},
      {"ORG with a value", Nul("PUB m\nDAT\n  org 1"), kEarlyEol, 2},
  };
  for (const auto& c : cases)
    ExpectRefused({{"t", c.source}}, RefusedOutput(c.messages, c.lines), c.what, "-w1");
}
