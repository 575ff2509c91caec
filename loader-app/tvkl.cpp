// tvkl: the stand-alone loader. Reads an image file, checks it, finds the
// chip on a serial port and loads the image into its RAM or EEPROM; without
// a file name it only finds the chip; its test mode loads a list of files.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "Propeller.h"
#include "build_info.h"
#include "failure_report.h"
#include "option_reader.h"
#include "output_signals.h"
#include "usb_device.h"

namespace {

// Program-wide state set by the command line.
std::string SerialDevice;
std::string ImageFileName;
int32_t ProgramMode = 1;
bool FastLoad = false;
bool TestMode = false;
int32_t LoadPath = 0;  // 0 not yet, 1 serial port, 2 USB-HID

enum ExitCode : int {
  exitOk = 0,
  exitFailed = 1,
  exitNoFile = 2,
  exitBadChecksum = 3,
  exitNoChip = 100,
};

// Prints the options, with the serial device found by default.
void ShowUsage() {
  std::printf("Program Usage :- tvkl (Options) <FileName>\n");
  std::printf("-d <filename> - Serial device to use (Default %s)\n", SerialDevice.c_str());
  std::printf("-p [123] - Program Mode\n");
  std::printf("    1 - Ram only (Default)\n");
  std::printf("    2 - Eeprom and shutdown\n");
  std::printf("    3 - Eeprom and Run\n");
  std::printf("-f Load at high speed\n");
  std::printf("-t Test mode (Undocumented)\n");
  std::printf("-h  - Show this help\n");
}

// A whole 32-bit integer: optional sign, then decimal digits, or "$" or "0x"
// and hexadecimal digits. Anything else is an unhandled failure.
int32_t ToInteger(const std::string& s) {
  std::string body = s;
  bool negative = false;
  if (!body.empty() && (body[0] == '-' || body[0] == '+')) {
    negative = body[0] == '-';
    body.erase(0, 1);
  }
  int base = 10;
  if (!body.empty() && body[0] == '$') {
    base = 16;
    body.erase(0, 1);
  } else if (body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) {
    base = 16;
    body.erase(0, 2);
  }
  bool ok = !body.empty();
  for (char c : body) {
    bool digit = (c >= '0' && c <= '9') ||
                 (base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
    if (!digit) ok = false;
  }
  long long v = 0;
  if (ok) {
    errno = 0;
    v = std::strtoll(body.c_str(), nullptr, base);
    if (errno != 0) ok = false;
    if (negative) v = -v;
    if (v < INT32_MIN || v > INT32_MAX) ok = false;
  }
  if (!ok) throw std::runtime_error("\"" + s + "\" is not a valid integer value");
  return static_cast<int32_t>(v);
}

// False when the usage was shown.
bool ParseOptions(int argc, char** argv) {
  OptionReader reader(argc, argv, "hp:d:ft");
  for (int c; (c = reader.Next()) != -1;) {
    switch (c) {
      case 'd': SerialDevice = reader.Argument(); break;
      case 'p': ProgramMode = ToInteger(reader.Argument()); break;
      case 'f': FastLoad = true; break;
      case 't': TestMode = true; break;
      default:  // 'h' and '?'
        ShowUsage();
        return false;
    }
  }
  if (!reader.Operands().empty()) ImageFileName = reader.Operands()[0];
  return true;
}

// A loader at the speed the options chose.
std::unique_ptr<TPropeller> NewPropeller() {
  auto prop = std::make_unique<TPropeller>();
  if (FastLoad) prop->Baud = 230400;
  return prop;
}

// One progress mark of the test mode, shown at once.
void Mark(const char* mark) {
  std::printf("%s", mark);
  std::fflush(stdout);
}

// The list of the test mode, open for reading: a file, or standard input.
class TestList {
 public:
  explicit TestList(const std::string& name) : name_(name), file_(stdin) {
    if (name.empty()) return;
    file_ = std::fopen(name.c_str(), "r");
    if (!file_) Fail(errno);
  }
  ~TestList() {
    if (file_ && file_ != stdin) std::fclose(file_);
    std::free(line_);
  }
  TestList(const TestList&) = delete;
  TestList& operator=(const TestList&) = delete;

  // The next line without its line end; false at the end of the list. A list
  // that cannot be read, such as a folder, fails as one that cannot be
  // opened does.
  bool Next(std::string& line) {
    errno = 0;
    ssize_t n = getline(&line_, &room_, file_);
    if (n < 0) {
      if (std::ferror(file_)) Fail(errno);
      return false;
    }
    line.assign(line_, static_cast<size_t>(n));
    if (!line.empty() && line.back() == '\n') line.pop_back();
    // A list written with CR LF line ends: the CR ends the line too.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
  }

 private:
  [[noreturn]] void Fail(int err) const {
    const std::string text =
        "Unable to open test list " + (name_.empty() ? std::string("(standard input)") : name_);
    throw std::runtime_error(err != 0 ? WithReason(text, err) : text);
  }

  std::string name_;       // the list file's name; empty for standard input
  FILE* file_;             // the open list
  char* line_ = nullptr;   // getline's buffer
  size_t room_ = 0;        // its size
};

// Loads every image named in the list (one path per line) into RAM and
// counts what went wrong. An empty list name reads the list from standard
// input. exitFailed when any image failed, so that a script can tell.
int RunTestMode(const std::string& listName) {
  TestList list(listName);
  int files = 0, duds = 0, detection = 0, loadErrors = 0;
  std::string path;
  while (list.Next(path)) {
    ++files;
    auto prop = NewPropeller();
    if (!prop->LoadFile(path)) {
      ++duds;
      std::printf("b %s\n", path.c_str());
    } else if (!prop->ValidateImage()) {
      ++duds;
      Mark("B");
    } else if (prop->FindPropeller(SerialDevice) != 1) {
      ++detection;
      Mark("d");
    } else if (!prop->LoadImage(1)) {
      ++loadErrors;
      Mark("l");
    } else {
      Mark(".");
    }
    prop->ClosePort();
  }
  std::printf("Tested %d Files with %d Dud binaries, %d Detection failures and %d Load Errors\n",
              files, duds, detection, loadErrors);
  return duds + detection + loadErrors == 0 ? exitOk : exitFailed;
}

// Reads and checks the named image; exitOk when there is none to read or it
// is sound, else the exit code that says what is wrong with it.
int CheckImage(TPropeller& prop) {
  if (ImageFileName.empty()) return exitOk;
  if (!prop.LoadFile(ImageFileName)) {
    std::printf("Could not load Binary\n");
    return exitNoFile;
  }
  if (!prop.ValidateImage()) {
    std::printf("Binary Checksum Invalid!\n");
    return exitBadChecksum;
  }
  return exitOk;
}

// Looks for the chip on the serial port, then on USB-HID, and sets LoadPath
// to where it was found; false when it is on neither.
bool FindChip(TPropeller& prop) {
  if (prop.FindPropeller(SerialDevice) != 0) {
    std::printf("Propeller Version %d Found!\n", prop.Version());
    LoadPath = 1;
  } else if (prop.OpenUsb(kUsbVendorId, kUsbProductId)) {
    std::printf("Found Prop on USB Port\n");
    LoadPath = 2;
  } else {
    return false;
  }
  return true;
}

// Loads the image over USB-HID in the program mode; a failure is only said.
void LoadOverUsb(TPropeller& prop) {
  switch (ProgramMode) {
    case 1:
      if (!prop.LoadRamUsb())
        std::printf("Could not load via USB\n");
      else if (!prop.SendUsbCommand(9, 0, 0))
        std::printf("Could not start propeller\n");
      break;
    case 2:
      if (!prop.WriteEepromUsb())
        std::printf("Could not write to EEProm\n");
      else if (!prop.SendUsbCommand(102, 0, 0))
        std::printf("Asked prop to die\n");
      break;
    case 3:
      if (!prop.WriteEepromUsb())
        std::printf("Could not write to EEProm\n");
      else if (!prop.LoadRamUsb())
        std::printf("Could not load Prop Ram\n");
      else if (!prop.SendUsbCommand(9, 0, 1))
        std::printf("Asked prop to restart from RAM\n");
      break;
    default:
      break;
  }
}

// Loads a checked image by the path the chip was found on; false only when
// the serial load failed.
bool LoadChip(TPropeller& prop) {
  if (!prop.ImageValid()) return true;
  if (LoadPath == 2) {
    LoadOverUsb(prop);
    return true;
  }
  if (!prop.LoadImage(static_cast<uint8_t>(ProgramMode))) {
    std::printf("Could not load ram!\n");
    return false;
  }
  return true;
}

// The whole run: options, then the test mode or one image checked, the chip
// found and the image loaded.
int RunLoader(int argc, char** argv) {
  std::printf("Tevrik Loader v0.05\r\n%s\n", BuildTimeLine().c_str());
  SerialDevice = FindUsbSerialDevice(true);
  if (!ParseOptions(argc, argv)) return exitFailed;
  if (ImageFileName.empty()) std::printf("No filename specified - will only try and find device\n");
  if (TestMode) return RunTestMode(ImageFileName);
  auto prop = NewPropeller();
  LoadPath = 0;
  if (int code = CheckImage(*prop); code != exitOk) return code;
  if (!FindChip(*prop)) return exitNoChip;
  if (!LoadChip(*prop)) return exitFailed;
  prop->ClosePort();
  return exitOk;
}

}  // namespace

int main(int argc, char** argv) {
  // Standard output past the file-size limit fails as any write does, and
  // is reported so, instead of killing the run by SIGXFSZ.
  IgnoreFileSizeSignal();
  // A failure that no routine handles ends the run with code 217; so does
  // standard output that could not take what the run printed.
  return RunReportingFailures("Exception", RunLoader, argc, argv);
}
