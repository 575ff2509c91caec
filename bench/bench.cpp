// Compile-time benchmark: the start-up of tvkc (-vn), the hello example, the
// largest programs of the reference corpus and generated programs with a lot
// of source that still fit into 32 KB (50 objects; one object of 10,000,
// 100,000 and 200,000 lines; one CON line of 1 MB). Prints processor time,
// lines per second and the peak memory of each run (and, for the largest
// sources, per byte of source), and with --callgrind (where valgrind is installed)
// the instructions of one run of each case under callgrind, which do not
// depend on the load of the machine. Checks that compile time grows linearly
// with the source.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/corpus_row.h"
#include "support/files.h"

namespace fs = std::filesystem;

namespace {

struct Run {
  double seconds = 0;  // wall clock
  double cpu = 0;      // user + system time of the compiler
  long maxRssKb = 0;   // peak resident memory of the compiler
  long long instructions = -1;  // under callgrind; -1 when not counted
  long lines = 0;
  int code = -1;
  std::string out;
};

// Runs argv[0] with its arguments in dir, stdout and stderr together. The
// figures are the child's own, from wait4, so nothing else that runs on the
// machine counts in them.
Run Spawn(const std::vector<std::string>& argv, const std::string& dir) {
  Run r;
  int fds[2];
  if (pipe(fds) != 0) return r;
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int null = open("/dev/null", O_RDONLY);
    if (chdir(dir.c_str()) != 0 || null < 0) _exit(127);
    dup2(null, 0);
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[0]);
    close(fds[1]);
    execv(args[0], args.data());
    _exit(127);
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return r;
  }
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  rusage u{};
  wait4(pid, &status, 0, &u);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  r.cpu = u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
  r.maxRssKb = u.ru_maxrss;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // "Compiled <n> Lines of Code in <s> Seconds" (the banner's build line also
  // begins with "Compiled").
  size_t at = r.out.find(" Lines of Code");
  if (at != std::string::npos) {
    size_t from = r.out.rfind(' ', at - 1);
    if (from != std::string::npos) r.lines = std::atol(r.out.c_str() + from + 1);
  }
  return r;
}

// The first executable of that name on PATH, or "".
std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

struct Case {
  std::string name;
  std::string dir;
  std::vector<std::string> args;  // tvkc's arguments
  long knownLines = 0;            // source lines, for a run that counts none
  int times = 3;                  // runs, of which the one with least processor time counts
  bool startUp = false;           // a run that compiles nothing: exit code 1 is its success
};

struct Bench {
  std::string tvkc;
  std::string valgrind;  // empty: instructions are not counted

  Run Measure(const Case& c) const {
    std::vector<std::string> argv{tvkc};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Run best;
    long peak = 0;
    for (int i = 0; i < c.times; ++i) {
      Run r = Spawn(argv, c.dir);
      peak = std::max(peak, r.maxRssKb);
      if (i == 0 || r.cpu < best.cpu) best = r;
    }
    best.maxRssKb = peak;
    if (best.lines == 0) best.lines = c.knownLines;
    if (!valgrind.empty()) {
      std::vector<std::string> cg{valgrind, "--tool=callgrind", "--callgrind-out-file=/dev/null"};
      cg.insert(cg.end(), argv.begin(), argv.end());
      Run counted = Spawn(cg, c.dir);
      size_t at = counted.out.find("Collected : ");
      if (at != std::string::npos) best.instructions = std::atoll(counted.out.c_str() + at + 12);
    }
    return best;
  }
};

bool Succeeded(const Case& c, const Run& r) {
  if (c.startUp) return r.code == 1 && !r.out.empty();
  return r.code == 0 && r.out.find("Error") == std::string::npos;
}

void PrintHeader(bool counting) {
  std::printf("%-40s %7s %9s %9s %10s %9s", "case", "lines", "cpu s", "wall s", "lines/s",
              "peak RSS");
  if (counting) std::printf(" %14s", "instructions");
  std::printf("\n");
}

