// Whether the replicates of a K agree: split R-hat and the effective sample size of the ln
// likelihood and of Alpha, from the progress rows each run printed on its standard output.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "sweep/summary.h"

namespace {

// The column names of a header line " Rep#:   Lambda   Alpha ...   Ln Like  Est Ln P(D)":
// one name per column of the rows below it.
std::vector<std::string> Columns(const std::vector<std::string>& words) {
  std::vector<std::string> names;
  for (size_t p = 1; p < words.size(); ++p) {
    if (words[p] == "Ln" && p + 1 < words.size() && words[p + 1] == "Like") {
      names.push_back("Ln Like");
      ++p;
    } else if (words[p] == "Est") {
      names.push_back("Est Ln P(D)");
      p += 2;
    } else {
      names.push_back(words[p]);
    }
  }
  return names;
}

bool IsAlpha(const std::string& name) {
  if (name.compare(0, 5, "Alpha") != 0) return false;
  for (size_t p = 5; p < name.size(); ++p)
    if (!isdigit(static_cast<unsigned char>(name[p]))) return false;
  return true;
}

double Mean(const double* x, int64_t n) {
  double s = 0;
  for (int64_t t = 0; t < n; ++t) s += x[t];
  return s / static_cast<double>(n);
}

}  // namespace

void ParseProgressRows(const std::string& text, int64_t burnin, std::vector<double>& like,
                       std::vector<double>& alpha, std::vector<double>* log_r) {
  like.clear();
  alpha.clear();
  if (log_r) log_r->clear();
  bool with_r = true;
  std::istringstream in(text);
  std::string line;
  std::vector<std::string> columns;
  bool with_alpha = true;
  while (std::getline(in, line)) {
    const std::string mark = "BURNIN completed";
    size_t at = line.find(mark);
    if (at != std::string::npos) line = line.substr(at + mark.size());
    std::vector<std::string> w = BlankWords(line);
    if (w.empty()) continue;
    if (w[0] == "Rep#:") {
      columns = Columns(w);
      continue;
    }
    // A row: "N:" and one value per column (the estimate may be missing).
    const std::string& first = w[0];
    if (first.size() < 2 || first.back() != ':' || columns.empty()) continue;
    bool digits = true;
    for (size_t p = 0; p + 1 < first.size(); ++p)
      digits = digits && isdigit(static_cast<unsigned char>(first[p]));
    if (!digits || atoll(first.c_str()) <= burnin) continue;
    double l = 0, a = 0, r = 0;
    bool has_l = false, has_r = false;
    int alphas = 0;
    for (size_t c = 0; c < columns.size() && c + 1 < w.size(); ++c) {
      char* end = nullptr;
      double v = strtod(w[c + 1].c_str(), &end);
      if (*end != '\0' || !std::isfinite(v)) continue;
      if (columns[c] == "Ln Like") l = v, has_l = true;
      if (IsAlpha(columns[c])) a += v, ++alphas;
      if (columns[c] == "LocR" && v > 0) r = std::log(v), has_r = true;
    }
    if (!has_l) continue;
    like.push_back(l);
    if (alphas == 0) with_alpha = false;
    alpha.push_back(alphas > 0 ? a / alphas : 0.0);
    if (!has_r) with_r = false;
    if (log_r) log_r->push_back(r);
  }
  if (!with_alpha) alpha.clear();
  if (log_r && !with_r) log_r->clear();
}

ConvergenceStats SplitRhatAndEss(const std::vector<std::vector<double>>& chains) {
  ConvergenceStats out;
  if (chains.empty()) return out;
  size_t shortest = chains[0].size();
  for (const std::vector<double>& c : chains) shortest = std::min(shortest, c.size());
  const int64_t n = static_cast<int64_t>(shortest / 2);  // length of each half
  if (n < 2) return out;
  // Each chain cut to the shortest, then split into its first and second half.
  std::vector<const double*> halves;
  for (const std::vector<double>& c : chains) {
    const double* start = c.data() + (c.size() - 2 * n);  // the end of a longer chain is kept
    halves.push_back(start);
    halves.push_back(start + n);
  }
  const int64_t m = static_cast<int64_t>(halves.size());
  std::vector<double> means(m), vars(m);
  for (int64_t j = 0; j < m; ++j) {
    means[j] = Mean(halves[j], n);
    double ss = 0;
    for (int64_t t = 0; t < n; ++t) ss += (halves[j][t] - means[j]) * (halves[j][t] - means[j]);
    vars[j] = ss / static_cast<double>(n - 1);
  }
  double grand = Mean(means.data(), m);
  double w = Mean(vars.data(), m), b = 0;
  for (int64_t j = 0; j < m; ++j) b += (means[j] - grand) * (means[j] - grand);
  b = b * static_cast<double>(n) / static_cast<double>(m - 1);
  double var_plus = static_cast<double>(n - 1) / n * w + b / n;
  out.rows = n * 2;
  if (!(w > 0)) return out;
  out.has = true;
  out.rhat = std::sqrt(var_plus / w);
  // Autocorrelation at lag t over all halves, from the mean within-half autocovariance and the
  // pooled variance; summed over Geyer's initial positive and monotone sequence of pairs.
  auto rho = [&](int64_t lag) {
    double acov = 0;
    for (int64_t j = 0; j < m; ++j) {
      double s = 0;
      for (int64_t t = 0; t + lag < n; ++t)
        s += (halves[j][t] - means[j]) * (halves[j][t + lag] - means[j]);
      acov += s / static_cast<double>(n);
    }
    acov /= static_cast<double>(m);
    return 1.0 - (w - acov) / var_plus;
  };
  double sum = 0, last_pair = 1e300;
  for (int64_t k = 0; 2 * k + 1 < n; ++k) {
    double pair = (k == 0 ? 1.0 : rho(2 * k)) + rho(2 * k + 1);
    if (pair < 0) break;
    pair = std::min(pair, last_pair);
    sum += pair;
    last_pair = pair;
  }
  // (A floor on tau, as chains that alternate would otherwise claim more than their length.)
  double tau = std::max(-1.0 + 2.0 * sum, 1.0 / std::log10(std::max<double>(m * n, 10)));
  out.ess = static_cast<double>(m * n) / tau;
  return out;
}
