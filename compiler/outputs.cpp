// Outputs: image files, the .dat file and the source archive.
#include "outputs.h"

#include <zip.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <unordered_set>
#include <vector>

#include "banner.h"
#include "image.h"
#include "objects.h"
#include "settings.h"

namespace {

// Creates or truncates the file; a count of zero or less leaves it empty. The second check after
// close catches write errors that only surface when the buffer is flushed.
void WriteFileBytes(const std::string& path, const uint8_t* bytes, int32_t count) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("Unable to create file " + path);
  if (count > 0) out.write(reinterpret_cast<const char*>(bytes), count);
  out.close();
  if (!out) throw std::runtime_error("Unable to write file " + path);
}

// Returns the whole file as raw bytes; a file that cannot be opened throws.
std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Unable to read file " + path);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("Unable to read file " + path);
  return data;
}

// Accepts both separators, so "dir\\a.spin" gives "a.spin"; a path without one comes back whole.
std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Keeps the last two digits, zero-padded: 7 gives "07", 125 gives "25", so tm_year, counted from
// 1900, shows only its last two digits.
std::string TwoDigits(int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", v % 100);
  return buf;
}

std::tm LocalNow() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return tm;
}

// Deleter for the archive handle: any throw before a successful zip_close discards the archive
// without writing it.
struct ZipCloser {
  void operator()(zip_t* z) const {
    if (z) zip_discard(z);
  }
};

}  // namespace

void WriteBinaryFile(TPObject* top) {
  int32_t length = top->ImageLength;
  // Clamps the length to 0..kHubSize so the write never reads past the image.
  if (length < 0) length = 0;
  if (length > kHubSize) length = kHubSize;
  WriteFileBytes(Settings.OutputName + ".binary", top->ObjectImage, length);
}

void WriteEepromFile(TPObject* top) {
  // Writes all kHubSize bytes, whatever ImageLength is.
  WriteFileBytes(Settings.OutputName + ".eeprom", top->ObjectImage, kHubSize);
}

void WriteDatFile(TPObject* top, int32_t pcurr) {
  // Skips the 20-byte header and one long per PUB, PRI and OBJ entry: 2 PUBs, 1 PRI and 1 OBJ give
  // 20 + 16 = 36.
  int32_t from = 20 + 4 * (top->PubCount + top->PriCount + top->ObjCount);
  int32_t to = pcurr > kHubSize ? kHubSize : pcurr;
  int32_t count = to - from;
  // An empty or out-of-range span writes an empty file.
  if (from < 0 || from >= kHubSize || count < 0) count = 0;
  WriteFileBytes(Settings.OutputName + ".dat", top->ObjectImage + (count > 0 ? from : 0), count);
}

void WriteReadmeLine(std::string& stream, const std::string& text) {
  stream += text;
  // Readme lines end in CR LF.
  stream += "\r\n";
}

std::string BuildArchiveReadme(const std::tm& when) {
  std::string readme;
  WriteReadmeLine(readme, "TVKC Propeller Archive");
  WriteReadmeLine(readme, "Created by " + ProductLine());
  WriteReadmeLine(readme, BuildLine());
  WriteReadmeLine(readme, "");
  WriteReadmeLine(readme, "Archive Created at " + TwoDigits(when.tm_hour) + ":" +
                              TwoDigits(when.tm_min) + ":" + TwoDigits(when.tm_sec) + " On " +
                              TwoDigits(when.tm_mday) + "-" + TwoDigits(when.tm_mon + 1) + "-" +
                              TwoDigits(when.tm_year));
  WriteReadmeLine(readme, "Included Objects : ");
  for (const std::string& line : Session.ObjectTree) WriteReadmeLine(readme, line);
  WriteReadmeLine(readme, "");
  if (!Session.IncludedFiles.empty()) {
    WriteReadmeLine(readme, "Included Files : ");
    for (const std::string& f : Session.IncludedFiles) WriteReadmeLine(readme, BaseName(f));
  }
  // The object file names stand between two "," lines; the list's head token is skipped.
  WriteReadmeLine(readme, ",");
  if (Session.ObjectList)
    for (TToken* n = Session.ObjectList->Next; n; n = n->Next)
      if (n->Obj) WriteReadmeLine(readme, " - " + BaseName(n->Obj->FilePath));
  WriteReadmeLine(readme, ",");
  return readme;
}

std::string ArchiveFileName(const std::tm& when) {
  // Built from a second LocalNow call, so its time can differ from the readme's by the seconds
  // that passed.
  return Settings.OutputName + "-tvkc-archive-" + TwoDigits(when.tm_year) +
         TwoDigits(when.tm_mon + 1) + TwoDigits(when.tm_mday) + "-" + TwoDigits(when.tm_hour) +
         TwoDigits(when.tm_min) + TwoDigits(when.tm_sec) + ".zip";
}

void CreateSourceArchive() {
  std::string readme = BuildArchiveReadme(LocalNow());

  // Members in order: every object's source, every included file, the readme.
  // A zip cannot hold two members of one name, so a repeated name keeps the
  // first file.
  std::vector<std::pair<std::string, std::string>> members;
  std::unordered_set<std::string> names;
  // The set keeps the first member of each name; every file is read here, so a read failure throws
  // before the archive is opened.
  auto add = [&](const std::string& name, std::string bytes) {
    if (names.insert(name).second) members.emplace_back(name, std::move(bytes));
  };
  if (Session.ObjectList)
    for (TToken* n = Session.ObjectList->Next; n; n = n->Next)
      if (n->Obj) add(BaseName(n->Obj->FilePath), ReadFileBytes(n->Obj->FilePath));
  for (const std::string& f : Session.IncludedFiles) add(BaseName(f), ReadFileBytes(f));
  add("_readme_.txt", readme);

  std::string path = ArchiveFileName(LocalNow());
  int err = 0;
  // ZIP_TRUNCATE replaces an existing archive of that name.
  std::unique_ptr<zip_t, ZipCloser> zip(zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err));
  if (!zip) throw std::runtime_error("Unable to create archive " + path);
  for (const auto& [name, bytes] : members) {
    // The buffer is not copied; members must outlive zip_close, which is why it lives until the
    // end of this function.
    zip_source_t* src = zip_source_buffer(zip.get(), bytes.data(), bytes.size(), 0);
    if (!src) throw std::runtime_error("Unable to add " + name + " to archive " + path);
    zip_int64_t index = zip_file_add(zip.get(), name.c_str(), src, ZIP_FL_ENC_GUESS);
    if (index < 0) {
      // A source the archive did not take is still ours to free.
      zip_source_free(src);
      throw std::runtime_error("Unable to add " + name + " to archive " + path);
    }
    zip_set_file_compression(zip.get(), static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);
  }
  // The archive is only written here; on failure the handle is still valid, so its error text is
  // read and the deleter discards it.
  if (zip_close(zip.get()) != 0)
    throw std::runtime_error("Unable to write archive " + path + ": " +
                             zip_strerror(zip.get()));
  // zip_close freed the handle, so the deleter must not touch it.
  zip.release();
}
