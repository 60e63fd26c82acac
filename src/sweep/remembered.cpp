// The summary's options kept in a sweep folder and taken up again by its next summary.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <sstream>

#include "base/message.h"
#include "sweep/summary.h"
#include "sweep/sweep.h"

namespace {

// The match is exact, so a name in options.given must have the same spelling as in the kept file,
// leading dashes included.
bool Given(const SummaryOptions& options, const char* option) {
  return std::find(options.given.begin(), options.given.end(), option) != options.given.end();
}

// A kept record ends at its newline, so a line break inside a value would split it in two when
// read back; each becomes a space.
std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

std::string JoinedOrder(const std::vector<std::string>& order) {
  std::string out;
  for (const std::string& p : order) out += (out.empty() ? "" : ",") + p;
  return out;
}

}  // namespace

// Fills options in place from the kept file, then rewrites that file from the merged result, so it
// has to run before the options are used. Without an existing folder, options stay as they are.
void RememberSummaryOptions(const std::string& folder, SummaryOptions& options) {
  struct stat st;
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  const std::string path = folder + "/" + SUMMARY_OPTIONS;
  std::ifstream in(path);
  std::string line, taken;
  while (in && std::getline(in, line)) {
    // The first tab ends the option's name; later tabs belong to the value.
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const std::string option = line.substr(0, tab), value = line.substr(tab + 1);
    if (Given(options, option.c_str())) continue;
    if (option == "--popnames") {
      // A names file removed since is passed over, so that it fails no later summary.
      if (stat(value.c_str(), &st) != 0) {
        Message("Summary: the kept --popnames file %s is gone; the names are taken as if it "
                "had not been given\n", value.c_str());
        continue;
      }
      options.popnames = value;
    } else if (option == "--title") {
      options.title = value;
    } else if (option == "--width") {
      char* end = nullptr;
      long width = strtol(value.c_str(), &end, 10);
      // "900px" stops strtol at the "p" and is passed over; an empty value gives 0 and fails the
      // lower bound.
      if (*end != '\0' || width < 100 || width > 100000) continue;
      options.width = static_cast<int>(width);
    } else if (option == "--pop-order") {
      // The kept order replaces the list instead of adding to it; "A,,B" gives A and B.
      options.pop_order.clear();
      std::istringstream pieces(value);
      std::string piece;
      while (std::getline(pieces, piece, ','))
        if (!piece.empty()) options.pop_order.push_back(piece);
    } else {
      continue;
    }
    taken += (taken.empty() ? "" : ", ") + option + " " + ShellQuote(value);
  }
  if (!taken.empty())
    Message("Summary: the options of the last summary of %s (kept in %s; an option given "
            "now replaces its kept one): %s\n",
            folder.c_str(), SUMMARY_OPTIONS, taken.c_str());
  std::string kept;
  if (!options.popnames.empty()) {
    char resolved[PATH_MAX];
    // An absolute path still holds when the next summary starts from another working folder; if it
    // cannot be resolved, the path is kept as given.
    std::string file = realpath(options.popnames.c_str(), resolved) ? resolved : options.popnames;
    kept += "--popnames\t" + OneLine(file) + "\n";
  }
  if (!options.pop_order.empty()) kept += "--pop-order\t" + OneLine(JoinedOrder(options.pop_order)) + "\n";
  if (!options.title.empty()) kept += "--title\t" + OneLine(options.title) + "\n";
  if (options.width > 0) kept += "--width\t" + std::to_string(options.width) + "\n";
  // With nothing to keep, an older file must go, or its options would return next time.
  if (kept.empty()) {
    unlink(path.c_str());
    return;
  }
  WriteTextFile(path, kept);
}
