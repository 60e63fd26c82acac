// Sample labels and populations.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "base/input_file.h"
#include "base/message.h"
#include "convert/convert.h"

namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool HasSpace(const std::string& s) {
  for (char c : s)
    if (IsSpace(c)) return true;
  return false;
}

std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && IsSpace(s[a])) ++a;
  while (b > a && IsSpace(s[b - 1])) --b;
  return s.substr(a, b - a);
}

// A population text the data file can carry as it is: an optionally signed decimal int.
bool IsIntegerText(const std::string& s) {
  // The reader keeps 9 characters of a population token.
  size_t k = (!s.empty() && s[0] == '-') ? 1 : 0;
  if (k == s.size() || s.size() > 9) return false;
  for (size_t p = k; p < s.size(); ++p)
    if (s[p] < '0' || s[p] > '9') return false;
  return true;
}

// Integer population texts are kept as their numbers, so that differently written ones such
// as "007" and "7" become one population; each such pair is named once, the run goes on.
void WarnSameNumber(const std::vector<std::string>& texts, const std::vector<int>& pops,
                    const std::string& source) {
  std::map<int, std::string> first;  // the first integer text of each number
  std::unordered_set<std::string> said;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (!IsIntegerText(texts[i])) continue;
    auto [at, added] = first.emplace(pops[i], texts[i]);
    if (added || at->second == texts[i] || !said.insert(texts[i]).second) continue;
    Message("Warning: the populations \"%s\" and \"%s\" of the %s are both the number %d: "
            "they are one population\n",
            at->second.c_str(), texts[i].c_str(), source.c_str(), pops[i]);
  }
}

}  // namespace

bool ReadPopmap(const std::string& path, std::vector<PopmapEntry>& entries, std::string& err) {
  entries.clear();
  std::string text, why;
  if (!ReadRegularInput(path, kTableFileLimit, text, why)) {
    err = "cannot open the popmap " + path + " (" + why + ")";
    return false;
  }
  std::istringstream in(text);
  std::unordered_map<std::string, int64_t> seen;
  std::string line;
  int64_t number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string t = Trim(line);
    if (t.empty() || t[0] == '#') continue;
    std::string sample, pop;
    const size_t tab = line.find('\t');
    if (tab != std::string::npos) {
      sample = Trim(line.substr(0, tab));
      pop = Trim(line.substr(tab + 1));
    } else {
      const size_t sp = t.find_first_of(" \v\f");
      if (sp != std::string::npos) {
        sample = t.substr(0, sp);
        pop = Trim(t.substr(sp));
      }
    }
    if (sample.empty() || pop.empty() || HasSpace(pop)) {
      err = "popmap " + path + ", line " + std::to_string(number) +
            ": expected a sample and its population, found \"" + line + "\"";
      return false;
    }
    auto it = seen.find(sample);
    if (it != seen.end()) {
      err = "popmap " + path + " names sample " + sample + " twice (lines " +
            std::to_string(it->second) + " and " + std::to_string(number) + ")";
      return false;
    }
    seen.emplace(sample, number);
    entries.push_back({sample, pop, number});
  }
  if (in.bad()) {
    err = "cannot read the popmap " + path;
    return false;
  }
  if (entries.empty()) {
    err = "the popmap " + path + " assigns no sample";
    return false;
  }
  return true;
}

bool MakeLabels(const std::vector<std::string>& names, int rename,
                std::vector<std::string>& labels, std::vector<int>& renamed, std::string& err) {
  const int64_t n = static_cast<int64_t>(names.size());
  labels.assign(n, std::string());
  renamed.assign(n, 0);
  std::unordered_map<std::string, int64_t> count;
  for (const std::string& s : names) ++count[s];
  std::string problems;
  int64_t bad = 0;
  for (int64_t i = 0; i < n; ++i) {
    const std::string& s = names[i];
    const char* why = nullptr;
    if (s.empty())
      why = "empty name";
    else if (HasSpace(s))
      why = "contains white space";
    else if (static_cast<int64_t>(s.size()) > LABEL_CHARS)
      why = "longer than 11 characters";
    else if (count[s] > 1)
      why = "name used more than once";
    if (why) {
      renamed[i] = 1;
      ++bad;
      problems += "\n  sample " + std::to_string(i + 1) + " \"" + s + "\": " + why;
    } else {
      labels[i] = s;
    }
  }
  if (bad == 0) return true;
  if (!rename) {
    err = std::to_string(bad) + " sample name" + (bad == 1 ? "" : "s") +
          " cannot be used as labels of at most 11 characters, unique and without spaces:" +
          problems + "\nRename them in the input, or convert with --rename";
    return false;
  }
  // New labels "ind" and the sample's number, with a letter added when that is taken.
  std::unordered_set<std::string> used;
  for (int64_t i = 0; i < n; ++i)
    if (!renamed[i]) used.insert(labels[i]);
  for (int64_t i = 0; i < n; ++i) {
    if (!renamed[i]) continue;
    const std::string base = "ind" + std::to_string(i + 1);
    std::string label = base;
    for (char c = 'a'; used.count(label) && c <= 'z'; ++c) label = base + c;
    if (used.count(label) || static_cast<int64_t>(label.size()) > LABEL_CHARS) {
      err = "cannot find a free label of at most 11 characters for sample " +
            std::to_string(i + 1) + " \"" + names[i] + "\"";
      return false;
    }
    used.insert(label);
    labels[i] = label;
  }
  return true;
}

