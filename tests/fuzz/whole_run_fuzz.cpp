// Fuzz target: a whole run, in process, in a temporary folder.
//
// The input is a Keyword file, then a form feed (code 12), then the data
// file; without a form feed the data file is empty. The Keyword file is
// made mostly well-formed before the run: every line that the Keyword file
// reader would hand over as $INPUT, $OUTPUT, $SPOUTPUT or $SPINPUT gets a
// file name from a fixed list (good names, a missing folder, /dev/full, a
// directory, an input file, the head file, a wildcard, other spellings
// of one output: "./o.out", a trailing blank, the folder's absolute path,
// the way through its parent, a symbolic link to it), so that the run
// never writes outside its folder; every $DO line gets a small count (a
// loop condition is always false), and at most three loops turn more than
// once, so that the run ends in bounded time.
//
// The run is driver::runKorvant with a capturing console: a fault, a
// platform failure or a break is an ordinary return with a status. A
// finding is a crash, a sanitizer report, an exception that escapes
// runKorvant, another status than 0 or 1, a changed Keyword file, a
// changed data file when the run read it, a run that ends with status 0
// but leaves "KORVANT.$$$" behind or lacks one of its output files, a run
// that ends with a fault but changed the earlier outputs o.out and s.spo,
// and any temporary output file left behind.
//
// Each input runs twice, from the same files: with the text algorithm
// alone on one thread, and with plans and the passes on two to four
// threads in chunks of one to three line groups (one in four with a small
// budget for the records of chunks). Both runs must end with
// the same status, console and files, byte for byte; the checks above
// apply to the second run.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "run/keyword_reader.h"
#include "driver/run_phases.h"
#include "run/run_state.h"
#include "run/run_support.h"
#include "keywords/keyword_table.h"
#include "keywords/line_split.h"
#include "platform/files.h"
#include "platform/text.h"

namespace {

std::string gDir;
std::string gHome;  // the folder the fuzzer started in: its findings go there

const char* const kInputNames[] = {"d.dat", "\"d.dat\"", "D.DAT", "dir", "missing.dat",
                                   "d*.dat", "k.key", "KORVANT.$$$", "./korvant.$$$"};
// Output names; the spellings of o.out that need the folder's own path are
// added when the folder is made.
std::vector<std::string> gOutputNames = {"o.out", "s.spo", "\"o.out\"", "nodir/x.out",
                                         "/dev/full", "KORVANT.$$$", "d.dat", "k.key",
                                         "dir", "o*.out", "O.OUT", "./o.out", "\"o.out \"",
                                         "link.out", "dir/../s.spo", "./KORVANT.$$$"};
const char* const kSpecInputNames[] = {"d.dat", "k.key", "missing.spi", "dir", "o.out",
                                       "KORVANT.$$$"};
const char kEarlierOutput[] = "; an earlier run's output\r\n";
const char* const kSmallCounts[] = {"2", "3", "2.5", "1", "0", "(0)"};
const char* const kOnceCounts[] = {"1", "0", "0.9", "-2", "1.4", "\"1\""};

template <size_t N>
const char* pick(const char* const (&names)[N], uint32_t hash) {
  return names[hash % N];
}

const std::string& pick(const std::vector<std::string>& names, uint32_t hash) {
  return names[hash % names.size()];
}

uint32_t hashOf(std::string_view text) {
  uint32_t h = 2166136261u;
  for (char c : text) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h;
}

void writeBytes(const std::string& name, std::string_view bytes) {
  FILE* out = std::fopen(name.c_str(), "wb");
  if (!out) std::abort();
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) {
    std::abort();
  }
  std::fclose(out);
}

std::string readBytes(const std::string& name) {
  std::string all;
  FILE* in = std::fopen(name.c_str(), "rb");
  if (!in) return "<missing>";
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) all.append(buf, n);
  std::fclose(in);
  return all;
}

bool exists(const char* name) {
  struct stat info {};
  return ::stat(name, &info) == 0;
}

