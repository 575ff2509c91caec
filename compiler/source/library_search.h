// Finding a file in the library folders: the run's LibraryPaths in order
// (the top file's folder first), names compared without regard to case.
#pragma once
#include <string>
#include <string_view>

// The path of the regular file named fileName in the first library folder
// that holds one in any case: within that folder the entry spelled exactly
// as fileName, else the first the folder lists whose NameKey is the name's.
// "" when no folder holds one.
std::string FindInLibraryPaths(const std::string& fileName);
// What a file name is compared by, and a preprocessor name too: its
// characters read as a source's are (UTF-8, or a byte for itself), ASCII
// letters upper-cased. So a name that a UTF-8 source or a Latin-1 one
// spells, or a command line gives, finds the entry a folder spells in
// UTF-8, or in that 8-bit code.
std::string NameKey(std::string_view name);
bool IsDirectory(const std::string& path);
