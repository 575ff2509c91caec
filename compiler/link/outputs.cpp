// Outputs: image files, the .dat file and the source archive.
#include "outputs.h"

#include <minizip/zip.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <unordered_set>
#include <vector>

#include "banner.h"
#include "failure_report.h"
#include "font_chars.h"
#include "image.h"
#include "objects.h"
#include "output_file.h"
#include "regular_file.h"
#include "session.h"
#include "settings.h"
#include "staged_output.h"
#include "token_roles.h"

namespace {

void WriteFileBytes(const std::string& path, const uint8_t* bytes, int32_t count) {
  OutputFile file(path);
  if (count > 0) file.Write(bytes, static_cast<size_t>(count));
  file.Close();
}

// A failure's reason is errno taken right after the call that failed,
// before another call can change it.
std::string ReadFileBytes(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) throw std::runtime_error(WithReason("Unable to read file " + path, errno));
  std::string data;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
  int err = errno;
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) throw std::runtime_error(WithReason("Unable to read file " + path, err));
  return data;
}

// The name a file is stored and listed under in the archive: its path behind
// the last "/". A "\" is a character of a file name here (FILE finds
// "sub\x.dat" by that whole name), so it stays in the name.
std::string MemberName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The other paths that names found the file of an object by (node: its
// ObjectList node); none for an object no name shares.
const StringList& OtherPathsOf(const TToken* node) {
  static const StringList none;
  for (const ObjectFile& f : Session.ObjectFiles)
    if (f.Node == node) return f.OtherPaths;
  return none;
}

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

// Appends the text and CR LF to the readme being built.
void WriteReadmeLine(std::string& stream, const std::string& text) {
  stream += text;
  stream += "\r\n";
}

// A name that is well-formed UTF-8 and not plain ASCII is flagged as UTF-8
// in the archive; any other name is stored as its bytes with no flag (a
// reader that trusts the flag refuses the whole archive over one name that
// does not decode). Well-formed: every byte from $80 up in a sequence as a
// source reads it (so none over-long), and no surrogate (U+D800 to U+DFFF)
// or code past U+10FFFF, which a source reads as "?".
bool IsUtf8Name(const std::string& name) {
  bool wide = false;
  for (size_t i = 0; i < name.size();) {
    auto c = static_cast<unsigned char>(name[i]);
    if ((c > 31 && c < 128) || c == '\r' || c == '\n' || c == '\t') {
      ++i;
      continue;
    }
    Utf8Char u = DecodeUtf8Char(name, i);
    if (u.Length == 1 || (u.Value >= 0xD800 && u.Value <= 0xDFFF) || u.Value > 0x10FFFF)
      return false;
    i += static_cast<size_t>(u.Length);
    wide = true;
  }
  return wide;
}

// Every member is stamped with the local time it was added, made on Unix
// (version 6.3), mode rw-rw-rw-.
constexpr uLong kMadeByUnix = 0x033F;
constexpr uLong kUtf8NameFlag = 0x0800;
constexpr uLong kMemberMode = 0100666u << 16;

zip_fileinfo MemberInfo() {
  std::tm now = LocalNow();
  zip_fileinfo info{};
  if (now.tm_year < 80) now.tm_year = 80;
  info.tmz_date.tm_sec = static_cast<uInt>(now.tm_sec);
  info.tmz_date.tm_min = static_cast<uInt>(now.tm_min);
  info.tmz_date.tm_hour = static_cast<uInt>(now.tm_hour);
  info.tmz_date.tm_mday = static_cast<uInt>(now.tm_mday);
  info.tmz_date.tm_mon = static_cast<uInt>(now.tm_mon);
  info.tmz_date.tm_year = static_cast<uInt>(now.tm_year + 1900);
  info.external_fa = kMemberMode;
  return info;
}

// A raw deflate stream at the best compression and zlib's largest memory level.
bool Deflate(const std::string& bytes, std::string& packed) {
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, MAX_MEM_LEVEL,
                   Z_DEFAULT_STRATEGY) != Z_OK)
    return false;
  packed.resize(deflateBound(&z, bytes.size()));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(packed.data());
  z.avail_out = static_cast<uInt>(packed.size());
  bool done = deflate(&z, Z_FINISH) == Z_STREAM_END;
  packed.resize(z.total_out);
  deflateEnd(&z);
  return done;
}

uLong Crc(const std::string& bytes) {
  return crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
}

// The archive's file as the zip library writes it: through the stream
// opened here, and no other open by name. The first failed call is kept,
// since the library passes some on without the system's reason and drops
// others (a failed tell).
struct ArchiveStream {
  FILE* file = nullptr;  // the open stream; null once closed
  int err = 0;           // errno of the first failed call; 0 while none failed
};

void KeepFailure(ArchiveStream& s) {
  if (s.err == 0) s.err = errno != 0 ? errno : EIO;
}

// The library's file calls over an ArchiveStream (its `opaque`). The
// library never reads an archive it creates.
voidpf ZCALLBACK OpenStream(voidpf opaque, const void*, int) {
  return static_cast<ArchiveStream*>(opaque)->file;
}

