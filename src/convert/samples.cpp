// Sample labels and populations.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <limits>
#include <map>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "base/input_file.h"
#include "base/text.h"
#include "base/message.h"
#include "convert/convert.h"

namespace {

// Samples named one per line in a message before the rest are counted in one line.
constexpr int64_t kListed = 20;

// Tests the characters directly, so the result does not depend on the locale and bytes above 127,
// as in UTF-8 names, are never taken for white space.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool HasSpace(const std::string& s) {
  for (char c : s)
    if (IsSpace(c)) return true;
  return false;
}

std::string Trim(const std::string& s) {
  // For a text of white space alone a runs up to b, and the result is empty.
  size_t a = 0, b = s.size();
  while (a < b && IsSpace(s[a])) ++a;
  while (b > a && IsSpace(s[b - 1])) --b;
  return s.substr(a, b - a);
}

// A population text the data file can carry as it is: an optionally signed decimal int.
bool IsIntegerText(const std::string& s) {
  // The reader keeps 9 characters of a population token.
  size_t k = (!s.empty() && s[0] == '-') ? 1 : 0;
  // Turns down the empty text and a lone "-". At most 9 characters also means that atoi in
  // NumberPopulations cannot overflow an int. A leading plus is not accepted: "+5" counts as a
  // name.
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
    // emplace leaves an existing entry alone, so the first spelling stays the one that later ones
    // are compared with. For "7", "007", "7", "007" there is one warning, at the second text; the
    // fourth is stopped by said.
    auto [at, added] = first.emplace(pops[i], texts[i]);
    if (added || at->second == texts[i] || !said.insert(texts[i]).second) continue;
    Message("Warning: the populations \"%s\" and \"%s\" of the %s are both the number %d: "
            "they are one population\n",
            at->second.c_str(), texts[i].c_str(), source.c_str(), pops[i]);
  }
}

// The columns of one popmap line: split at tabs when the line has one, else at commas when it
// has one (a field in double quotes may hold commas, "" standing for a quote), else at runs of
// spaces. Fields are trimmed; empty fields at the end of the line (a spreadsheet's trailing
// commas) are dropped.
std::vector<std::string> PopmapFields(const std::string& line, char& separator) {
  std::vector<std::string> fields;
  if (line.find('\t') != std::string::npos) {
    separator = '\t';
    size_t a = 0;
    for (;;) {
      const size_t b = line.find('\t', a);
      fields.push_back(Trim(line.substr(a, b == std::string::npos ? std::string::npos : b - a)));
      if (b == std::string::npos) break;
      a = b + 1;
    }
  } else if (line.find(',') != std::string::npos) {
    separator = ',';
    std::string field;
    bool quoted = false;
    for (size_t p = 0; p < line.size(); ++p) {
      const char c = line[p];
      if (quoted) {
        if (c == '"' && p + 1 < line.size() && line[p + 1] == '"') {
          field += '"';
          ++p;
        } else if (c == '"') {
          quoted = false;
        } else {
          field += c;
        }
      } else if (c == '"' && Trim(field).empty()) {
        quoted = true;
        field.clear();
      } else if (c == ',') {
        fields.push_back(Trim(field));
        field.clear();
      } else {
        field += c;
      }
    }
    fields.push_back(Trim(field));
  } else {
    separator = ' ';
    size_t p = 0;
    while (p < line.size()) {
      while (p < line.size() && IsSpace(line[p])) ++p;
      if (p >= line.size()) break;
      size_t q = p;
      while (q < line.size() && !IsSpace(line[q])) ++q;
      fields.push_back(line.substr(p, q - p));
      p = q;
    }
  }
  while (!fields.empty() && fields.back().empty()) fields.pop_back();
  return fields;
}

// The words a first line of column names starts with (compared without case).
bool IsSampleHeading(std::string word) {
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static const char* const kWords[] = {"sample",     "samples",    "sample_id", "sampleid",
                                       "sample id",  "sample_name", "id",       "iid",
                                       "ind",        "indiv",      "individual", "individuals",
                                       "individual_id", "name",    "label",     "accession"};
  for (const char* w : kWords)
    if (word == w) return true;
  return false;
}

