// Fuzz target: the parameter-file reader with the command line, and the parameter checks.
//
// An input holds up to three parts separated by the line "%%": the main parameter file, the
// extra parameter file, and command-line words, one per line. The two files are written to
// scratch files named with -m and -e ahead of the fuzzed words, so the reader never opens
// anything else. Rules checked besides the sanitizers': a stopped run has said why, and a run
// that gets through has every required value set within its bounds.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "base/message.h"
#include "base/params.h"
#include "report/checks.h"

namespace {

constexpr size_t kMaxWords = 64;

// Splits the input at each separator line "\n%%\n" (or at a leading "%%\n").
std::vector<std::string> SplitParts(const char* data, size_t size) {
  std::vector<std::string> parts(1);
  const std::string text(data, size);
  size_t start = 0;
  if (text.compare(0, 3, "%%\n") == 0) {
    parts.emplace_back();
    start = 3;
  }
  while (start <= text.size()) {
    const size_t at = text.find("\n%%\n", start);
    if (at == std::string::npos) {
      parts.back() += text.substr(start);
      break;
    }
    parts.back() += text.substr(start, at + 1 - start);
    parts.emplace_back();
    start = at + 4;
  }
  return parts;
}

void CheckSettled() {
  if (DATAFILE[0] == '\0') Fail("run accepted without a data file name");
  if (strnlen(DATAFILE, TEXTLEN) >= static_cast<size_t>(TEXTLEN)) Fail("DATAFILE unterminated");
  if (strnlen(OUTFILE, TEXTLEN) >= static_cast<size_t>(TEXTLEN)) Fail("OUTFILE unterminated");
  if (NUMINDS <= 0 || NUMLOCI <= 0) Fail("run accepted without individuals or loci");
  if (LABEL == -1 || POPDATA == -1 || POPFLAG == -1 || PHENOTYPE == -1)
    Fail("run accepted with a required column flag unset");
  if (EXTRACOLS < 0) Fail("run accepted with negative EXTRACOLS");
  if (MAXPOPS < 1) Fail("run accepted without clusters");
  if (LINES < 1) Fail("run accepted without allele copies");
  if (UPDATEFREQ <= 0) Fail("UPDATEFREQ not positive");
  if (SITEBYSITE && !LINKAGE) Fail("SITEBYSITE left on without LINKAGE");
  if (LINKAGE && NOADMIX) Fail("LINKAGE and NOADMIX accepted together");
  // The keys of the further starts, burn-in and location prior.
  if (EMSTARTS < 0 || EMSTARTS > 1024 || (EMSTARTS > 0 && EMSTEPS < 1))
    Fail("EMSTARTS or EMSTEPS accepted out of range");
  if (EMSCREEN < 1) Fail("EMSCREEN accepted below 1");
  if (ADAPTBURNIN != 0 && ADAPTBURNIN != 1) Fail("ADAPTBURNIN accepted neither 0 nor 1");
  if (ADAPTBURNIN && (BURNIN < 200 || MAXBURNIN < BURNIN ||
                      static_cast<long long>(MAXBURNIN) + NUMREPS > INT32_MAX))
    Fail("ADAPTBURNIN accepted with a burn-in out of range");
  if (LOCPRIOR != 0 && LOCPRIOR != 1) Fail("LOCPRIOR accepted neither 0 nor 1");
  if (LOCPRIOR) {
    if ((LOCISPOP != 0 && LOCISPOP != 1) || (LOCGAMMA != 0 && LOCGAMMA != 1))
      Fail("LOCISPOP or LOCGAMMA accepted neither 0 nor 1");
    if (LINKAGE || MARGINALQ) Fail("LOCPRIOR accepted with LINKAGE or MARGINALQ");
    if (LOCISPOP && !POPDATA) Fail("LOCISPOP accepted without a population column");
    const long long leading = (LABEL != 0) + (POPDATA != 0) + (POPFLAG != 0);
    const long long last = leading + static_cast<long long>(EXTRACOLS) + (PHENOTYPE != 0);
    if (!LOCISPOP && (LOCCOL <= leading || LOCCOL > last))
      Fail("LOCCOL accepted outside the extra columns");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> parts =
      SplitParts(reinterpret_cast<const char*>(data), size);
  const std::string main_path = ScratchDir() + "/mainparams";
  const std::string extra_path = ScratchDir() + "/extraparams";
  WriteBytes(main_path, parts[0].data(), parts[0].size());
  const std::string extra = parts.size() > 1 ? parts[1] : std::string();
  WriteBytes(extra_path, extra.data(), extra.size());

  // Command-line words: the lines of the third part; a NUL byte ends a word as it would in
  // a real argument vector.
  std::vector<std::string> words = {"quorven", "-m", main_path, "-e", extra_path};
  if (parts.size() > 2) {
    const std::string& line_text = parts[2];
    size_t start = 0;
    while (start < line_text.size() && words.size() < kMaxWords) {
      size_t end = line_text.find('\n', start);
      if (end == std::string::npos) end = line_text.size();
      std::string word = line_text.substr(start, end - start);
      word = word.substr(0, strlen(word.c_str()));
      words.push_back(word);
      start = end + 1;
    }
  }
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());

  BeginInput();
  try {
    GetParams(argc, argv.data());
    CheckParamCombinations();
    CheckSettled();
    PrintAllParams(StandardOutput());
  } catch (const FatalRunError&) {
    StoppedWithReason();
  }
  CloseStreams();
  return 0;
}