// Physical lines as the line reader cuts them: at LF, CR+LF or a lone CR.
std::vector<std::string> physicalLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '\n' || text[i] == '\r') {
      lines.emplace_back(text.substr(start, i - start));
      i += (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      start = i;
    } else {
      ++i;
    }
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

// Rewrites the lines that name files or open loops; every other line stays.
std::string tamedKeywordFile(std::string_view text) {
  std::vector<std::string> lines = physicalLines(text);
  std::string raw(text);
  writeBytes("k.key", raw);
  platform::LineReader file;
  file.open("k.key", false);
  std::string rawLine, cleaned;
  int64_t counter = 0;
  run::Fields fields;
  int loops = 0;
  for (;;) {
    run::readKeywordLine(file, rawLine, cleaned, counter);
    if (cleaned.empty()) break;
    if (counter < 1 || counter > static_cast<int64_t>(lines.size())) std::abort();
    std::string& line = lines[static_cast<size_t>(counter - 1)];
    keywords::splitLine(cleaned, false, fields);
    std::string name = fields.name;
    platform::toUpperAscii(name);
    if (name.empty() || name[0] != '$') continue;
    uint32_t h = hashOf(line);
    switch (keywords::findKeyword(name)) {
      case run::kInput:
        line = "$INPUT = " + std::string(pick(kInputNames, h));
        break;
      case run::kOutput:
        line = "$OUTPUT = " + pick(gOutputNames, h);
        break;
      case run::kSpOutput:
        line = "$SPOUTPUT = " + pick(gOutputNames, h);
        break;
      case run::kSpInput:
        line = "$SPINPUT = " + std::string(pick(kSpecInputNames, h));
        break;
      case run::kDo:
        // at most three loops run more than once: the work stays bounded
        line = "$DO = " + std::string(++loops <= 3 ? pick(kSmallCounts, h) : pick(kOnceCounts, h));
        break;
      default:
        break;
    }
  }
  file.close();
  std::string out;
  for (const std::string& line : lines) {
    out += line;
    out += '\n';
  }
  return out;
}

/// The names in the working folder but the folder "dir".
std::vector<std::string> namesInFolder() {
  DIR* d = ::opendir(".");
  if (!d) std::abort();
  std::vector<std::string> names;
  while (struct dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != ".." && n != "dir") names.push_back(n);
  }
  ::closedir(d);
  return names;
}

void emptyFolder() {
  for (const std::string& n : namesInFolder()) ::unlink(n.c_str());
}

/// The text with the time of the run ("Run on " and 19 characters) masked.
std::string withoutRunTime(std::string text) {
  const std::string mark = "Run on ";
  for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) {
    const size_t from = at + mark.size();
    text.replace(from, std::min<size_t>(19, text.size() - from), "<time>");
  }
  return text;
}

/// Every file of the folder, by name, with its bytes (the run time masked).
std::string folderBytes() {
  std::vector<std::string> names = namesInFolder();
  std::sort(names.begin(), names.end());
  std::string all;
  for (const std::string& n : names) {
    all += "== " + n + "\n" + withoutRunTime(readBytes(n)) + "\n";
  }
  return all;
}

void removeFolder() {
  std::string command = "rm -rf '" + gDir + "'";
  if (std::system(command.c_str()) != 0) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  char pattern[] = "/tmp/korvant-run-fuzz-XXXXXX";
  const char* dir = mkdtemp(pattern);
  char* home = ::getcwd(nullptr, 0);
  if (!dir || !home) std::abort();
  gDir = dir;
  gHome = home;
  std::free(home);
  // A finding is written while the run's folder is the current one: name
  // the starting folder for it, unless the caller named one.
  bool named = false;
  for (int i = 1; i < *argc; ++i) {
    named = named || std::string_view((*argv)[i]).substr(0, 17) == "-artifact_prefix=";
  }
  if (!named) {
    static std::string flag = "-artifact_prefix=" + gHome + "/";
    static std::vector<char*> args;
    args.assign(*argv, *argv + *argc);
    args.insert(args.begin() + 1, &flag[0]);
    args.push_back(nullptr);
    *argv = args.data();
    ++*argc;
  }
  ::mkdir((gDir + "/dir").c_str(), 0777);
  gOutputNames.push_back(gDir + "/o.out");
  gOutputNames.push_back("../" + gDir.substr(gDir.rfind('/') + 1) + "/s.spo");
  if (!std::freopen("/dev/null", "r", stdin)) std::abort();  // the prompt never waits
  std::atexit(removeFolder);
  return 0;
}