std::string Lowered(std::string word) {
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return word;
}

// The number of the location column: column given by its number (from 2: column 1 holds the
// samples), or by its name among the fields of the popmap's first line of column names
// (heading; null when the popmap has none). False with err otherwise.
bool LocationColumnIndex(const std::string& column, const std::vector<std::string>* heading,
                         const std::string& what, int64_t& index, std::string& err) {
  bool digits = !column.empty() && column.size() <= 9;
  for (char c : column) digits = digits && c >= '0' && c <= '9';
  if (digits) {
    index = std::atoll(column.c_str());
    if (index >= 2) return true;
    err = "--location-column " + column + ": column " + (index == 1 ? "1 of the " + what +
          " holds the samples" : "numbers start at 1") + "; give the column of the locations";
    return false;
  }
  if (heading == nullptr) {
    err = "--location-column " + column + " names a column, and the " + what +
          " has no first line of column names (starting with sample, id, individual or the "
          "like): give the column's number instead";
    return false;
  }
  // Every column after the first of that name: two of them leave the choice open.
  std::string names, matches;
  int64_t found = 0, count = 0;
  for (size_t f = 0; f < heading->size(); ++f) {
    if (f > 0 && Lowered(Trim((*heading)[f])) == Lowered(Trim(column))) {
      if (found == 0) found = static_cast<int64_t>(f) + 1;
      matches += (count == 0 ? "" : " and ") + std::to_string(f + 1);
      ++count;
    }
    names += (names.empty() ? "" : ", ") + (*heading)[f];
  }
  if (count == 1) {
    index = found;
    return true;
  }
  if (count > 1) {
    err = "--location-column " + column + ": columns " + matches + " of the " + what +
          " have that name; give the number of the one that holds the locations";
    return false;
  }
  err = "--location-column " + column + ": the " + what + "'s columns are " + names +
        "; give one of them after the first, or its number";
  return false;
}

}  // namespace

bool ReadPopmap(const std::string& path, std::vector<PopmapEntry>& entries, std::string& header,
                std::string& err, const char* what, const std::string& location_column,
                int64_t* location_index) {
  const std::string name = what;
  entries.clear();
  header.clear();
  const bool with_location = !location_column.empty();
  int64_t location = 0;  // the location column's number, from 1; 0 until known
  std::string text, why;
  if (!ReadRegularInput(path, kTableFileLimit, text, why)) {
    err = "cannot open the " + name + " " + path + " (" + why + ")";
    return false;
  }
  std::istringstream in(text);
  std::unordered_map<std::string, int64_t> seen;
  std::string line;
  int64_t number = 0;
  bool first = true;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A byte-order mark, as spreadsheets write at the start of a UTF-8 file.
    if (number == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    const std::string t = Trim(line);
    if (t.empty() || t[0] == '#') continue;
    char separator = ' ';
    const std::vector<std::string> fields = PopmapFields(line, separator);
    // Column names on the first line ("sample<TAB>population", "ID,pop", ...) are no sample.
    if (first && !fields.empty() && IsSampleHeading(fields[0])) {
      first = false;
      header = t;
      if (with_location && !LocationColumnIndex(location_column, &fields, name, location, err))
        return false;
      continue;
    }
    if (first && with_location &&
        !LocationColumnIndex(location_column, nullptr, name, location, err))
      return false;
    first = false;
    // With a location column the line may hold more columns: the sample, its population and
    // the others, of which that one is read.
    if ((with_location ? fields.size() < 2 : fields.size() != 2) || fields[0].empty() ||
        fields[1].empty()) {
      err = name + " " + path + ", line " + std::to_string(number) +
            ": expected a sample and its population, found \"" + line + "\"";
      if (separator == ' ' && fields.size() > 2)
        err += ": a population name with spaces needs a tab between sample and population";
      else if (fields.size() > 2)
        err += std::string(": ") + std::to_string(fields.size()) + " columns separated by " +
               (separator == '\t' ? "tabs" : "commas");
      return false;
    }
    const std::string& sample = fields[0];
    auto it = seen.find(sample);
    if (it != seen.end()) {
      err = name + " " + path + " names sample " + sample + " twice (lines " +
            std::to_string(it->second) + " and " + std::to_string(number) + ")";
      return false;
    }
    seen.emplace(sample, number);
    // The population's name goes to a table of columns separated by tabs.
    std::string pop = fields[1];
    if (HasControlCharacter(pop)) {
      pop = Trim(ControlCharactersAsSpaces(pop));
      if (pop.empty()) {
        err = name + " " + path + ", line " + std::to_string(number) +
              ": the population of sample " + sample + " is made of control characters only";
        return false;
      }
      Message("Warning: the population of sample %s in the %s %s (line %lld) holds a tab or "
              "another control character; each is read as a space: \"%s\"\n",
              sample.c_str(), name.c_str(), path.c_str(), static_cast<long long>(number),
              pop.c_str());
    }
    std::string site;
    if (with_location && static_cast<int64_t>(fields.size()) >= location)
      site = fields[location - 1];
    if (HasControlCharacter(site)) {
      site = Trim(ControlCharactersAsSpaces(site));
      if (!site.empty())
        Message("Warning: the location of sample %s in the %s %s (line %lld) holds a tab or "
                "another control character; each is read as a space: \"%s\"\n",
                sample.c_str(), name.c_str(), path.c_str(), static_cast<long long>(number),
                site.c_str());
    }
    entries.push_back({sample, pop, number, site});
  }
  if (in.bad()) {
    err = "cannot read the " + name + " " + path;
    return false;
  }
  if (entries.empty()) {
    err = "the " + name + " " + path + " assigns no sample";
    return false;
  }
  if (location_index != nullptr) *location_index = location;
  return true;
}

