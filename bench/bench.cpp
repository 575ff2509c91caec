// Compile-time benchmark: the largest programs of the reference corpus and
// generated programs with a lot of source that still fit into 32 KB (50
// objects; one object of 10,000 and one of 100,000 lines). Prints lines per
// second and checks that compile time grows linearly with the source.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/corpus_row.h"
#include "support/files.h"
#include "support/run_tool.h"

namespace fs = std::filesystem;

namespace {

struct Run {
  double seconds = 0;  // wall clock
  double cpu = 0;      // user + system time of the compiler
  long lines = 0;
  int code = -1;
  std::string out;
};

using tvktest::Quote;

double ChildrenCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

Run Compile(const std::string& tvkc, const std::string& dir, const std::string& args) {
  Run r;
  double cpu0 = ChildrenCpuSeconds();
  auto t0 = std::chrono::steady_clock::now();
  tvktest::RunResult run = tvktest::RunIn(dir, Quote(tvkc) + " " + args);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  r.cpu = ChildrenCpuSeconds() - cpu0;
  r.code = run.code;
  r.out = std::move(run.out);
  // "Compiled <n> Lines of Code in <s> Seconds" (the banner's build line also
  // begins with "Compiled").
  size_t at = r.out.find(" Lines of Code");
  if (at != std::string::npos) {
    size_t from = r.out.rfind(' ', at - 1);
    if (from != std::string::npos) r.lines = std::atol(r.out.c_str() + from + 1);
  }
  return r;
}

// Best of a few runs, by processor time, to keep the load of other programs
// on the machine out.
Run Best(const std::string& tvkc, const std::string& dir, const std::string& args, int times) {
  Run best;
  for (int i = 0; i < times; ++i) {
    Run r = Compile(tvkc, dir, args);
    if (i == 0 || r.cpu < best.cpu) best = r;
  }
  return best;
}

// `known` is the number of source lines when the caller knows it, for a
// compiler that does not count them.
void Report(const std::string& name, Run r, long known = 0) {
  if (r.lines == 0) r.lines = known;
  double rate = r.cpu > 0 ? r.lines / r.cpu : 0;
  bool ok = r.code == 0 && r.out.find("Error") == std::string::npos;
  std::printf("%-40s %7ld lines %8.4f s cpu %8.4f s wall %10.0f lines/s%s\n", name.c_str(),
              r.lines, r.cpu, r.seconds, rate, ok ? "" : "  (compile failed)");
}

void Write(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// One object with `lines` lines: CON definitions (many sharing an initial, as
// real programs' names do), comments of both kinds, and a few methods.
std::string BigObject(int lines) {
  std::ostringstream s;
  int written = 0;
  s << "CON\n";
  ++written;
  int defs = 0;
  int methods = 4;
  int tail = 6 * methods + 4;
  while (written < lines - tail) {
    int k = written % 10;
    if (k == 3) {
      s << "  ' a comment line about constant " << defs << "\n";
    } else if (k == 7) {
      s << "  { a block comment " << defs << " }\n";
    } else if (k == 9 && defs > 0) {
      s << "  K_" << defs << " = K_" << (defs - 1) << " + 3   ' derived\n";
      ++defs;
    } else {
      s << "  K_" << defs << " = " << (defs * 7 % 100000) << "\n";
      ++defs;
    }
    ++written;
  }
  s << "VAR\n  long total\n";
  written += 2;
  for (int m = 0; m < methods; ++m) {
    s << (m == 0 ? "PUB main" : "PRI step" + std::to_string(m)) << " | i\n";
    s << "  total := K_" << (defs / (m + 2)) << "\n";
    s << "  repeat i from 0 to K_3\n";
    s << "    total += i * K_" << (defs - 1) << "\n";
    s << (m + 1 < methods ? "  step" + std::to_string(m + 1) + "\n" : "  total := 0\n");
    s << "\n";
    written += 6;
  }
  while (written < lines) {
    s << "' end\n";
    ++written;
  }
  return s.str();
}

// A top object naming 49 sub-objects, each with constants, variables, a DAT
// block and methods; about 300 bytes of image per object.
void FiftyObjects(const fs::path& dir) {
  std::ostringstream top;
  top << "CON\n  _clkmode = xtal1 + pll16x\n  _xinfreq = 5_000_000\nOBJ\n";
  for (int i = 1; i < 50; ++i) top << "  o" << i << " : \"part" << i << "\"\n";
  top << "PUB main\n";
  for (int i = 1; i < 50; ++i) top << "  o" << i << ".start(" << i << ")\n";
  Write(dir / "fifty.spin", top.str());
  for (int i = 1; i < 50; ++i) {
    std::ostringstream s;
    s << "' part " << i << " of the generated program\nCON\n";
    for (int c = 0; c < 60; ++c) s << "  P" << c << " = " << (c * i) << "\n";
    s << "VAR\n  long count, buf[4]\n";
    s << "PUB start(n) | j\n  count := n + P" << (i % 60) << "\n";
    s << "  repeat j from 0 to 3\n    buf[j] := j * n\n  return twice(count)\n";
    s << "PRI twice(x)\n  result := x * 2 + @table\n";
    s << "DAT\n  table long " << i << ", P1, P2, P3\n";
    for (int c = 0; c < 40; ++c) s << "  ' filler comment " << c << "\n";
    Write(dir / ("part" + std::to_string(i) + ".spin"), s.str());
  }
}

struct CorpusRow {
  std::string source, extra;
  long bytes = 0;
};

std::vector<CorpusRow> LargestCorpusRows(const std::string& corpus, size_t count) {
  std::vector<CorpusRow> rows;
  for (const tvktest::TsvRow& f : tvktest::ReadTsv(corpus + "/programs.tsv")) {
    if (f.size() < 5) continue;
    rows.push_back({f[tvktest::ccSource], f[tvktest::ccExtraLibrary],
                    std::atol(f[tvktest::ccBytes].c_str())});
  }
  std::sort(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.bytes > b.bytes; });
  if (rows.size() > count) rows.resize(count);
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  // --write <dir> [lines...]: only write the generated programs (and one
  // object of each number of lines given, as lines<n>.spin), for profiling.
  if (argc > 2 && std::string(argv[1]) == "--write") {
    fs::path out = argv[2];
    fs::create_directories(out);
    FiftyObjects(out);
    Write(out / "small.spin", BigObject(10000));
    Write(out / "large.spin", BigObject(100000));
    for (int i = 3; i < argc; ++i)
      Write(out / ("lines" + std::string(argv[i]) + ".spin"), BigObject(std::atoi(argv[i])));
    return 0;
  }
  std::string tvkc = argc > 1 ? argv[1] : TVKC_PATH;
  std::string shared = argc > 2 ? argv[2] : TVK_SHARED_DIR;
  fs::path work = fs::temp_directory_path() / ("tvkbench-" + std::to_string(getpid()));
  fs::create_directories(work);

  std::printf("tvkc: %s\n\n", tvkc.c_str());
  std::string corpus = shared + "/corpus";
  if (fs::exists(corpus + "/programs.tsv")) {
    for (const CorpusRow& row : LargestCorpusRows(corpus, 8)) {
      std::string args = tvktest::CorpusRowArgs(corpus, row.extra, row.source);
      fs::path dir = work / "corpus";
      fs::create_directories(dir);
      std::string name = row.source.substr(row.source.find_last_of('/') + 1);
      Report("corpus " + name.substr(0, 33), Best(tvkc, dir.string(), args, 3));
    }
  } else {
    std::printf("(no corpus at %s)\n", corpus.c_str());
  }

  fs::path fifty = work / "fifty";
  fs::create_directories(fifty);
  FiftyObjects(fifty);
  Report("generated: 50 objects", Best(tvkc, fifty.string(), "-b fifty.spin", 3), 49 * 120 + 104);

  fs::path big = work / "big";
  fs::create_directories(big);
  Write(big / "small.spin", BigObject(10000));
  Write(big / "large.spin", BigObject(100000));
  Run small = Best(tvkc, big.string(), "-b small.spin", 7);
  Run large = Best(tvkc, big.string(), "-b large.spin", 5);
  Report("generated: one object, 10,000 lines", small, 10000);
  Report("generated: one object, 100,000 lines", large, 100000);

  fs::remove_all(work);
  double ratio = small.cpu > 0 ? large.cpu / small.cpu : 0;
  std::printf("\n100,000 lines take %.1f times as long as 10,000 lines (at most about 10)\n", ratio);
  return ratio <= 12.0 ? 0 : 1;
}
