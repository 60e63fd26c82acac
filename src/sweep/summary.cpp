// Reading the results files of a sweep folder and writing its tables and plain ancestry files.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <sstream>

#include "base/input_file.h"
#include "base/message.h"
#include "sweep/summary.h"
#include "sweep/sweep.h"

// Splits at any run of white space, so the carriage return of a line written on Windows does not
// stick to the last word.
std::vector<std::string> BlankWords(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

namespace {

// The whole of a file of the folder; empty when it is not a regular file (a link to a device
// or a pipe in a folder edited by hand would never end, or wait for ever) or cannot be read.
std::string ReadAll(const std::string& path) {
  std::string text, why;
  if (!ReadRegularInput(path, std::numeric_limits<int64_t>::max(), text, why)) return "";
  return text;
}

bool StartsWith(const std::string& s, const char* prefix) {
  // A line shorter than the prefix compares as different, so no length test is needed.
  return s.compare(0, strlen(prefix), prefix) == 0;
}

// The number after "=" in a line such as "Mean value of alpha         = 0.0421".
bool ValueAfterEquals(const std::string& line, double& value) {
  size_t eq = line.find('=');
  if (eq == std::string::npos) return false;
  char* end = nullptr;
  const char* start = line.c_str() + eq + 1;
  // strtod also accepts nan and inf and reports them as numbers read; TakeEstimate is what turns
  // them down.
  value = strtod(start, &end);
  return end != start;
}

// The word after "=", as it stands in the file.
std::string WordAfterEquals(const std::string& line) {
  std::vector<std::string> w = BlankWords(line.substr(line.find('=') + 1));
  return w.empty() ? std::string() : w[0];
}

// No run gives an estimate this large in size: an ln likelihood is at least ln 1e-20 per allele
// copy, so far above -1e100 for any data set, and its variance far below 1e100. A value beyond
// it (say -1e308 written into a file by hand) could not be added up for delta K or placed on a
// plot without overflowing to inf and nan.
constexpr double kLargestEstimate = 1e100;

// Takes the value of an estimate line: a finite one within the size any run can give is kept,
// any other makes the run unusable.
void TakeEstimate(const std::string& line, double v, const char* what, bool& has, double& into,
                  RunSummary& run) {
  if (std::isfinite(v) && std::fabs(v) <= kLargestEstimate) {
    has = true, into = v;
  } else if (run.unusable.empty()) {
    // The first reason found is kept, so a later bad line does not replace the sentence shown to
    // the user.
    run.unusable = std::string("its ") + what + " reads " + WordAfterEquals(line);
  }
}

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDigits(const std::string& s, size_t from, size_t to) {
  if (from >= to) return false;
  for (size_t p = from; p < to; ++p)
    if (s[p] < '0' || s[p] > '9') return false;
  return true;
}

// The files for other programs, and the location prior's table, that are not per K: removed
// like the per-K files when a later summary no longer writes them (say, the data no longer
// have populations, or the runs no location prior).
const char* const kExportNames[] = {"pong.filemap", "pong.ind2pop", "pong.poporder",
                                    "runs.zip", "runs.populations.txt", "runs.bestk.txt",
                                    "populations.label", "location_prior.tsv"};

// The family of a per-K, per-replicate or per-mode summary file: "K<k>.Q", "K<k>.rep<r>.Q",
// "K<k>.mode<m>.svg", "K<k>.ancestry.tsv", ...; an export that is not per K is a family of
// its own; empty for any other name.
std::string Family(const std::string& name) {
  for (const char* fixed : kExportNames)
    if (name == fixed) return name;
  if (name.size() < 3 || name[0] != 'K') return "";
  size_t dot = name.find('.');
  if (dot == std::string::npos || !IsDigits(name, 1, dot)) return "";
  std::string rest = name.substr(dot);
  for (const char* suffix : {".Q", ".svg", ".populations.tsv", ".locations.tsv", ".ancestry.tsv",
                             ".indivq", ".popq",
                             ".combined.txt", ".combined.params"})
    if (rest == suffix) return "K<k>" + rest;
  for (const auto& [part, mark] : {std::pair<const char*, const char*>{".rep", "<r>"},
                                   std::pair<const char*, const char*>{".mode", "<m>"}}) {
    const size_t length = strlen(part);
    if (rest.compare(0, length, part) != 0) continue;
    size_t end = rest.find('.', length);
    if (end == std::string::npos || !IsDigits(rest, length, end)) continue;
    std::string tail = rest.substr(end);
    if (tail == ".Q" || (tail == ".svg" && std::string(part) == ".mode"))
      return "K<k>" + std::string(part) + mark + tail;
  }
  return "";
}

bool ReadInt(const std::string& word, int& value) {
  char* end = nullptr;
  long v = strtol(word.c_str(), &end, 10);
  // The whole word must be a number: 12a is refused because end stops at the a. The value is
  // stored only on success, which lets ParseResultsText pass fields of the run directly without
  // losing what they held.
  if (word.empty() || *end != '\0' || v < INT_MIN || v > INT_MAX) return false;
  value = static_cast<int>(v);
  return true;
}

// Every regular file whose name ends in "_f" under the folder, hidden folders left out. A
// folder or file reached again (a link back to a folder above, two links to one file) is
// searched or taken once, and the others are named as skipped, so that a link that loops
// neither multiplies the runs nor makes the search endless.
using FileIdentity = std::pair<dev_t, ino_t>;
void FindResultsFiles(const std::string& dir, std::vector<std::string>& found,
                      std::set<FileIdentity>& seen) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) names.push_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (name.empty() || name[0] == '.') continue;
    std::string path = dir + "/" + name;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) continue;
    const bool folder = S_ISDIR(st.st_mode);
    const bool results =
        S_ISREG(st.st_mode) && name.size() > 2 && name.compare(name.size() - 2, 2, "_f") == 0;
    if (!folder && !results) continue;
    if (!seen.insert(FileIdentity(st.st_dev, st.st_ino)).second) {
      Message("Summary: skipped %s: %s\n", path.c_str(),
              folder ? "a link to a folder searched already" : "a link to a file read already");
      continue;
    }
    if (folder)
      FindResultsFiles(path, found, seen);
    else
      found.push_back(path);
  }
}