void Report(const Case& c, const Run& r, bool counting) {
  double rate = r.cpu > 0 && r.lines > 0 ? r.lines / r.cpu : 0;
  std::printf("%-40s %7ld %9.4f %9.4f %10.0f %6.1f MB", c.name.substr(0, 40).c_str(), r.lines,
              r.cpu, r.seconds, rate, r.maxRssKb / 1024.0);
  if (counting) {
    if (r.instructions >= 0) std::printf(" %12.3f M", r.instructions / 1e6);
    else std::printf(" %14s", "-");
  }
  std::printf("%s\n", Succeeded(c, r) ? "" : "  (run failed)");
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

// One CON line of about 1 MB: a constant summed from 500,000 terms.
std::string LongConLine() {
  std::string s = "CON\n  X = 1";
  for (int i = 1; i < 500000; ++i) s += "+1";
  return s + "\nPUB main\n  result := X\n";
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

constexpr int kGeneratedLines[] = {10000, 100000, 200000};

// 200000 as "200,000".
std::string Grouped(long n) {
  std::string digits = std::to_string(n), r;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) r += ',';
    r += digits[i];
  }
  return r;
}

using Measurer = std::function<Run(const Case&)>;

// --write <dir> [lines...]: only writes the generated programs (and one
// object of each number of lines given, as lines<n>.spin), for profiling.
int WriteOnly(const fs::path& out, int first, int argc, char** argv) {
  fs::create_directories(out);
  FiftyObjects(out);
  Write(out / "small.spin", BigObject(10000));
  Write(out / "large.spin", BigObject(100000));
  for (int i = first; i < argc; ++i)
    Write(out / ("lines" + std::string(argv[i]) + ".spin"), BigObject(std::atoi(argv[i])));
  return 0;
}

// The largest programs of the corpus, when there is one.
void MeasureCorpus(const std::string& shared, const fs::path& work, const Measurer& measure) {
  std::string corpus = shared + "/corpus";
  if (!fs::exists(corpus + "/programs.tsv")) {
    std::printf("(no corpus at %s)\n", corpus.c_str());
    return;
  }
  fs::path dir = work / "corpus";
  fs::create_directories(dir);
  for (const CorpusRow& row : LargestCorpusRows(corpus, 8)) {
    std::vector<std::string> args{"-b"};
    if (!row.extra.empty()) args.insert(args.end(), {"-L", corpus + "/" + row.extra});
    args.push_back(corpus + "/" + row.source);
    std::string name = row.source.substr(row.source.find_last_of('/') + 1);
    measure({"corpus " + name, dir.string(), args});
  }
}

// One generated object of each size in kGeneratedLines, in that order.
std::vector<Run> MeasureGenerated(const fs::path& work, const Measurer& measure) {
  fs::path big = work / "big";
  fs::create_directories(big);
  std::vector<Run> generated;
  for (int lines : kGeneratedLines) {
    std::string file = "lines" + std::to_string(lines) + ".spin";
    Write(big / file, BigObject(lines));
    std::string name = "generated: one object, " + Grouped(lines) + " lines";
    generated.push_back(measure({name, big.string(), {"-b", file}, lines, lines > 100000 ? 3 : 5}));
  }
  return generated;
}

struct MemoryRow {
  const char* name;
  Run run;
  size_t sourceBytes;
};

// Peak memory against the size of the source it came from.
void ReportMemory(const std::vector<MemoryRow>& rows) {
  std::printf("\npeak memory per byte of source:\n");
  for (const MemoryRow& m : rows)
    std::printf("  %-22s %8.1f MB for %6.2f MB of source: %5.1f times\n", m.name,
                m.run.maxRssKb / 1024.0, m.sourceBytes / 1048576.0,
                m.run.maxRssKb * 1024.0 / static_cast<double>(m.sourceBytes));
}