uLong ZCALLBACK ReadStream(voidpf opaque, voidpf, void*, uLong) {
  auto& s = *static_cast<ArchiveStream*>(opaque);
  errno = EBADF;
  KeepFailure(s);
  return 0;
}

uLong ZCALLBACK WriteStream(voidpf opaque, voidpf, const void* bytes, uLong size) {
  auto& s = *static_cast<ArchiveStream*>(opaque);
  size_t done = std::fwrite(bytes, 1, size, s.file);
  if (done != size) KeepFailure(s);
  return done;
}

ZPOS64_T ZCALLBACK TellStream(voidpf opaque, voidpf) {
  auto& s = *static_cast<ArchiveStream*>(opaque);
  off_t at = ftello(s.file);
  if (at < 0) KeepFailure(s);
  return static_cast<ZPOS64_T>(at);
}

long ZCALLBACK SeekStream(voidpf opaque, voidpf, ZPOS64_T offset, int origin) {
  auto& s = *static_cast<ArchiveStream*>(opaque);
  int whence = origin == ZLIB_FILEFUNC_SEEK_CUR   ? SEEK_CUR
               : origin == ZLIB_FILEFUNC_SEEK_END ? SEEK_END
                                                  : SEEK_SET;
  if (fseeko(s.file, static_cast<off_t>(offset), whence) == 0) return 0;
  KeepFailure(s);
  return -1;
}

int ZCALLBACK CloseStream(voidpf opaque, voidpf) {
  auto& s = *static_cast<ArchiveStream*>(opaque);
  int result = std::fclose(s.file);
  s.file = nullptr;
  if (result != 0) KeepFailure(s);
  return result;
}

int ZCALLBACK StreamError(voidpf opaque, voidpf) {
  auto& s = *static_cast<ArchiveStream*>(opaque);
  return s.file && std::ferror(s.file) ? 1 : 0;
}

// The archive being written. It goes to a new file beside its name and is
// renamed into place once whole, so a failed or interrupted run leaves no
// archive behind, nor a cut-off one over an earlier archive of that name.
// One written directly (see StagedOutput) is what stood at its name, and
// stays.
class ArchiveWriter {
 public:
  explicit ArchiveWriter(const std::string& path) : path_(path), staged_(path), zip_(Open()) {}
  ~ArchiveWriter() {
    if (!zip_) return;
    zipClose(zip_, nullptr);
    staged_.Discard();
  }
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;

  // The member goes in already deflated: the library would otherwise mark
  // members it finds to be text, and every member is stored as binary.
  void Add(const std::string& name, const std::string& bytes) {
    std::string packed;
    zip_fileinfo info = MemberInfo();
    const std::string failed = "Unable to add " + name + " to archive " + path_;
    if (!Deflate(bytes, packed)) throw std::runtime_error(failed);
    int result = zipOpenNewFileInZip4_64(
        zip_, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
        Z_BEST_COMPRESSION, 1, -MAX_WBITS, MAX_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
        kMadeByUnix, IsUtf8Name(name) ? kUtf8NameFlag : 0, 0);
    if (result == ZIP_OK && stream_.err == 0)
      result = zipWriteInFileInZip(zip_, packed.data(), static_cast<unsigned>(packed.size()));
    if (result == ZIP_OK && stream_.err == 0)
      result = zipCloseFileInZipRaw64(zip_, bytes.size(), Crc(bytes));
    if (result != ZIP_OK || stream_.err != 0)
      throw std::runtime_error(Failure(failed, result, errno));
  }

  void Finish() {
    zipFile z = zip_;
    zip_ = nullptr;
    int result = zipClose(z, nullptr);
    if (result != ZIP_OK || stream_.err != 0) {
      int err = errno;
      staged_.Discard();
      throw std::runtime_error(Failure("Unable to write archive " + path_, result, err));
    }
    if (!staged_.Commit())
      throw std::runtime_error(WithReason("Unable to write archive " + path_, errno));
  }

 private:
  // The text of a failed zip call, with the system's reason when a call on
  // the file failed (err: errno right after the zip call).
  std::string Failure(const std::string& text, int result, int err) const {
    if (stream_.err != 0) return WithReason(text, stream_.err);
    return result == ZIP_ERRNO ? WithReason(text, err) : text;
  }

  // The stream over the new file's descriptor, or over the archive's own
  // name where it is written directly, handed to the library.
  zipFile Open() {
    const std::string failed = "Unable to create archive " + path_;
    if (staged_.error()) throw std::runtime_error(WithReason(failed, staged_.error()));
    stream_.file = staged_.OpenStream();
    if (!stream_.file) throw std::runtime_error(WithReason(failed, errno));
    zlib_filefunc64_def calls{OpenStream, ReadStream,  WriteStream, TellStream,
                              SeekStream, CloseStream, StreamError, &stream_};
    zipFile zip = zipOpen2_64(path_.c_str(), APPEND_STATUS_CREATE, nullptr, &calls);
    if (!zip) {
      int err = errno;
      if (stream_.file) std::fclose(stream_.file);
      stream_.file = nullptr;
      throw std::runtime_error(WithReason(failed, err));
    }
    return zip;
  }