void FindResultsFiles(const std::string& dir, std::vector<std::string>& found) {
  std::set<FileIdentity> seen;
  struct stat st;
  if (stat(dir.c_str(), &st) == 0) seen.insert(FileIdentity(st.st_dev, st.st_ino));
  FindResultsFiles(dir, found, seen);
}

// The K of a path .../K<k>/rep<r>/<file> of a sweep folder, or -1.
int KFromPath(const std::string& path) {
  const size_t file = path.rfind('/');
  if (file == std::string::npos || file == 0) return -1;
  const size_t rep = path.rfind('/', file - 1);
  if (rep == std::string::npos || rep == 0 || path.compare(rep + 1, 3, "rep") != 0 ||
      !IsDigits(path, rep + 4, file))
    return -1;
  const size_t k = path.rfind('/', rep - 1);
  const size_t start = k == std::string::npos ? 0 : k + 1;
  if (path[start] != 'K' || !IsDigits(path, start + 1, rep)) return -1;
  int value = 0;
  return ReadInt(path.substr(start + 1, rep - start - 1), value) ? value : -1;
}

// The replicate number of a path .../K<k>/rep<r>/<file>, or -1.
int RepFromPath(const std::string& path, int k) {
  std::string want = "/K" + std::to_string(k) + "/rep";
  // The last match is taken, so folders of the same form higher up do not count, and K in the path
  // must equal the K read from the file. The file must stand directly in the rep folder:
  // sweep/K3/rep2/results_f gives 2 for K = 3, and sweep/K3/rep2/old/results_f gives -1.
  size_t at = path.rfind(want);
  if (at == std::string::npos) return -1;
  size_t start = at + want.size(), end = path.find('/', start);
  if (end == std::string::npos || path.find('/', end + 1) != std::string::npos) return -1;
  int rep = 0;
  return ReadInt(path.substr(start, end - start), rep) && rep >= 1 ? rep : -1;
}

// warnings.tsv: one row per warning of a run (K, replicate, the warning), and on standard
// output their count per run with the first of them.
void WriteWarnings(SummaryFiles& files, const std::vector<RunSummary>& runs) {
  std::string table = "K\treplicate\twarning\n";
  int total = 0;
  for (const RunSummary& r : runs) {
    if (r.warnings.empty()) continue;
    total += static_cast<int>(r.warnings.size());
    for (const std::string& w : r.warnings) {
      std::string cell = w;
      for (char& c : cell)
        if (c == '\t') c = ' ';
      table += std::to_string(r.k) + "\t" + std::to_string(r.rep) + "\t" + cell + "\n";
    }
    // The first three on standard output; all of them in the table.
    std::string said;
    for (size_t w = 0; w < r.warnings.size() && w < 3; ++w)
      said += (said.empty() ? "" : " | ") + r.warnings[w];
    if (r.warnings.size() > 3)
      said += " | and " + std::to_string(r.warnings.size() - 3) + " more (warnings.tsv)";
    Message("Summary: K = %d replicate %d warned %d time%s: %s\n", r.k, r.rep,
            static_cast<int>(r.warnings.size()), r.warnings.size() == 1 ? "" : "s",
            said.c_str());
  }
  if (total > 0)
    files.Note("warnings.tsv", std::to_string(total) + " warning" + (total == 1 ? "" : "s") +
                                   " in the runs' output (stdout and stderr in each run folder).");
  files.Write("warnings.tsv", table);
}

}  // namespace

// Formats one cell of a table; NA stands for both a missing value and one that is not finite, so
// inf and nan do not reach the files. The format must take a single double.
std::string TableValue(bool has, double v, const char* format) {
  if (!has || !std::isfinite(v)) return "NA";
  char buf[64];
  snprintf(buf, sizeof buf, format, v);
  return buf;
}

// Writes one summary file and notes its name. The list of names later decides which old files are
// stale and becomes the manifest, so files that should survive the next clean-up must go through
// here. A failure clears ok for good but does not stop the files that follow.
void SummaryFiles::Write(const std::string& name, const std::string& text) {
  std::string path = folder + "/" + name;
  if (!WriteTextFile(path, text)) {
    FMessage(stderr, "quorven-sweep: cannot write %s\n", path.c_str());
    ok = false;
    return;
  }
  written.push_back(name);
}

std::string SummaryFiles::Read(const std::string& name) const {
  // Gives back only what this summary has written itself, so a file left by an earlier summary is
  // not mistaken for a current one.
  if (std::find(written.begin(), written.end(), name) == written.end()) return "";
  return ReadAll(folder + "/" + name);
}

void SummaryFiles::Note(const std::string& table, const std::string& sentence) {
  notes.push_back({table, sentence});
}

std::vector<std::string> SummaryFiles::NotesOf(const std::string& table) const {
  std::vector<std::string> out;
  for (const auto& [t, sentence] : notes)
    if (t == table) out.push_back(sentence);
  return out;
}

void SummaryFiles::WriteNotes() {
  std::string text;
  for (const auto& [t, sentence] : notes) text += t + ": " + sentence + "\n";
  Write("notes.txt", text);
}

// Makes the short list for the closing message by counting the files of a family under one key.
// For lnpd.tsv, K2.Q and K3.Q it gives: lnpd.tsv, K<k>.Q (2 files).
std::string DescribeWritten(const std::vector<std::string>& written) {
  std::vector<std::string> order;  // names, or families, in the order first written
  std::map<std::string, int> count;
  for (const std::string& name : written) {
    std::string family = Family(name);
    std::string key = family.empty() ? name : family;
    if (count[key]++ == 0) order.push_back(key);
  }
  std::string out;
  for (const std::string& key : order) {
    out += (out.empty() ? "" : ", ") + key;
    if (key.find('<') != std::string::npos)  // a family
      out += " (" + std::to_string(count[key]) + (count[key] == 1 ? " file)" : " files)");
  }
  return out;
}