void NumberLocations(const std::vector<std::string>& texts, std::vector<int>& locations,
                     std::vector<int>& numbers, std::vector<std::string>& names, int& named) {
  locations.assign(texts.size(), 0);
  numbers.clear();
  names.clear();
  named = 0;
  // A location number as the sampler reads one: digits alone, at most 9, of a value from 1.
  auto number = [](const std::string& s) {
    if (s.empty() || s.size() > 9) return 0;
    for (char c : s)
      if (c < '0' || c > '9') return 0;
    return std::atoi(s.c_str());
  };
  std::map<int, std::string> by_number;
  for (size_t i = 0; i < texts.size() && !named; ++i) {
    locations[i] = number(texts[i]);
    if (locations[i] < 1) named = 1;
    else by_number.emplace(locations[i], texts[i]);
  }
  if (named) {
    by_number.clear();
    std::unordered_map<std::string, int> seen;
    for (size_t i = 0; i < texts.size(); ++i) {
      auto [at, added] = seen.emplace(texts[i], static_cast<int>(seen.size()) + 1);
      locations[i] = at->second;
      if (added) by_number.emplace(at->second, texts[i]);
    }
  }
  for (const auto& [n, text] : by_number) {
    numbers.push_back(n);
    names.push_back(text);
  }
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
    else if (HasControlCharacter(s))
      why = "contains a control character";
    else if (static_cast<int64_t>(s.size()) > LABEL_CHARS)
      why = "longer than 11 characters";
    else if (count[s] > 1)
      why = "name used more than once";
    if (why) {
      renamed[i] = 1;
      if (++bad <= kListed)
        problems += "\n  sample " + std::to_string(i + 1) + " \"" + s + "\": " + why;
    } else {
      labels[i] = s;
    }
  }
  if (bad == 0) return true;
  if (!rename) {
    err = std::to_string(bad) + " sample name" + (bad == 1 ? "" : "s") +
          " cannot be used as labels of at most 11 characters, unique and without spaces: "
          "convert with --rename to give them new labels (listed in labels.tsv), or rename "
          "them in the input:" +
          problems;
    if (bad > kListed) err += "\n  and " + std::to_string(bad - kListed) + " more";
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

// Gives each text its number in pops, and fills numbers and names with the matching pairs in
// rising order. For "5", "north", "7", "south", "north" the result is 5, 8, 7, 9, 8, with mixed
// set to 1. When all texts are integers, numbers and names stay empty, which PrintSummary takes to
// mean that no names were numbered.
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
    // The first spelling of a number stays its name: "007" followed by "7" is listed as "007".
    by_number.emplace(pops[i], texts[i]);
  }
  if (all_int) return;
  mixed = by_number.empty() ? 0 : 1;

  std::vector<std::string> order;  // the other texts in order of first appearance
  std::unordered_map<std::string, int> number;
  // The 0 only marks the text as seen; one of the two branches below replaces it before it is
  // used.
  for (size_t i = 0; i < texts.size(); ++i)
    if (!is_int[i] && number.emplace(texts[i], 0).second) order.push_back(texts[i]);
  // The largest number a population token can carry through the data file reader.
  constexpr int64_t kLargest = 999999999;
  // The map is ordered, so its last key is the largest integer. With negative integers only, the
  // maximum with 0 makes the names start at 1.
  const int64_t above = by_number.empty() ? 0 : std::max<int64_t>(by_number.rbegin()->first, 0);
  const int64_t count = static_cast<int64_t>(order.size());
  if (above + count <= kLargest) {
    for (int64_t k = 0; k < count; ++k) number[order[k]] = static_cast<int>(above + 1 + k);
  } else {
    // Too little room above the largest integer, so the names fill the gaps from 1 up. With the
    // integers 1 and 999999999, a single name finds 1 taken and gets 2.
    int next = 1;
    for (const std::string& t : order) {
      while (by_number.count(next)) ++next;
      number[t] = next++;
    }
  }
  // No name shares a number with an integer or another name, so each of these adds an entry, and
  // the loop over the map then lists both kinds sorted by number.
  for (const std::string& t : order) by_number.emplace(number[t], t);
  for (size_t i = 0; i < texts.size(); ++i)
    if (!is_int[i]) pops[i] = number[texts[i]];
  for (const auto& [n, name] : by_number) {
    numbers.push_back(n);
    names.push_back(name);
  }
}