// The cost per line and how it grows with size; 0 while the growth stays
// within its bounds.
int ReportScaling(const std::vector<Run>& generated, bool counting) {
  std::printf("\nper source line of the generated objects:\n");
  for (size_t i = 0; i < generated.size(); ++i) {
    const Run& r = generated[i];
    std::printf("  %7s lines: %7.3f us cpu", Grouped(kGeneratedLines[i]).c_str(),
                r.cpu / kGeneratedLines[i] * 1e6);
    if (r.instructions >= 0)
      std::printf(", %8.0f instructions", static_cast<double>(r.instructions) / kGeneratedLines[i]);
    std::printf("\n");
  }
  // Instructions do not vary from run to run; processor time does.
  auto cost = [&](const Run& r) {
    return counting && r.instructions > 0 ? static_cast<double>(r.instructions) : r.cpu;
  };
  const char* unit = counting ? "instructions" : "processor time";
  double tenfold = cost(generated[0]) > 0 ? cost(generated[1]) / cost(generated[0]) : 0;
  double twofold = cost(generated[1]) > 0 ? cost(generated[2]) / cost(generated[1]) : 0;
  std::printf("\nby %s: 100,000 lines cost %.2f times 10,000 lines (at most 12)\n", unit, tenfold);
  std::printf("by %s: 200,000 lines cost %.2f times 100,000 lines (at most 2.2)\n", unit, twofold);
  return tenfold <= 12.0 && twofold <= 2.2 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> positional;
  bool callgrind = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--callgrind") {
      callgrind = true;
    } else if (a == "--write" && i + 1 < argc) {
      fs::path out = argv[i + 1];
      return WriteOnly(out, i + 2, argc, argv);
    } else {
      positional.push_back(a);
    }
  }
  Bench bench;
  bench.tvkc = fs::absolute(positional.size() > 0 ? positional[0] : TVKC_PATH).string();
  std::string shared = positional.size() > 1 ? positional[1] : TVK_SHARED_DIR;
  if (callgrind) {
    bench.valgrind = FindOnPath("valgrind");
    if (bench.valgrind.empty()) std::printf("(valgrind is not installed: no instruction counts)\n");
  }
  bool counting = !bench.valgrind.empty();
  fs::path work = fs::temp_directory_path() / ("tvkbench-" + std::to_string(getpid()));
  fs::create_directories(work);

  std::printf("tvkc: %s\n", bench.tvkc.c_str());
  if (counting) std::printf("instructions: one run of each case under callgrind\n");
  std::printf("\n");
  PrintHeader(counting);
  Measurer measure = [&](const Case& c) {
    Run r = bench.Measure(c);
    Report(c, r, counting);
    std::fflush(stdout);
    return r;
  };

  fs::path empty = work / "empty";
  fs::create_directories(empty);
  measure({"start-up: tvkc -vn", empty.string(), {"-vn"}, 0, 7, true});
  measure({"hello: tvkc -b hello.spin", empty.string(),
           {"-b", std::string(TVK_SOURCE_DIR) + "/examples/hello.spin"}, 0, 7});
  MeasureCorpus(shared, work, measure);

  fs::path fifty = work / "fifty";
  fs::create_directories(fifty);
  FiftyObjects(fifty);
  measure({"generated: 50 objects", fifty.string(), {"-b", "fifty.spin"}, 49 * 120 + 104});

  std::vector<Run> generated = MeasureGenerated(work, measure);
  fs::path line = work / "line";
  fs::create_directories(line);
  const std::string longLine = LongConLine();
  Write(line / "line.spin", longLine);
  Run lineRun = measure({"generated: one CON line of 1 MB", line.string(), {"-b", "line.spin"}, 4});
  const size_t bigBytes = fs::file_size(work / "big" / "lines200000.spin");
  fs::remove_all(work);
  ReportMemory({{"200,000-line object", generated.back(), bigBytes},
                {"one CON line of 1 MB", lineRun, longLine.size()}});
  return ReportScaling(generated, counting);
}