  std::string path_;      // the archive's name, for the reports
  StagedOutput staged_;   // where the archive's bytes go until it is whole
  ArchiveStream stream_;  // the file the library writes
  zipFile zip_;           // the open archive; null once finished or closed
};

}  // namespace

void WriteBinaryFile(TPObject* top) {
  int32_t length = top->ImageLength;
  if (length < 0) length = 0;
  if (length > kHubSize) length = kHubSize;
  WriteFileBytes(Settings.OutputName + ".binary", top->ObjectImage, length);
}

void WriteEepromFile(TPObject* top) {
  WriteFileBytes(Settings.OutputName + ".eeprom", top->ObjectImage, kHubSize);
}

void WriteDatFile(TPObject* top, int32_t pcurr) {
  int32_t from = 20 + 4 * (top->PubCount + top->PriCount + top->ObjCount);
  int32_t to = pcurr > kHubSize ? kHubSize : pcurr;
  int32_t count = to - from;
  if (from < 0 || from >= kHubSize || count < 0) count = 0;
  WriteFileBytes(Settings.OutputName + ".dat", top->ObjectImage + (count > 0 ? from : 0), count);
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
    for (const std::string& f : Session.IncludedFiles) WriteReadmeLine(readme, MemberName(f));
  }
  WriteReadmeLine(readme, ",");
  if (Session.ObjectList)
    for (TToken* n = Session.ObjectList->Next; n; n = n->Next)
      if (TPObject* obj = LoadedObject(n))
        WriteReadmeLine(readme, " - " + MemberName(obj->FilePath));
  WriteReadmeLine(readme, ",");
  return readme;
}

std::string ArchiveFileName(const std::tm& when) {
  return Settings.OutputName + "-tvkc-archive-" + TwoDigits(when.tm_year) +
         TwoDigits(when.tm_mon + 1) + TwoDigits(when.tm_mday) + "-" + TwoDigits(when.tm_hour) +
         TwoDigits(when.tm_min) + TwoDigits(when.tm_sec) + ".zip";
}

std::string ArchiveFileNameNow() { return ArchiveFileName(LocalNow()); }

void RefuseOutputsThatAreInputs(const StringList& outputs) {
  // A path that does not exist yet cannot be an input: usually no output
  // exists, and then no input needs a look.
  std::vector<std::pair<const std::string*, FileIdentity>> existing;
  for (const std::string& out : outputs)
    if (FileIdentity id; FindFileIdentity(out, id)) existing.push_back({&out, id});
  if (existing.empty()) return;
  std::vector<const std::string*> inputs;
  if (Session.ObjectList)
    for (TToken* n = Session.ObjectList->Next; n; n = n->Next)
      if (TPObject* obj = LoadedObject(n)) {
        inputs.push_back(&obj->FilePath);
        for (const std::string& other : OtherPathsOf(n)) inputs.push_back(&other);
      }
  for (const std::string& f : Session.IncludedFiles) inputs.push_back(&f);
  for (const std::string& f : Settings.LibraryPathFiles) inputs.push_back(&f);
  std::vector<std::pair<const std::string*, FileIdentity>> read;
  for (const std::string* in : inputs)
    if (FileIdentity id; FindFileIdentity(*in, id)) read.push_back({in, id});
  // One file on disk, whatever the spelling: ./x, a symbolic or a hard link.
  for (const auto& [out, outId] : existing)
    for (const auto& [in, inId] : read)
      if (outId == inId)
        throw std::runtime_error("Unable to write file " + *out +
                                 ": it is an input of this compilation" +
                                 (*in != *out ? " (read as " + *in + ")" : ""));
}

void CreateSourceArchive(const std::string& path) {
  std::string readme = BuildArchiveReadme(LocalNow());

  // Members in order: every object's own file, as the readme lists them,
  // then the same files under each other name that names found them by (so
  // the unpacked sources still find them), every included file, the readme.
  // A zip cannot hold two members of one name, so a repeated name keeps the
  // first file: a link met early (C/x.spin to a.spin) leaves x.spin to
  // object x's own file.
  std::vector<std::pair<std::string, std::string>> members;
  std::unordered_set<std::string> names;
  auto add = [&](const std::string& name, std::string bytes) {
    if (names.insert(name).second) members.emplace_back(name, std::move(bytes));
  };
  if (Session.ObjectList) {
    for (TToken* n = Session.ObjectList->Next; n; n = n->Next)
      if (TPObject* obj = LoadedObject(n)) add(MemberName(obj->FilePath), ReadFileBytes(obj->FilePath));
    for (TToken* n = Session.ObjectList->Next; n; n = n->Next)
      if (LoadedObject(n))
        for (const std::string& other : OtherPathsOf(n)) {
          std::string name = MemberName(other);
          if (!names.count(name)) add(name, ReadFileBytes(other));  // read only when stored
        }
  }
  for (const std::string& f : Session.IncludedFiles) add(MemberName(f), ReadFileBytes(f));
  add("_readme_.txt", readme);

  ArchiveWriter archive(path);
  for (const auto& [name, bytes] : members) archive.Add(name, bytes);
  archive.Finish();
}