namespace {

// The samples of entries (a popmap or the reference) that the input does not hold, as the
// message that refuses them; empty when there is none.
std::string UnknownSamples(const std::vector<PopmapEntry>& entries,
                           const std::unordered_map<std::string, int64_t>& index,
                           const std::string& what) {
  std::string list;
  int64_t count = 0;
  for (const PopmapEntry& e : entries) {
    if (index.count(e.sample)) continue;
    if (++count <= kListed) list += "\n  " + e.sample + " (line " + std::to_string(e.line) + ")";
  }
  if (count == 0) return "";
  std::string err = what + " names " + std::to_string(count) + " sample" +
                    (count == 1 ? "" : "s") + " that the input does not hold:" + list;
  if (count > kListed) err += "\n  and " + std::to_string(count - kListed) + " more";
  // A first line of column names that is not recognised as such is the likeliest cause.
  if (!entries.empty() && !index.count(entries[0].sample))
    err += "\nWhen line " + std::to_string(entries[0].line) +
           " names the columns, start it with # to have it skipped";
  return err;
}

// With --location-column, the location of every kept sample (kept: their columns in the
// input, index: the column of each sample name), numbered in the order the popmap names
// them. A kept sample whose popmap line has no location there, or that the popmap does not
// name (a sample of the reference alone), is an error that names it.
bool AssignLocations(const ConvertOptions& opts, const std::vector<PopmapEntry>& popmap,
                     const std::unordered_map<std::string, int64_t>& index,
                     const std::vector<int64_t>& kept, SiteTable& table, std::string& err) {
  table.has_locations = 0;
  table.locations.clear();
  table.location_numbers.clear();
  table.location_names.clear();
  table.locations_named = 0;
  if (opts.location_column.empty()) return true;
  const int64_t n = static_cast<int64_t>(kept.size());
  std::vector<int64_t> slot(table.input_samples > 0 ? table.input_samples : 0, -1);
  for (int64_t s = 0; s < n; ++s) slot[kept[s]] = s;
  // The kept samples' texts in popmap order, and where each sample's text stands.
  std::vector<std::string> texts;
  std::vector<int64_t> text_of(n, -1);
  std::vector<char> named(n, 0);
  std::string list;
  int64_t missing = 0;
  for (const PopmapEntry& e : popmap) {
    const int64_t s = slot[index.at(e.sample)];
    if (s < 0) continue;
    named[s] = 1;
    if (e.location.empty()) {
      if (++missing <= kListed)
        list += "\n  " + e.sample + " (line " + std::to_string(e.line) + ")";
      continue;
    }
    text_of[s] = static_cast<int64_t>(texts.size());
    texts.push_back(e.location);
  }
  for (int64_t s = 0; s < n; ++s) {
    if (!named[s] && ++missing <= kListed)
      list += "\n  " + table.sample_names[s] + " (not in the popmap)";
  }
  if (missing > 0) {
    err = std::to_string(missing) + " sample" + (missing == 1 ? " has" : "s have") +
          " no location in column " + std::to_string(table.location_column) + " of the popmap " +
          opts.popmap_path + " (--location-column " + opts.location_column + "):" + list;
    if (missing > kListed) err += "\n  and " + std::to_string(missing - kListed) + " more";
    return false;
  }
  std::vector<int> numbers;
  NumberLocations(texts, numbers, table.location_numbers, table.location_names,
                  table.locations_named);
  table.locations.assign(n, 0);
  for (int64_t s = 0; s < n; ++s) table.locations[s] = numbers[text_of[s]];
  table.has_locations = 1;
  return true;
}

}  // namespace

