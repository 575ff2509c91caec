// Outputs: the .binary, .eeprom and .dat files of the linked image and the
// zip archive of every source that went into it with its readme. A file that
// cannot be written throws std::runtime_error, which ends the run.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>

struct TPObject;

void WriteBinaryFile(TPObject* top);
void WriteEepromFile(TPObject* top);
void WriteDatFile(TPObject* top, int32_t pcurr);
void CreateSourceArchive();
// Appends the text and CR LF.
void WriteReadmeLine(std::string& stream, const std::string& text);

// The archive's readme for a given moment, and its file name.
std::string BuildArchiveReadme(const std::tm& when);
std::string ArchiveFileName(const std::tm& when);
