// Finding a file in the library folders: the run's LibraryPaths in order
// (the top file's folder first), names compared without regard to case.
#pragma once
#include <string>

// The path of the regular file named fileName in the first library folder
// that holds one in any case: within that folder the entry spelled exactly
// as fileName, else the first the folder lists that matches ignoring case.
// "" when no folder holds one.
std::string FindInLibraryPaths(const std::string& fileName);
bool IsDirectory(const std::string& path);
