// Finding a file in the library folders: the run's LibraryPaths in order
// (the top file's folder first), names compared without regard to case.
#pragma once
#include <string>

// The path of the first regular file named fileName (any case) in the first
// library folder that holds one, or "" when none does.
std::string FindInLibraryPaths(const std::string& fileName);
bool IsDirectory(const std::string& path);