namespace {

void runOne(const uint8_t* data, size_t size) {
  emptyFolder();
  std::string_view all(reinterpret_cast<const char*>(data), size);
  size_t cut = all.find('\f');
  std::string_view keywordPart = all.substr(0, cut);
  std::string_view dataPart = cut == std::string_view::npos ? std::string_view() : all.substr(cut + 1);

  const std::string keywordFile = tamedKeywordFile(keywordPart);

  // The text algorithm alone first: what it leaves is the reference.
  writeBytes("k.key", keywordFile);
  writeBytes("d.dat", dataPart);
  writeBytes("o.out", kEarlierOutput);
  writeBytes("s.spo", kEarlierOutput);
  if (::symlink("o.out", "link.out") != 0) std::abort();
  int referenceStatus;
  std::string referenceConsole, referenceFiles;
  {
    auto state = std::make_unique<run::RunState>();
    state->console.capture = true;
    state->evalCache->fastEvaluation = false;
    ::setenv("KORVANT_THREADS", "1", 1);
    ::unsetenv("KORVANT_TEST_CHUNK_LINES");
    referenceStatus = driver::runKorvant(*state, "k.key");
    referenceConsole = withoutRunTime(std::move(state->console.captured));
  }
  referenceFiles = folderBytes();
  emptyFolder();

  writeBytes("k.key", keywordFile);
  writeBytes("d.dat", dataPart);
  writeBytes("o.out", kEarlierOutput);
  writeBytes("s.spo", kEarlierOutput);
  if (::symlink("o.out", "link.out") != 0) std::abort();
  int status;
  std::string outputName, specOutputName, console;
  bool dataIsInput = false;  // an output may replace d.dat when it is no input
  {
    auto state = std::make_unique<run::RunState>();
    state->console.capture = true;
    const uint32_t h = hashOf(all);
    ::setenv("KORVANT_THREADS", std::to_string(2 + h % 3).c_str(), 1);
    ::setenv("KORVANT_TEST_CHUNK_LINES", std::to_string(1 + (h / 3) % 3).c_str(), 1);
    // one run in four with records of chunks that hold a group or two at most
    if ((h / 9) % 4 == 0) {
      ::setenv("KORVANT_TEST_RECORD_BYTES", std::to_string(400 + (h / 36) % 1600).c_str(), 1);
    } else {
      ::unsetenv("KORVANT_TEST_RECORD_BYTES");
    }
    status = driver::runKorvant(*state, "k.key");
    outputName = state->settings.outputFileName;
    specOutputName = state->settings.specOutputFileName;
    console = std::move(state->console.captured);
    for (const std::string* input :
         {&state->settings.inputFileName, &state->settings.specInputFileName}) {
      std::string found = platform::findExistingFile(*input);
      dataIsInput = dataIsInput || (!found.empty() && platform::sameFile(found, "d.dat"));
    }
  }
  auto finding = [&](const std::string& what) {
    std::fprintf(stderr, "%s\n--- console:\n%s---\n", what.c_str(), console.c_str());
    std::abort();
  };
  if (status != referenceStatus || withoutRunTime(console) != referenceConsole) {
    finding("with plans and threads: status " + std::to_string(status) + ", text algorithm alone: status " +
            std::to_string(referenceStatus) + "\n--- console of the text algorithm alone:\n" +
            referenceConsole);
  }
  if (folderBytes() != referenceFiles) {
    finding("the files differ from those of the text algorithm alone:\n--- with plans and threads:\n" +
            folderBytes() + "--- text algorithm alone:\n" + referenceFiles);
  }
  if (status != 0 && status != 1) finding("exit status " + std::to_string(status));
  if (readBytes("k.key") != keywordFile) finding("the Keyword file was changed");
  if (dataIsInput && readBytes("d.dat") != dataPart) finding("the data file was changed");
  for (const char* folder : {".", "dir"}) {
    DIR* d = ::opendir(folder);
    if (!d) std::abort();
    std::string left;
    while (struct dirent* e = ::readdir(d)) {
      if (platform::isTemporaryOutputName(e->d_name)) left = e->d_name;
    }
    ::closedir(d);
    if (!left.empty()) finding("temporary output " + left + " left behind");
  }
  if (status != 0) {
    // an output is replaced only at the normal end
    for (const char* name : {"o.out", "s.spo"}) {
      if (readBytes(name) != kEarlierOutput) finding(std::string(name) + " changed by a failed run");
    }
  }
  if (status == 0) {
    if (exists("KORVANT.$$$")) finding("KORVANT.$$$ left after a normal end");
    for (const std::string* name : {&outputName, &specOutputName}) {
      if (platform::findExistingFile(run::trimmed(*name)).empty()) {  // created trimmed
        finding("output file \"" + *name + "\" missing after a normal end");
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (::chdir(gDir.c_str()) != 0) std::abort();
  runOne(data, size);
  if (::chdir(gHome.c_str()) != 0) std::abort();
  return 0;
}
