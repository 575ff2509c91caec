// Reading input files that must be plain files: a source, a library path
// list, an included data file or an image. A FIFO would block the read for
// ever and a device such as /dev/zero never ends, so anything but a regular
// file is refused before it is read.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// True when the path names a regular file (links followed).
bool IsRegularFile(const std::string& path);

// Reads a regular file whole, but never more than `limit` bytes nor more
// than its size when it was opened. False (bytes empty) when the path is no
// regular file, cannot be opened or a read fails.
bool ReadRegularFile(const std::string& path, std::vector<uint8_t>& bytes,
                     size_t limit = SIZE_MAX);