bool PrepareSamples(const ConvertOptions& opts, const std::vector<PopmapEntry>& popmap,
                    SiteTable& table, std::string& err) {
  return PrepareSamples(opts, popmap, {}, table, err);
}

bool PrepareSamples(const ConvertOptions& opts, const std::vector<PopmapEntry>& popmap,
                    const std::vector<PopmapEntry>& reference, SiteTable& table,
                    std::string& err) {
  const std::vector<std::string> input = table.sample_names;
  const int64_t input_ct = static_cast<int64_t>(input.size());
  if (input_ct == 0) {
    err = "the input holds no sample";
    return false;
  }
  if (input_ct > std::numeric_limits<int>::max()) {
    err = "too many samples for the data file";
    return false;
  }
  const bool has_popmap = !opts.popmap_path.empty();
  const bool has_reference = !opts.reference_path.empty();
  std::unordered_map<std::string, int64_t> index;  // sample name -> column of the input
  for (int64_t i = 0; i < input_ct; ++i) index.emplace(input[i], i);
  if (has_reference) {
    err = UnknownSamples(reference, index, "the reference " + opts.reference_path);
    if (!err.empty()) return false;
  }
  if (has_popmap) {
    err = UnknownSamples(popmap, index, "the popmap " + opts.popmap_path);
    if (!err.empty()) return false;
  }

  // Each input sample's popmap text and reference text (empty where none is given).
  std::vector<std::string> pop_text(input_ct), ref_text(input_ct);
  for (const PopmapEntry& e : popmap) pop_text[index[e.sample]] = e.population;
  for (const PopmapEntry& e : reference) ref_text[index[e.sample]] = e.population;
  std::vector<int64_t> kept;
  std::string absent;
  int64_t absent_ct = 0;
  for (int64_t i = 0; i < input_ct; ++i) {
    const bool named = !pop_text[i].empty() || !ref_text[i].empty();
    if (named || !has_popmap) {
      kept.push_back(i);
    } else if (!opts.subset) {
      if (++absent_ct <= kListed) absent += "\n  " + input[i];
    }
  }
  if (absent_ct > 0) {
    err = "the popmap " + opts.popmap_path + " gives no population for " +
          std::to_string(absent_ct) + " sample" + (absent_ct == 1 ? "" : "s") +
          " of the input; convert with --subset to leave " + (absent_ct == 1 ? "it" : "them") +
          " out:" + absent;
    if (absent_ct > kListed) err += "\n  and " + std::to_string(absent_ct - kListed) + " more";
    return false;
  }
  if (kept.empty()) {
    err = "no sample of the input is named in the popmap " + opts.popmap_path;
    return false;
  }

  // The kept samples, in input order.
  const int64_t n = static_cast<int64_t>(kept.size());
  table.input_samples = input_ct;
  table.dropped_samples = input_ct - n;
  table.input_index = kept;
  table.sample_names.assign(n, std::string());
  for (int64_t s = 0; s < n; ++s) table.sample_names[s] = input[kept[s]];
  if (!table.family_ids.empty()) {
    const std::vector<std::string> fids = table.family_ids;
    for (int64_t s = 0; s < n; ++s) table.family_ids[s] = fids[kept[s]];
    table.family_ids.resize(n);
  }
  if (!MakeLabels(table.sample_names, opts.rename, table.labels, table.renamed, err))
    return false;
  if (!AssignLocations(opts, popmap, index, kept, table, err)) return false;

  table.has_flags = 0;
  table.popflags.assign(n, 0);
  table.reference_pops = 0;
  table.reference_samples = 0;
  table.family_id_count = 0;
  if (has_reference) {
    // The reference populations are the clusters 1 .. R, in the order the reference file
    // names them; every other population is numbered after them, so that no sample that is
    // placed against the reference starts in a reference cluster by its number alone.
    std::unordered_map<std::string, int> number;
    table.pop_numbers.clear();
    table.pop_names.clear();
    auto add = [&](const std::string& name) {
      auto [at, added] = number.emplace(name, static_cast<int>(number.size()) + 1);
      if (added) {
        table.pop_numbers.push_back(at->second);
        table.pop_names.push_back(name);
      }
      return at->second;
    };
    for (const PopmapEntry& e : reference) add(e.population);
    table.reference_pops = static_cast<int>(number.size());
    table.pops.assign(n, 0);
    for (int64_t s = 0; s < n; ++s) {
      const int64_t i = kept[s];
      if (!ref_text[i].empty()) {
        table.pops[s] = number[ref_text[i]];
        table.popflags[s] = 1;
        ++table.reference_samples;
      }
    }
    for (int64_t s = 0; s < n; ++s) {
      const int64_t i = kept[s];
      if (ref_text[i].empty()) table.pops[s] = add(pop_text[i].empty() ? "other" : pop_text[i]);
    }
    table.has_flags = 1;
    table.has_pops = 1;
    table.pops_mixed = 0;
    table.pop_source = "reference";
    return true;
  }

  std::vector<std::string> texts;
  if (has_popmap) {
    texts.assign(n, std::string());
    for (int64_t s = 0; s < n; ++s) texts[s] = pop_text[kept[s]];
    table.pop_source = "popmap";
  } else if (!table.family_ids.empty()) {
    // Family IDs are populations only where they group the samples: at least half of the
    // samples share theirs with another, and there are two or more. Unique ones (a family
    // ID per person) or one for all would make populations that say nothing.
    std::vector<int> pops, numbers;
    std::vector<std::string> names;
    int mixed = 0;
    NumberPopulations(table.family_ids, pops, numbers, names, mixed);
    std::unordered_map<int, int64_t> members;
    for (int p : pops) ++members[p];
    int64_t shared = 0;
    for (int p : pops) shared += members[p] > 1;
    const int64_t distinct = static_cast<int64_t>(members.size());
    if (distinct < 2 || 2 * shared < n) {
      table.has_pops = 0;
      table.pops.assign(n, 0);
      table.pop_numbers.clear();
      table.pop_names.clear();
      table.family_id_count = distinct;
      table.family_id_shared = shared;
      table.pop_source.clear();
      return true;
    }
    texts = table.family_ids;
    table.pop_source = "family IDs";
  } else {
    table.has_pops = 0;
    table.pops.assign(n, 0);
    return true;
  }
  table.has_pops = 1;
  NumberPopulations(texts, table.pops, table.pop_numbers, table.pop_names, table.pops_mixed);
  WarnSameNumber(texts, table.pops, table.pop_source);
  return true;
}

void KeepEveryColumnUnlessSet(SiteTable& table, int64_t input_ct) {
  if (!table.input_index.empty()) return;
  table.input_index.resize(input_ct);
  for (int64_t i = 0; i < input_ct; ++i) table.input_index[i] = i;
  table.input_samples = input_ct;
}