void NumberPopulations(const std::vector<std::string>& texts, std::vector<int>& pops,
                       std::vector<int>& numbers, std::vector<std::string>& names, int& mixed) {
  pops.assign(texts.size(), 0);
  numbers.clear();
  names.clear();
  mixed = 0;
  // The integers first: they keep their values, and the names must avoid them.
  std::vector<int> is_int(texts.size(), 0);
  std::map<int, std::string> by_number;
  bool all_int = true;
  for (size_t i = 0; i < texts.size(); ++i) {
    is_int[i] = IsIntegerText(texts[i]);
    if (!is_int[i]) {
      all_int = false;
      continue;
    }
    pops[i] = std::atoi(texts[i].c_str());
    by_number.emplace(pops[i], texts[i]);
  }
  if (all_int) return;
  mixed = by_number.empty() ? 0 : 1;

  std::vector<std::string> order;  // the other texts in order of first appearance
  std::unordered_map<std::string, int> number;
  for (size_t i = 0; i < texts.size(); ++i)
    if (!is_int[i] && number.emplace(texts[i], 0).second) order.push_back(texts[i]);
  // The largest number a population token can carry through the data file reader.
  constexpr int64_t kLargest = 999999999;
  const int64_t above = by_number.empty() ? 0 : std::max<int64_t>(by_number.rbegin()->first, 0);
  const int64_t count = static_cast<int64_t>(order.size());
  if (above + count <= kLargest) {
    for (int64_t k = 0; k < count; ++k) number[order[k]] = static_cast<int>(above + 1 + k);
  } else {
    int next = 1;
    for (const std::string& t : order) {
      while (by_number.count(next)) ++next;
      number[t] = next++;
    }
  }
  for (const std::string& t : order) by_number.emplace(number[t], t);
  for (size_t i = 0; i < texts.size(); ++i)
    if (!is_int[i]) pops[i] = number[texts[i]];
  for (const auto& [n, name] : by_number) {
    numbers.push_back(n);
    names.push_back(name);
  }
}

bool PrepareSamples(const ConvertOptions& opts, const std::vector<PopmapEntry>& popmap,
                    SiteTable& table, std::string& err) {
  const std::vector<std::string>& names = table.sample_names;
  if (names.empty()) {
    err = "the input holds no sample";
    return false;
  }
  if (static_cast<int64_t>(names.size()) > std::numeric_limits<int>::max()) {
    err = "too many samples for the data file";
    return false;
  }
  if (!MakeLabels(names, opts.rename, table.labels, table.renamed, err)) return false;

  std::vector<std::string> texts;
  if (!opts.popmap_path.empty()) {
    std::unordered_map<std::string, int64_t> index;
    for (int64_t i = 0; i < static_cast<int64_t>(names.size()); ++i) index.emplace(names[i], i);
    texts.assign(names.size(), std::string());
    std::vector<int> found(names.size(), 0);
    std::string unknown;
    int64_t unknown_ct = 0;
    for (const PopmapEntry& e : popmap) {
      auto it = index.find(e.sample);
      if (it == index.end()) {
        ++unknown_ct;
        unknown += "\n  " + e.sample + " (line " + std::to_string(e.line) + ")";
        continue;
      }
      texts[it->second] = e.population;
      found[it->second] = 1;
    }
    if (unknown_ct > 0) {
      err = "the popmap " + opts.popmap_path + " names " + std::to_string(unknown_ct) +
            " sample" + (unknown_ct == 1 ? "" : "s") + " that the input does not hold:" +
            unknown;
      return false;
    }
    std::string absent;
    int64_t absent_ct = 0;
    for (size_t i = 0; i < names.size(); ++i) {
      if (found[i]) continue;
      ++absent_ct;
      absent += "\n  " + names[i];
    }
    if (absent_ct > 0) {
      err = "the popmap " + opts.popmap_path + " gives no population for " +
            std::to_string(absent_ct) + " sample" + (absent_ct == 1 ? "" : "s") + ":" + absent;
      return false;
    }
    table.pop_source = "popmap";
  } else if (!table.family_ids.empty()) {
    texts = table.family_ids;
    table.pop_source = "family IDs";
  } else {
    table.has_pops = 0;
    table.pops.assign(names.size(), 0);
    return true;
  }
  table.has_pops = 1;
  NumberPopulations(texts, table.pops, table.pop_numbers, table.pop_names, table.pops_mixed);
  WarnSameNumber(texts, table.pops, table.pop_source);
  return true;
}
