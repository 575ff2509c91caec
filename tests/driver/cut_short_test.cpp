// Chains cut short: a NUL in the text ends the tokeniser's pass, so the last
// line of a block can lack its End of Line and every later token. Each stage
// that meets such a line must still record its message (at the last token
// there is, where the End of Line would have taken it) and refuse the
// program, never crash or pass the line over in silence. The source line
// under a message is printed whole, the NUL that cut it included.
#include <gtest/gtest.h>

#include <string>

#include "support/refused.h"

using namespace tvktest;
using namespace std::string_literals;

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
       "t(3,3) Warning : JMP/DJNZ without #\n  jmp\0\n__^\n"s + kEarlyEol, 2},
      {"conditional jmp without operand", Nul("PUB m\nDAT\n  if_z jmp"),
       "t(3,8) Warning : JMP/DJNZ without #\n  if_z jmp\0\n_______^\n"s + kEarlyEol, 2},
      {"djnz without source", Nul("PUB m\nDAT\na long 0\n  djnz a,"),
       "t(4,9) Warning : JMP/DJNZ without #\n  djnz a,\0\n________^\n"s + kEarlyEol, 3},
      // Lines that were passed over without a word.
      {"call without label", Nul("PUB m\nDAT\n  call #"),
       "t - Error at (3,8) Symbol not defined!\n  call #\0\n_______^\n"s, 2},
      {"data item missing behind a comma", Nul("PUB m\nDAT\n  long 1,"),
       "t(3,9) Error : Expected Statement\n  long 1,\0\n________^\n"s, 2},
      {"FILE without a name", Nul("PUB m\nDAT\n  file"),
       "t(3,3) Error : DAT file not found\n  file\0\n__^\n"s, 2},
      {"CON value missing behind =", Nul("PUB m\nCON\n  A ="),
       "t - Error at (3,5) Expected Operator, Spin Instruction, Unique Name, Floating point "
       "Constant, Constant, Unary operator or \"(\"\n  A =\0\n____^\n"s,
       2},
      {"operand missing behind an operator", Nul("PUB m | x\n  x := 1 +"),
       "t - Error at (2,10) Expected Operator, Spin Instruction, Unique Name, Floating point "
       "Constant, Constant, BYTE, WORD, LONG, Unary operator or \"(\"\n  x := 1 +\0\n_________^\n"s,
       1},
      {"address operator without a name", Nul("PUB m\nDAT\n  mov 1, @"),
       "t - Error at (3,10) Expected Unique Name\n  mov 1, @\0\n_________^\n"s + kEarlyEol, 2},
      // Lines whose image bytes were dropped without a word.
      {"data line", Nul("PUB m\nDAT\n  long 1"), kEarlyEol, 2},
      {"ORG with a value", Nul("PUB m\nDAT\n  org 1"), kEarlyEol, 2},
  };
  for (const auto& c : cases)
    ExpectRefused({{"t", c.source}}, RefusedOutput(c.messages, c.lines), c.what, "-w1");
}
