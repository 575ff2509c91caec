// Outputs: the .binary, .eeprom and .dat files of the linked image and the
// zip archive of every source that went into it with its readme. A file that
// cannot be written throws std::runtime_error, which ends the run.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>

struct TPObject;

// <output>.binary: the linked image up to the top object's ImageLength.
void WriteBinaryFile(TPObject* top);
// <output>.eeprom: the whole 32768-byte image.
void WriteEepromFile(TPObject* top);
// <output>.dat: the image from behind the top object's tables up to PCURR.
void WriteDatFile(TPObject* top, int32_t pcurr);
// The zip archive of every object's source, every DAT FILE and the readme.
void CreateSourceArchive();
// The archive's readme for a given moment, and its file name.
std::string BuildArchiveReadme(const std::tm& when);
std::string ArchiveFileName(const std::tm& when);