// Finds per-K and per-replicate files that this summary did not write. The manifest of the
// previous summary limits them to names it had listed. Without a manifest the folder must at least
// hold a seed file, the mark of a sweep; in any other folder nothing is reported, since files with
// such names may belong to someone else.
std::vector<std::string> StaleSummaryFiles(const std::string& folder,
                                           const std::vector<std::string>& written) {
  std::vector<std::string> stale;
  const bool listed = FileExists(folder + "/" + SUMMARY_MANIFEST);
  if (!listed && !FileExists(folder + "/seed")) return stale;
  std::vector<std::string> before = BlankWords(ReadAll(folder + "/" + SUMMARY_MANIFEST));
  DIR* d = opendir(folder.c_str());
  if (!d) return stale;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (Family(name).empty()) continue;
    if (listed && std::find(before.begin(), before.end(), name) == before.end()) continue;
    if (std::find(written.begin(), written.end(), name) != written.end()) continue;
    struct stat st;
    // lstat does not follow links, so a symbolic link with a matching name is not reported and
    // therefore not deleted.
    if (lstat((folder + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) stale.push_back(name);
  }
  closedir(d);
  std::sort(stale.begin(), stale.end());
  return stale;
}

namespace {

// One line of a results file without its line end, a carriage return before the newline
// included (a file passed through an editor or a system that ends lines so).
bool NextLine(std::istream& in, std::string& line) {
  if (!std::getline(in, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// The ancestry values of a row sum to 1 up to the rounding of each printed value (3 decimals)
// and this much more.
constexpr double kRowSumSlack = 0.01;

}  // namespace

bool ParseResultsText(const std::string& text, RunSummary& run, std::string& error) {
  std::istringstream in(text);
  std::string line;
  bool have_k = false, have_n = false, have_l = false, have_table = false;
  bool have_row_q = true, have_intervals = true;
  double alpha_sum = 0;
  int alpha_count = 0;
  int locations = 0;  // "Location prior: N locations"
  while (NextLine(in, line)) {
    std::vector<std::string> w = BlankWords(line);
    double v = 0;
    if (StartsWith(line, "Input File:") && run.datafile.empty()) {
      size_t at = line.find_first_not_of(' ', 11);
      if (at != std::string::npos) run.datafile = line.substr(at);
      while (!run.datafile.empty() && (run.datafile.back() == ' ' || run.datafile.back() == '\r'))
        run.datafile.pop_back();
    } else if (StartsWith(line, "Command line arguments:")) {
      for (size_t p = 3; p + 1 < w.size(); ++p)
        if (w[p] == "-S") run.seed = w[p + 1];
    } else if (w.size() == 2 && w[1] == "individuals" && ReadInt(w[0], run.numinds)) {
      have_n = true;
    } else if (w.size() == 3 && w[1] == "Burn-in" && w[2] == "period") {
      int b = 0;
      if (ReadInt(w[0], b)) run.burnin = b;
    } else if (w.size() == 2 && w[1] == "loci" && ReadInt(w[0], run.numloci)) {
      have_l = true;
    } else if (w.size() == 3 && w[1] == "populations" && w[2] == "assumed" &&
               ReadInt(w[0], run.k)) {
      have_k = true;
    } else if (StartsWith(line, "Estimated Ln Prob of Data") && ValueAfterEquals(line, v)) {
      TakeEstimate(line, v, "ln P(D)", run.has_lnpd, run.lnpd, run);
    } else if (StartsWith(line, "Mean value of ln likelihood") && ValueAfterEquals(line, v)) {
      TakeEstimate(line, v, "mean ln likelihood", run.has_mean_like, run.mean_like, run);
    } else if (StartsWith(line, "Variance of ln likelihood") && ValueAfterEquals(line, v)) {
      TakeEstimate(line, v, "variance of the ln likelihood", run.has_var_like, run.var_like, run);
      // A variance below 0 is no run's.
      if (v < 0 && run.unusable.empty())
        run.unusable = "its variance of the ln likelihood reads " + WordAfterEquals(line);
    } else if (StartsWith(line, "Mean value of location r") && ValueAfterEquals(line, v)) {
      TakeEstimate(line, v, "mean location r", run.has_location_r, run.mean_location_r, run);
      if (v <= 0 && run.unusable.empty())  // r is above 0
        run.unusable = "its mean location r reads " + WordAfterEquals(line);
    } else if (StartsWith(line, "Mean value of ln location r") && ValueAfterEquals(line, v)) {
      TakeEstimate(line, v, "mean ln location r", run.has_ln_location_r, run.mean_ln_location_r,
                   run);
    } else if (w.size() == 4 && w[0] == "Location" && w[1] == "prior:" && w[3] == "locations") {
      if ((!ReadInt(w[2], locations) || locations < 1) && run.unusable.empty())
        run.unusable = "its location prior reads " + w[2] + " locations";
    } else if (w.size() >= 2 && w[0] == "Location" && w[1] == "Inds:" &&
               run.location_labels.empty() && (!have_k || locations < 1)) {
      if (run.unusable.empty())
        run.unusable = "its location table has no count of populations or of locations before it";
    } else if (w.size() >= 2 && w[0] == "Location" && w[1] == "Inds:" &&
               run.location_labels.empty()) {
      // One row per location: "label members: eta_1 .. eta_K" and, under admixture,
      // "| alpha_1 .. alpha_K", the labels from 1 up in increasing order, then a blank line. A
      // table that no run writes (a row that cannot be read, more or fewer rows than its
      // locations, a value below 0 or no number, a mean ancestry that does not sum to 1)
      // makes the run unusable, said with the row.
      const bool with_alpha = line.find('|') != std::string::npos;
      std::string bad;
      for (int l = 0; l < locations && bad.empty(); ++l) {
        std::string row;
        if (!NextLine(in, row)) {
          bad = "ends after " + std::to_string(l) + " of its " + std::to_string(locations) +
                " rows";
          break;
        }
        std::vector<std::string> t = BlankWords(row);
        const size_t want =
            2 + static_cast<size_t>(run.k) * (with_alpha ? 2 : 1) + (with_alpha ? 1 : 0);
        int label = 0, members = 0;
        if (t.size() != want || !ReadInt(t[0], label) || t[1].size() < 2 || t[1].back() != ':' ||
            !ReadInt(t[1].substr(0, t[1].size() - 1), members) ||
            (with_alpha && t[2 + run.k] != "|") || label < 1 || members < 0 ||
            (have_n && members > run.numinds) ||
            (!run.location_labels.empty() && label <= run.location_labels.back())) {
          bad = "cannot be read at row " + std::to_string(l + 1);
          break;
        }
        run.location_labels.push_back(label);
        run.location_members.push_back(members);
        double sum = 0;
        for (int part = 0; part < (with_alpha ? 2 : 1) && bad.empty(); ++part)
          for (int c = 0; c < run.k; ++c) {
            char* end = nullptr;
            const std::string& word = t[2 + c + (part ? run.k + 1 : 0)];
            const double x = strtod(word.c_str(), &end);
            if (*end != '\0' || !std::isfinite(x) || x < 0 || x > kLargestEstimate) {
              bad = "reads " + word + " at row " + std::to_string(l + 1);
              break;
            }
            if (part == 0) sum += x;
            (part ? run.location_alpha : run.location_eta).push_back(x);
          }
        if (bad.empty() && std::fabs(sum - 1.0) > 0.0005 * run.k + kRowSumSlack) {
          char buf[64];
          snprintf(buf, sizeof buf, "%.3f", sum);
          bad = "gives location " + std::to_string(label) + " a mean ancestry that sums to " + buf;
        }
      }
      std::string after;
      if (bad.empty() && NextLine(in, after) && !BlankWords(after).empty())
        bad = "holds more rows than its " + std::to_string(locations) + " locations";
      if (!bad.empty()) {
        run.location_labels.clear(), run.location_members.clear();
        run.location_eta.clear(), run.location_alpha.clear();
        if (run.unusable.empty()) run.unusable = "its location table " + bad;
      }
    } else if (StartsWith(line, "Mean value of alpha") && ValueAfterEquals(line, v)) {
      bool finite = false;
      double kept = 0;
      TakeEstimate(line, v, "mean alpha", finite, kept, run);
      if (v < 0 && run.unusable.empty())  // alpha is above 0
        run.unusable = "its mean alpha reads " + WordAfterEquals(line);
      alpha_sum += v;  // one line, or one per cluster (their mean is reported)
      ++alpha_count;
    } else if (line == "Inferred ancestry of individuals:" && have_k && have_n && !have_table) {
      // The heading tells which columns stand before the ancestry values.
      std::string heading;
      if (!NextLine(in, heading)) break;
      if (StartsWith(heading, "Probability of being")) {
        if (!NextLine(in, heading)) break;
      }
      size_t miss = heading.find("(%Miss)");
      if (miss == std::string::npos) {
        error = "the ancestry table has no heading";
        return false;
      }
      bool label = heading.find("Label") != std::string::npos && heading.find("Label") < miss;
      bool pop = heading.find("Pop", miss) != std::string::npos;
      // The counts size the table: checked before anything is allocated. Every row holds at
      // least its number, the share missing, a colon and K values, each a character and a
      // blank, so that a count the file cannot hold (a hand-edited or damaged file) is refused.
      if (run.k < 1 || run.numinds < 1) {
        error = "its counts read " + std::to_string(run.numinds) + " individuals and " +
                std::to_string(run.k) + " populations";
        return false;
      }
      if ((static_cast<int64_t>(run.k) + 3) * 2 * run.numinds > static_cast<int64_t>(text.size())) {
        error = "its counts of " + std::to_string(run.numinds) + " individuals and " +
                std::to_string(run.k) + " populations do not fit in its " +
                std::to_string(text.size()) + " bytes";
        return false;
      }
      run.q.assign(static_cast<int64_t>(run.numinds) * run.k, 0.0);
      run.q_low.assign(run.q.size(), 0.0);
      run.q_high.assign(run.q.size(), 0.0);
      run.missing.assign(run.numinds, 0);
      run.labels.assign(run.numinds, "");
      if (pop) run.pops.assign(run.numinds, 0);
      for (int i = 0; i < run.numinds; ++i) {
        std::string row;
        if (!NextLine(in, row)) {
          error = "the ancestry table ends after " + std::to_string(i) + " rows";
          return false;
        }
        std::vector<std::string> t = BlankWords(row);
        size_t p = 1 + (label ? 1 : 0);  // at "(m)"
        size_t colon = p + 1 + (pop ? 1 : 0);
        int index = 0;
        if (t.size() <= colon || !ReadInt(t[0], index) || index != i + 1 || t[colon] != ":") {
          error = "row " + std::to_string(i + 1) + " of the ancestry table cannot be read";
          return false;
        }
        if (label) run.labels[i] = t[1];
        const std::string& m = t[p];
        if (m.size() > 2 && m.front() == '(' && m.back() == ')')
          ReadInt(m.substr(1, m.size() - 2), run.missing[i]);
        if (pop && !ReadInt(t[p + 1], run.pops[i])) {
          error = "row " + std::to_string(i + 1) + " has no population number";
          return false;
        }
        // Rows of individuals with population priors hold probabilities, not proportions.
        if (row.find('|') != std::string::npos || t.size() < colon + 1 + run.k) {
          if (row.find('|') != std::string::npos) run.prior_rows = true;
          have_row_q = false;
          continue;
        }
        double sum = 0;
        bool numbers = true;
        for (int a = 0; a < run.k; ++a) {
          char* end = nullptr;
          double q = strtod(t[colon + 1 + a].c_str(), &end);
          if (*end != '\0') have_row_q = false, numbers = false;
          if (*end == '\0' && !std::isfinite(q) && run.unusable.empty())
            run.unusable = "its ancestry table reads " + t[colon + 1 + a] + " for individual " +
                           std::to_string(i + 1);
          if (*end == '\0' && q < 0 && run.unusable.empty())
            run.unusable = "its ancestry table reads " + t[colon + 1 + a] + " for individual " +
                           std::to_string(i + 1);
          sum += q;
          run.q[static_cast<int64_t>(i) * run.k + a] = q;
        }
        // Proportions sum to 1, up to the rounding of the K printed values.
        if (numbers && std::isfinite(sum) && run.unusable.empty() &&
            std::fabs(sum - 1.0) > 0.0005 * run.k + kRowSumSlack) {
          char buf[64];
          snprintf(buf, sizeof buf, "%.3f", sum);
          run.unusable = "the ancestry of individual " + std::to_string(i + 1) + " sums to " + buf;
        }
        // Under ANCESTDIST each value's interval follows the values: "(0.120,0.480)".
        for (int a = 0; a < run.k && have_intervals; ++a) {
          const size_t at = colon + 1 + run.k + a;
          double low = 0, high = 0;
          char close = 0;
          if (at >= t.size() ||
              sscanf(t[at].c_str(), "(%lf,%lf%c", &low, &high, &close) != 3 || close != ')') {
            have_intervals = false;
            break;
          }
          run.q_low[static_cast<int64_t>(i) * run.k + a] = low;
          run.q_high[static_cast<int64_t>(i) * run.k + a] = high;
        }
      }
      have_table = true;
    }
  }
  if (!have_k || !have_n || !have_l) {
    error = "no run parameters (individuals, loci, populations assumed)";
    return false;
  }
  if (alpha_count > 0 && std::isfinite(alpha_sum) &&
      std::fabs(alpha_sum / alpha_count) <= kLargestEstimate)
    run.has_alpha = true, run.mean_alpha = alpha_sum / alpha_count;
  run.has_table = have_table;
  if (!have_table || !have_row_q) run.q.clear();
  if (run.q.empty() || !have_intervals) run.q_low.clear(), run.q_high.clear();
  if (run.q.empty()) run.missing.clear();
  if (run.seed.empty()) run.seed = "NA";
  return true;
}

bool ParseSpreadText(const std::string& text, int n, int k, std::vector<double>& sd) {
  sd.clear();
  std::istringstream in(text);
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    std::vector<std::string> w = BlankWords(line);
    if (w.empty()) continue;
    if (static_cast<int>(w.size()) <= k || ++rows > n) return false;
    for (size_t a = w.size() - k; a < w.size(); ++a) {
      char* end = nullptr;
      double v = strtod(w[a].c_str(), &end);
      if (*end != '\0' || !std::isfinite(v) || v < 0) return false;
      sd.push_back(v);
    }
  }
  if (rows != n) sd.clear();
  return rows == n;
}

std::vector<std::string> ParseWarnings(const std::string& text, bool continued) {
  std::vector<std::string> warnings;
  std::istringstream in(text);
  std::string line;
  bool in_warning = false;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    // A status line a terminal would show ends in a carriage return: only its last part counts.
    size_t cr = line.rfind('\r');
    if (cr != std::string::npos) line = line.substr(cr + 1);
    if (StartsWith(line, "Warning") || StartsWith(line, "WARNING")) {
      warnings.push_back(line);
      in_warning = continued;
    } else if (line.empty()) {
      in_warning = false;
    } else if (in_warning) {
      warnings.back() += " " + line.substr(line.find_first_not_of(' '));
    }
  }
  return warnings;
}

// Computes the table of delta K from one ln P(D) per run, where ks and lnpd run in parallel. The
// rows come back in rising K with mean and deviation filled in even when delta K itself cannot be
// had; sentences then says why, and is empty when nothing is amiss.
std::vector<DeltaKRow> DeltaK(const std::vector<int>& ks, const std::vector<double>& lnpd,
                              bool same_data, std::vector<std::string>& sentences) {
  sentences.clear();
  std::map<int, std::vector<double>> by_k;
  for (size_t r = 0; r < ks.size(); ++r) by_k[ks[r]].push_back(lnpd[r]);
  std::vector<DeltaKRow> rows;
  for (const auto& [k, values] : by_k) {
    DeltaKRow row;
    row.k = k;
    row.runs = static_cast<int>(values.size());
    double sum = 0;
    for (double x : values) sum += x;
    row.mean = sum / row.runs;
    double ss = 0;
    for (double x : values) ss += (x - row.mean) * (x - row.mean);
    // The sample deviation divides by the number of runs less one, so a single run has none and
    // gets 0 here; such a K is reported below before the value could be used as a divisor.
    row.sd = row.runs > 1 ? std::sqrt(ss / (row.runs - 1)) : 0.0;
    rows.push_back(row);
  }
  // L'(K) = L(K) - L(K-1) and |L''(K)| = |L'(K+1) - L'(K)|, where the neighbours exist.
  for (size_t p = 1; p < rows.size(); ++p) {
    // Neighbours in rows need not be neighbours in K: for K = 2 and 4 no difference is formed.
    if (rows[p].k == rows[p - 1].k + 1) {
      rows[p].has_l1 = true;
      rows[p].l1 = rows[p].mean - rows[p - 1].mean;
    }
  }
  bool three = false;
  // Written as p + 1 < size because size() - 1 would wrap around to a huge number when there are
  // no rows.
  for (size_t p = 1; p + 1 < rows.size(); ++p) {
    if (rows[p].has_l1 && rows[p + 1].has_l1) {
      rows[p].has_l2 = true;
      // For means of -500, -420 and -400 at K = 1, 2 and 3, L' is 80 at 2 and 20 at 3, so |L''| at
      // 2 is 60. With a standard deviation of 4 at K = 2, delta K is 15. The smallest and the
      // largest K of a series have no value, for want of a neighbour.
      rows[p].l2 = std::fabs(rows[p + 1].l1 - rows[p].l1);
      three = true;
    }
  }
  std::string few;
  for (const DeltaKRow& row : rows)
    if (row.runs < 2) few += (few.empty() ? "" : ", ") + std::to_string(row.k);
  if (!same_data)
    sentences.push_back("Delta K cannot be computed: the runs do not all have the same "
                        "individuals and loci.");
  if (!three)
    sentences.push_back("Delta K cannot be computed: it needs runs for at least three "
                        "consecutive values of K.");
  if (!few.empty())
    sentences.push_back("Delta K cannot be computed: it needs at least two runs for every K, "
                        "and K = " + few + (few.find(',') == std::string::npos ? " has" : " have") +
                        " fewer.");
  // Any of these conditions stops delta K for the whole sweep: one K with a single run is enough,
  // even if the other values of K have many.
  if (!sentences.empty()) return rows;
  for (DeltaKRow& row : rows) {
    if (!row.has_l2) continue;
    if (row.sd > 0) {
      row.has_delta = true;
      row.delta = row.l2 / row.sd;
    } else {
      sentences.push_back("Delta K is not defined for K = " + std::to_string(row.k) +
                          ": the standard deviation of its ln P(D) is 0.");
    }
  }
  return rows;
}

void WriteConvergence(SummaryFiles& files, const std::vector<RunSummary>& runs) {
  std::map<int, std::vector<const RunSummary*>> by_k;
  for (const RunSummary& r : runs)
    if (r.unusable.empty() && !r.like_rows.empty()) by_k[r.k].push_back(&r);
  if (by_k.empty()) return;
  // The location prior's ln r, in two columns more when some run's rows show r.
  bool with_r = false;
  for (const auto& [k, members] : by_k)
    for (const RunSummary* r : members) with_r = with_r || !r->log_r_rows.empty();
  std::string table = "K\truns\trows\trhat_ln_likelihood\tess_ln_likelihood\trhat_alpha\t"
                      "ess_alpha";
  table += with_r ? "\trhat_ln_location_r\tess_ln_location_r\n" : "\n";
  for (const auto& [k, members] : by_k) {
    std::vector<std::vector<double>> like, alpha, log_r;
    for (const RunSummary* r : members) {
      like.push_back(r->like_rows);
      if (!r->alpha_rows.empty()) alpha.push_back(r->alpha_rows);
      if (!r->log_r_rows.empty()) log_r.push_back(r->log_r_rows);
    }
    ConvergenceStats l = SplitRhatAndEss(like);
    // At K = 1 every ancestry is 1 whatever Alpha is: its rows say nothing of convergence;
    // nor do those of r, on which the ancestry of one cluster does not depend.
    ConvergenceStats a = alpha.size() == like.size() && k > 1 ? SplitRhatAndEss(alpha)
                                                              : ConvergenceStats();
    ConvergenceStats lr = log_r.size() == like.size() && k > 1 ? SplitRhatAndEss(log_r)
                                                               : ConvergenceStats();
    table += std::to_string(k) + "\t" + std::to_string(members.size()) + "\t" +
             std::to_string(l.rows) + "\t" + TableValue(l.has, l.rhat, "%.3f") + "\t" +
             TableValue(l.has, l.ess, "%.0f") + "\t" + TableValue(a.has, a.rhat, "%.3f") + "\t" +
             TableValue(a.has, a.ess, "%.0f");
    if (with_r)
      table += "\t" + TableValue(lr.has, lr.rhat, "%.3f") + "\t" + TableValue(lr.has, lr.ess, "%.0f");
    table += "\n";
    size_t shortest = like.front().size();
    for (const std::vector<double>& c : like) shortest = std::min(shortest, c.size());
    if (shortest < 4)
      files.Note("convergence.tsv",
                 "K = " + std::to_string(k) + ": R-hat and ESS need at least 4 progress rows "
                 "after the burn-in in every run, and a run of this K has " +
                     std::to_string(shortest) + "; a smaller UPDATEFREQ or a longer NUMREPS "
                     "gives more.");
    for (const auto& [what, st] : {std::pair<const char*, ConvergenceStats>{"the ln likelihood", l},
                                   std::pair<const char*, ConvergenceStats>{"Alpha", a},
                                   std::pair<const char*, ConvergenceStats>{"ln r", lr}})
      if (st.has && st.rhat > 1.1) {
        char buf[256];
        snprintf(buf, sizeof buf,
                 "K = %d: the split R-hat of %s is %.2f, above 1.1: its replicates (or the "
                 "halves of a run) did not settle on one distribution; run longer chains.",
                 k, what, st.rhat);
        files.Note("convergence.tsv", buf);
      }
  }
  files.Note("convergence.tsv",
             "From the progress rows after the burn-in (one every UPDATEFREQ iterations), every "
             "run of a K cut to the shortest; R-hat near 1 (below 1.1, better 1.01) and an "
             "effective sample size of a few hundred rows mean the replicates agree.");
  files.Write("convergence.tsv", table);
}

// Compares each run with the median of the replicates of its K and stores a sentence in outlier
// for those that stand apart. It needs the runs to be marked unusable beforehand, as their values
// are kept out of the medians. The map holds pointers into runs, so the vector must not grow while
// they are in use.
void FlagOutliers(std::vector<RunSummary>& runs) {
  std::map<int, std::vector<RunSummary*>> by_k;
  for (RunSummary& r : runs)
    if (r.unusable.empty()) by_k[r.k].push_back(&r);
  // The vector is taken by value, so sorting does not disturb the caller's order. It must not be
  // empty. For 1, 2, 4 and 10 the result is 3.
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
  };
  char buf[256];
  for (auto& [k, members] : by_k) {
    std::vector<double> lnpd, var;
    for (RunSummary* r : members) {
      if (r->has_lnpd) lnpd.push_back(r->lnpd);
      if (r->has_var_like) var.push_back(r->var_like);
    }
    double m_lnpd = 0, robust_sd = 0, m_var = 0;
    // With fewer than three values a median cannot tell which of them is the odd one, so nothing
    // is flagged on that measure.
    if (lnpd.size() >= 3) {
      m_lnpd = median(lnpd);
      std::vector<double> dev;
      for (double x : lnpd) dev.push_back(std::fabs(x - m_lnpd));
      // The factor 1.4826 makes the median absolute deviation comparable to a standard deviation
      // for normal data. The floor of 1 matters when most replicates agree exactly: the spread
      // would be 0 and the smallest difference would count as an outlier.
      robust_sd = std::max(1.4826 * median(dev), 1.0);
    }
    if (var.size() >= 3) m_var = median(var);
    for (RunSummary* r : members) {
      // Only the low side is tested, so a replicate that found a better solution than the others
      // is not flagged. For -1000, -1001 and -1003 the median is -1001 and the spread 1.4826, so a
      // run is flagged below about -1008.4.
      if (lnpd.size() >= 3 && r->has_lnpd && r->lnpd < m_lnpd - 5 * robust_sd) {
        snprintf(buf, sizeof buf,
                 "its ln P(D) %.1f lies far below the median %.1f of the replicates of K = %d",
                 r->lnpd, m_lnpd, k);
        r->outlier = buf;
      } else if (var.size() >= 3 && r->has_var_like && m_var > 0 && r->var_like > 3 * m_var) {
        snprintf(buf, sizeof buf,
                 "its variance of the ln likelihood %.1f is more than 3 times the median %.1f "
                 "of the replicates of K = %d",
                 r->var_like, m_var, k);
        r->outlier = buf;
      }
    }
  }
}

int SummarizeSweep(const std::string& folder) { return SummarizeSweep(folder, SummaryOptions()); }

int SummarizeSweep(const std::string& folder, const SummaryOptions& options, bool* unwritten) {
  std::vector<std::string> paths;
  FindResultsFiles(folder, paths);
  std::vector<RunSummary> runs;
  for (const std::string& path : paths) {
    RunSummary run;
    std::string error;
    if (!ParseResultsText(ReadAll(path), run, error)) {
      Message("Summary: skipped %s: %s\n", path.c_str(), error.c_str());
      continue;
    }
    // The sweep's own record of a run's K is the folder it was written in.
    const int folder_k = KFromPath(path);
    if (folder_k >= 0 && folder_k != run.k) {
      Message("Summary: skipped %s: it says %d populations assumed, but lies in the folder of "
              "K = %d\n",
              path.c_str(), run.k, folder_k);
      continue;
    }
    run.path = path;
    // Its estimates count; that it adds no ancestry is said, rather than left to be noticed.
    if (!run.has_table)
      Message("Summary: %s has no ancestry table (a file cut short?): its estimates are used, "
              "but it enters no Q file, mode or bar plot\n",
              path.c_str());
    // Under population priors the mean ancestry of every individual is in the ancestry file
    // beside the results file (results_f and results_q), as PRINTQHAT writes it.
    if (run.has_table && run.q.empty() && run.prior_rows && run.unusable.empty()) {
      const std::string qfile = path.substr(0, path.size() - 2) + "_q";
      if (!FileExists(qfile) ||
          !ParseSpreadText(ReadAll(qfile), run.numinds, run.k, run.q)) {
        run.q.clear();
        Message("Summary: %s lists individuals with population priors by their hypotheses, "
                "and %s, which would give the ancestry of all, %s: it enters no Q file, mode "
                "or bar plot\n",
                path.c_str(), qfile.c_str(),
                FileExists(qfile) ? "does not hold one line per individual" : "is not there");
      }
    }
    std::string dir = path.substr(0, path.rfind('/'));
    // The standard deviations beside the results file: results_f and results_qsd.
    const std::string spread = path.substr(0, path.size() - 2) + "_qsd";
    if (!run.q.empty() && FileExists(spread) &&
        !ParseSpreadText(ReadAll(spread), run.numinds, run.k, run.q_sd))
      Message("Summary: %s is left unused: it does not hold %d lines of %d standard "
              "deviations\n", spread.c_str(), run.numinds, run.k);
    std::string out = ReadAll(dir + "/stdout");
    run.warnings = ParseWarnings(out, false);
    for (const std::string& w : ParseWarnings(ReadAll(dir + "/stderr"))) run.warnings.push_back(w);
    ParseProgressRows(out, run.burnin, run.like_rows, run.alpha_rows, &run.log_r_rows);
    if (run.seed == "NA") {
      // A run made outside a sweep may have printed its seed.
      size_t at = out.find("Random seed: ");
      if (at != std::string::npos) {
        std::vector<std::string> w = BlankWords(out.substr(at + 13, 32));
        if (!w.empty()) run.seed = w[0];
      }
    }
    runs.push_back(run);
  }
  if (runs.empty()) {
    Message("Summary: no results files (*_f) under %s\n", folder.c_str());
    return 1;
  }

  // Replicate numbers: from the run folders, then the next free numbers in path order.
  std::sort(runs.begin(), runs.end(), [](const RunSummary& a, const RunSummary& b) {
    return a.k != b.k ? a.k < b.k : a.path < b.path;
  });
  {
    std::map<int, std::vector<int>> used;
    for (RunSummary& r : runs) {
      int rep = RepFromPath(r.path, r.k);
      std::vector<int>& u = used[r.k];
      if (rep > 0 && std::find(u.begin(), u.end(), rep) == u.end()) {
        r.rep = rep;
        u.push_back(rep);
      }
    }
    for (RunSummary& r : runs) {
      if (r.rep > 0) continue;
      std::vector<int>& u = used[r.k];
      int rep = 1;
      while (std::find(u.begin(), u.end(), rep) != u.end()) ++rep;
      r.rep = rep;
      u.push_back(rep);
    }
  }
  std::sort(runs.begin(), runs.end(), [](const RunSummary& a, const RunSummary& b) {
    return a.k != b.k ? a.k < b.k : a.rep < b.rep;
  });

  SummaryFiles files;
  files.folder = folder;
  // Runs with a value that is not a number are listed, each with its own sentence, and left
  // out of everything computed from the runs.
  std::vector<std::string> unusable;
  for (const RunSummary& r : runs)
    if (!r.unusable.empty())
      unusable.push_back("K = " + std::to_string(r.k) + " replicate " + std::to_string(r.rep) +
                         " is unusable (" + r.unusable + "): it is left out of delta K, the " +
                         "modes, the Q files and the plots.");
  FlagOutliers(runs);
  std::vector<std::string> outliers;
  for (const RunSummary& r : runs)
    if (!r.outlier.empty())
      outliers.push_back("K = " + std::to_string(r.k) + " replicate " + std::to_string(r.rep) +
                         " is an outlier (" + r.outlier + "): it is left out of the plotted " +
                         "mean ln P(D).");
  for (const std::string& s : unusable) files.Note("lnpd.tsv", s);
  for (const std::string& s : outliers) files.Note("lnpd.tsv", s);

  // Names of the populations and individuals.
  SummaryNames names;
  if (!options.popnames.empty()) {
    std::string error, text;
    if (!ReadRegularInput(options.popnames, kTableFileLimit, text, error)) {
      FMessage(stderr, "quorven-sweep: cannot read the population names file %s: %s\n",
               options.popnames.c_str(), error.c_str());
      return 1;
    }
    if (!ParsePopulationNames(text, names.pops, error)) {
      FMessage(stderr, "quorven-sweep: %s: %s\n", options.popnames.c_str(), error.c_str());
      return 1;
    }
  }
  for (const RunSummary& r : runs) {
    if (!r.unusable.empty() || r.q.empty()) continue;
    std::string data = DataFolder(r.path, r.datafile);
    if (data.empty()) break;
    std::string error, text;
    if (options.popnames.empty() && FileExists(data + "/populations.tsv") &&
        (!ReadRegularInput(data + "/populations.tsv", kTableFileLimit, text, error) ||
         !ParsePopulationNames(text, names.pops, error)))
      Message("Summary: %s/populations.tsv is left unused: %s\n", data.c_str(), error.c_str());
    if (FileExists(data + "/labels.tsv")) {
      if (ReadRegularInput(data + "/labels.tsv", kTableFileLimit, text, error))
        ParseSampleNames(text, names.samples);
      else
        Message("Summary: %s/labels.tsv is left unused: %s\n", data.c_str(), error.c_str());
    }
    // The names of the sampling locations, as the converter numbered them (the same form).
    if (FileExists(data + "/locations.tsv") &&
        (!ReadRegularInput(data + "/locations.tsv", kTableFileLimit, text, error) ||
         !ParsePopulationNames(text, names.locations, error, "location")))
      Message("Summary: %s/locations.tsv is left unused: %s\n", data.c_str(), error.c_str());
    break;
  }

  // lnpd.tsv
  // The location prior's r, in two columns more when some run has it.
  bool location = false;
  for (const RunSummary& r : runs) location = location || r.has_location_r;
  std::string table = "K\treplicate\tseed\tln_p_d\tmean_ln_likelihood\tvariance_ln_likelihood"
                      "\tmean_alpha\t";
  if (location) table += "mean_location_r\tmean_ln_location_r\t";
  table += "path\tflag\n";
  for (const RunSummary& r : runs) {
    table += std::to_string(r.k) + "\t" + std::to_string(r.rep) + "\t" + r.seed + "\t" +
             TableValue(r.has_lnpd, r.lnpd, "%.1f") + "\t" +
             TableValue(r.has_mean_like, r.mean_like, "%.1f") + "\t" +
             TableValue(r.has_var_like, r.var_like, "%.1f") + "\t" +
             TableValue(r.has_alpha, r.mean_alpha, "%.4f") + "\t";
    if (location)
      table += TableValue(r.has_location_r, r.mean_location_r, "%.4f") + "\t" +
               TableValue(r.has_ln_location_r, r.mean_ln_location_r, "%.4f") + "\t";
    table += r.path + "\t" +
             (!r.unusable.empty() ? "unusable" : !r.outlier.empty() ? "outlier" : "ok") + "\n";
  }
  files.Write("lnpd.tsv", table);
  WriteWarnings(files, runs);

  // deltak.tsv, from the usable runs with an estimate.
  std::vector<int> ks;
  std::vector<double> values;
  bool same_data = true;
  size_t usable = 0;
  for (const RunSummary& r : runs) {
    if (r.numinds != runs[0].numinds || r.numloci != runs[0].numloci ||
        (r.labels != runs[0].labels && !r.labels.empty() && !runs[0].labels.empty()))
      same_data = false;
    if (!r.unusable.empty()) continue;
    ++usable;
    if (!r.has_lnpd) continue;
    ks.push_back(r.k);
    values.push_back(r.lnpd);
  }
  std::vector<std::string> sentences;
  std::vector<DeltaKRow> rows = DeltaK(ks, values, same_data, sentences);
  if (ks.size() < usable)
    sentences.insert(sentences.begin(),
                     std::to_string(usable - ks.size()) +
                         " run(s) without an estimate of ln P(D) are left out of delta K.");
  sentences.insert(sentences.begin(), unusable.begin(), unusable.end());
  for (const std::string& s : outliers) Message("%s\n", s.c_str());
  // The location prior's r per K: the means over the K's usable runs that have them.
  std::map<int, std::pair<int, double>> r_of_k, log_r_of_k;  // K -> runs, sum
  for (const RunSummary& r : runs) {
    if (!r.unusable.empty()) continue;
    if (r.has_location_r && std::isfinite(r.mean_location_r))
      ++r_of_k[r.k].first, r_of_k[r.k].second += r.mean_location_r;
    if (r.has_ln_location_r && std::isfinite(r.mean_ln_location_r))
      ++log_r_of_k[r.k].first, log_r_of_k[r.k].second += r.mean_ln_location_r;
  }
  auto mean_of = [](const std::map<int, std::pair<int, double>>& by_k, int k) {
    auto at = by_k.find(k);
    const bool has = at != by_k.end() && at->second.first > 0;
    return TableValue(has, has ? at->second.second / at->second.first : 0.0, "%.4f");
  };
  std::string dk = "K\truns\tmean_ln_p_d\tsd_ln_p_d\tl_prime_k\tabs_l_double_prime_k\tdelta_k";
  dk += location ? "\tmean_location_r\tmean_ln_location_r\n" : "\n";
  int best = -1;
  double best_delta = 0;
  for (const DeltaKRow& row : rows) {
    dk += std::to_string(row.k) + "\t" + std::to_string(row.runs) + "\t" +
          TableValue(true, row.mean, "%.4f") + "\t" + TableValue(row.runs > 1, row.sd, "%.4f") +
          "\t" + TableValue(row.has_l1, row.l1, "%.4f") + "\t" +
          TableValue(row.has_l2, row.l2, "%.4f") + "\t" +
          TableValue(row.has_delta, row.delta, "%.4f");
    dk += location ? "\t" + mean_of(r_of_k, row.k) + "\t" + mean_of(log_r_of_k, row.k) + "\n"
                   : "\n";
    if (row.has_delta && (best < 0 || row.delta > best_delta)) best = row.k, best_delta = row.delta;
  }
  for (const std::string& s : sentences) files.Note("deltak.tsv", s);
  if (best >= 0) files.Note("deltak.tsv", "Delta K is largest at K = " + std::to_string(best) + ".");
  if (location)
    files.Note("deltak.tsv", "mean_location_r and mean_ln_location_r: the location prior's "
                             "means of r and of ln r, averaged over the usable runs of each K.");
  files.Write("deltak.tsv", dk);

  for (const std::string& s : sentences) Message("%s\n", s.c_str());
  if (best >= 0) Message("Delta K is largest at K = %d.\n", best);

  WriteConvergence(files, runs);
  WriteAncestrySummary(files, runs, rows, names, options);
  files.WriteNotes();

  // Files of runs that an earlier summary of this folder used and this one does not.
  std::vector<std::string> stale = StaleSummaryFiles(folder, files.written);
  std::string removed;
  for (const std::string& name : stale)
    if (unlink((folder + "/" + name).c_str()) == 0) removed += (removed.empty() ? "" : ", ") + name;
  if (!removed.empty())
    Message("Summary: removed the files of runs no longer summarised: %s\n", removed.c_str());
  std::string manifest;
  for (const std::string& name : files.written) manifest += name + "\n";
  if (!WriteTextFile(folder + "/" + SUMMARY_MANIFEST, manifest)) {
    FMessage(stderr, "quorven-sweep: cannot write %s/%s\n", folder.c_str(), SUMMARY_MANIFEST);
    files.ok = false;
  }
  Message("Summary of %d run%s in %s: %s\n", static_cast<int>(runs.size()),
          runs.size() == 1 ? "" : "s", folder.c_str(),
          files.written.empty() ? "no file could be written" : DescribeWritten(files.written).c_str());
  if (unwritten != nullptr) *unwritten = !files.ok;
  return files.ok ? 0 : 1;
}
