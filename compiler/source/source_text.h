// Source decoding: raw file bytes (8-bit with UTF-8 sequences, or 16-bit
// little-endian after a byte-order mark) become one LF-terminated text in the
// chip's font, kept with where each of its source lines starts.
#pragma once
#include <cstdint>
#include <string>

#include "font_chars.h"
#include "source_lines.h"

// Decodes data from position to size into source (its text and lines are
// replaced) and returns the text.
const std::string& LoadSourceText(const uint8_t* data, uint32_t& position, SourceText& source,
                                  uint32_t size, bool wide);
// A whole source file: 16-bit when it starts with a byte-order mark (either
// order), which is skipped; else 8-bit, from behind a UTF-8 byte-order mark
// when it starts with one.
const std::string& DecodeSourceFile(const uint8_t* data, uint32_t size, SourceText& source);
