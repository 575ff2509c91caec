// Outputs: the .binary, .eeprom and .dat files of the linked image and the
// zip archive of every source that went into it with its readme, and the
// check that no output overwrites a file the compilation read. A file that
// cannot be written throws std::runtime_error, which ends the run; its text
// carries the system's reason.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>

#include "settings.h"

struct TPObject;

// <output>.binary: the linked image up to the top object's ImageLength.
void WriteBinaryFile(TPObject* top);
// <output>.eeprom: the whole 32768-byte image.
void WriteEepromFile(TPObject* top);
// <output>.dat: the image from behind the top object's tables up to PCURR.
void WriteDatFile(TPObject* top, int32_t pcurr);
// The zip archive of every object's source, every DAT FILE and the readme,
// written to path (ArchiveFileNameNow).
void CreateSourceArchive(const std::string& path);
// The archive's readme for a given moment, and its file name.
std::string BuildArchiveReadme(const std::tm& when);
std::string ArchiveFileName(const std::tm& when);
// The archive's file name for this moment: its time stamp is taken once, so
// that the name checked is the name written.
std::string ArchiveFileNameNow();
// Throws std::runtime_error, before anything is written, when one of the
// output paths is on disk (same device and inode) a file that this
// compilation read: an object's source, a DAT FILE include or a -L path-list
// file (Settings.LibraryPathFiles). So another spelling of the name, a
// symbolic or a hard link is caught too; a path that does not exist yet is no
// input.
void RefuseOutputsThatAreInputs(const StringList& outputs);
