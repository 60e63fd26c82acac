// Names of populations and individuals for the summary: the tables the converter writes beside
// its data file (populations.tsv, labels.tsv), or a file of population names the user gives.
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <sstream>

#include "base/message.h"
#include "base/text.h"
#include "sweep/summary.h"
#include "sweep/sweep.h"

namespace {

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

// The whole word must be used up, so "12a" fails while "-9" passes. The range is tested before the
// cast, as long can be wider than int. On failure value is left as it was.
bool WholeInt(const std::string& word, int& value) {
  if (word.empty()) return false;
  char* end = nullptr;
  long v = strtol(word.c_str(), &end, 10);
  if (*end != '\0' || v < INT_MIN || v > INT_MAX) return false;
  value = static_cast<int>(v);
  return true;
}

bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// "a/b" gives "a", a bare "b" gives ".", and "/b" gives "/", so the result is never empty.
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

// An unknown number, or one with an empty name, is shown as the number itself.
std::string SummaryNames::Pop(int p) const {
  auto it = pops.find(p);
  return it == pops.end() || it->second.empty() ? std::to_string(p) : it->second;
}

std::string SummaryNames::Location(int l) const {
  auto it = locations.find(l);
  return it == locations.end() || it->second.empty() ? std::to_string(l) : it->second;
}

// Each line holds a number, blanks and a name that may contain blanks: "3 North Bay" sets names[3]
// to "North Bay". On failure names is left empty and error tells the line.
bool ParsePopulationNames(const std::string& text, std::map<int, std::string>& names,
                          std::string& error, const char* what) {
  names.clear();
  // A byte-order mark, as spreadsheets write at the start of a UTF-8 file, is no part of the
  // first line.
  const std::string mark = "\xEF\xBB\xBF";
  std::istringstream in(text.compare(0, mark.size(), mark) == 0 ? text.substr(mark.size()) : text);
  std::string line;
  int number = 0;
  bool first = true;
  // The names are kept, and their control characters said, only when the whole file reads:
  // a file left unused gives none of its names.
  std::map<int, std::string> read;
  std::string said;
  while (std::getline(in, line)) {
    ++number;
    std::string t = Trim(line);
    // Skipped lines leave first set, so a heading may still follow comments and blank lines.
    if (t.empty() || t[0] == '#') continue;
    size_t gap = t.find_first_of(" \t");
    std::string word = t.substr(0, gap);
    std::string name = gap == std::string::npos ? "" : Trim(t.substr(gap));
    int pop = 0;
    if (!WholeInt(word, pop)) {
      // Only the first line with content may lack a number; after that, such a line fails the
      // whole file.
      if (first) {  // a heading such as "population<TAB>name"
        first = false;
        continue;
      }
      error = "line " + std::to_string(number) + " does not start with a " + what +
              " number: " + t;
      return false;
    }
    first = false;
    if (name.empty()) {
      error = "line " + std::to_string(number) + " gives " + what + " " + word + " no name";
      return false;
    }
    if (HasControlCharacter(name)) {
      name = ControlCharactersAsSpaces(name);
      said += "Summary: the name of " + std::string(what) + " " + std::to_string(pop) +
              " (line " + std::to_string(number) +
              ") holds a tab or another control character; each is shown as a space: " + name +
              "\n";
    }
    // A number that occurs again takes the name of its last line.
    read[pop] = name;
  }
  // The text goes through "%s" because a name may hold a percent sign.
  if (!said.empty()) Message("%s", said.c_str());
  names.swap(read);
  return true;
}

// Reads a label, a tab and a sample name per line. Lines without a tab are passed over, and no
// error is reported. Of two lines with the same label the later one counts.
void ParseSampleNames(const std::string& text, std::map<std::string, std::string>& names) {
  names.clear();
  std::istringstream in(text);
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    // Left in place, the carriage return of a CRLF file would become part of the sample name and
    // set off the message about control characters.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    std::string label = line.substr(0, tab), sample = line.substr(tab + 1);
    // The heading is recognised only on the first line that has a tab; later, the same words are
    // an ordinary entry.
    if (first && label == "label" && sample == "sample") {
      first = false;
      continue;
    }
    first = false;
    if (HasControlCharacter(sample)) {
      sample = ControlCharactersAsSpaces(sample);
      Message("Summary: the sample name of label %s holds a tab or another control character; "
              "each is shown as a space: %s\n",
              label.c_str(), sample.c_str());
    }
    if (!label.empty() && !sample.empty()) names[label] = sample;
  }
}

// Returns the folder that holds the data file, or "" when no candidate is a regular file. A
// relative name is tried first against the working folder recorded in the run's command file, as
// the run itself resolved it there, then against the current folder.
std::string DataFolder(const std::string& results_path, const std::string& datafile) {
  if (datafile.empty()) return "";
  std::vector<std::string> candidates;
  if (datafile[0] == '/') {
    candidates.push_back(datafile);
  } else {
    // The run's command line starts "cd WORKDIR && ...".
    std::string run_folder = FolderOf(results_path);
    FILE* f = fopen((run_folder + "/command").c_str(), "r");
    if (f) {
      char buf[4096];
      size_t got = fread(buf, 1, sizeof buf, f);
      fclose(f);
      std::vector<std::string> words = ShellWords(std::string(buf, got));
      // A third word shows that WORKDIR was read to its end and not cut off by the size of the
      // buffer.
      if (words.size() > 2 && words[0] == "cd") candidates.push_back(words[1] + "/" + datafile);
    }
    candidates.push_back(datafile);
  }
  for (const std::string& c : candidates)
    if (IsFile(c)) return FolderOf(c);
  return "";
}
