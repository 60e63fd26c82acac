// Aligning the cluster labels of replicates, their similarity, modes and plain ancestry files.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <sstream>

#include "sweep/summary.h"

namespace {

// Minimum-cost assignment of rows to columns of a k x k cost matrix (row-major): the
// Hungarian method with potentials, O(k^3). Gives col_of_row.
std::vector<int> Assign(const std::vector<double>& cost, int k) {
  const double inf = std::numeric_limits<double>::infinity();
  // 1-based arrays: index 0 is the virtual start.
  std::vector<double> u(k + 1, 0.0), v(k + 1, 0.0), minv(k + 1);
  // p[j] is the row that column j holds, 0 while it is free, and way[j] is the column from which
  // the search reached j, so that the path can be walked back.
  std::vector<int> p(k + 1, 0), way(k + 1, 0);
  std::vector<char> used(k + 1);
  for (int i = 1; i <= k; ++i) {
    // Row i enters through virtual column 0; the search then grows from there until it meets a
    // free column.
    p[0] = i;
    int j0 = 0;
    std::fill(minv.begin(), minv.end(), inf);
    std::fill(used.begin(), used.end(), 0);
    do {
      used[j0] = 1;
      int i0 = p[j0], j1 = 0;
      double delta = inf;
      for (int j = 1; j <= k; ++j) {
        if (used[j]) continue;
        double cur = cost[static_cast<int64_t>(i0 - 1) * k + (j - 1)] - u[i0] - v[j];
        if (cur < minv[j]) {
          minv[j] = cur;
          way[j] = j0;
        }
        if (minv[j] < delta) {
          delta = minv[j];
          j1 = j;
        }
      }
      // Shifting both potentials by delta keeps the reduced cost of held pairs at 0 and makes that
      // of column j1 0 as well, so the path may go through it. Column 0 is included because it
      // holds row i, whose potential has to rise too.
      for (int j = 0; j <= k; ++j) {
        if (used[j]) {
          u[p[j]] += delta;
          v[j] -= delta;
        } else {
          minv[j] -= delta;
        }
      }
      j0 = j1;
    } while (p[j0] != 0);
    // Walks back from the free column to column 0, handing each column the row of the one before
    // it. Rows placed earlier may change column but none loses its place.
    do {
      int j1 = way[j0];
      p[j0] = p[j1];
      j0 = j1;
    } while (j0);
  }
  std::vector<int> col_of_row(k, 0);
  for (int j = 1; j <= k; ++j)
    if (p[j] > 0) col_of_row[p[j] - 1] = j - 1;
  return col_of_row;
}

}  // namespace

// Entry a of the result is the column of b that goes with column a of ref, the form PermuteColumns
// takes. The choice minimises the squared distance summed over all columns together, so a single
// column may not get its own nearest match.
std::vector<int> AlignColumns(const std::vector<double>& ref, const std::vector<double>& b,
                              int n, int k) {
  // cost[a][c] = sum_i (ref[i][a] - b[i][c])^2
  std::vector<double> cost(static_cast<int64_t>(k) * k, 0.0);
  for (int64_t i = 0; i < n; ++i) {
    const double* r = &ref[i * k];
    const double* x = &b[i * k];
    for (int a = 0; a < k; ++a) {
      double* row = &cost[static_cast<int64_t>(a) * k];
      for (int c = 0; c < k; ++c) {
        double d = r[a] - x[c];
        row[c] += d * d;
      }
    }
  }
  return Assign(cost, k);
}

// prev has k - 1 columns per row and cur has k. The zero row costs the same wherever it lands, so
// it doesn't sway the other matches, and the last entry of the result is the column of cur left
// over for the new cluster.
std::vector<int> AlignToSmallerK(const std::vector<double>& prev, const std::vector<double>& cur,
                                 int n, int k) {
  // The k - 1 clusters of prev, and a last row of zero cost that takes the new cluster.
  std::vector<double> cost(static_cast<int64_t>(k) * k, 0.0);
  for (int64_t i = 0; i < n; ++i) {
    for (int a = 0; a < k - 1; ++a) {
      double* row = &cost[static_cast<int64_t>(a) * k];
      double r = prev[i * (k - 1) + a];
      for (int c = 0; c < k; ++c) {
        double d = r - cur[i * k + c];
        row[c] += d * d;
      }
    }
  }
  return Assign(cost, k);
}

std::vector<double> PermuteColumns(const std::vector<double>& b, const std::vector<int>& perm,
                                   int n, int k) {
  std::vector<double> out(static_cast<int64_t>(n) * k);
  for (int64_t i = 0; i < n; ++i)
    for (int a = 0; a < k; ++a) out[i * k + a] = b[i * k + perm[a]];
  return out;
}

// Compares column by column, so the labels must be aligned first. Two rows of shares that each sum
// to 1 differ by at most 2 in summed squares, hence the divisor: with n = 1, (1, 0) against (0, 1)
// gives 1 - sqrt(2) / sqrt(2) = 0, and equal matrices give 1. n must be above 0.
double Similarity(const std::vector<double>& a, const std::vector<double>& b, int n, int k) {
  double sum = 0.0;
  const int64_t size = static_cast<int64_t>(n) * k;
  for (int64_t x = 0; x < size; ++x) {
    double d = a[x] - b[x];
    sum += d * d;
  }
  return 1.0 - std::sqrt(sum) / std::sqrt(2.0 * n);
}

// A replicate joins the earliest mode whose first member it resembles closely enough, not the
// closest mode, so the result depends on the order of qs. Modes are numbered as they first appear.
std::vector<int> FindModes(const std::vector<std::vector<double>>& qs, int n, int k,
                           double threshold) {
  std::vector<int> mode(qs.size(), -1);
  std::vector<size_t> first;  // first member of each mode
  for (size_t r = 0; r < qs.size(); ++r) {
    for (size_t m = 0; m < first.size() && mode[r] < 0; ++m) {
      const std::vector<double>& ref = qs[first[m]];
      std::vector<double> aligned = PermuteColumns(qs[r], AlignColumns(ref, qs[r], n, k), n, k);
      if (Similarity(ref, aligned, n, k) >= threshold) mode[r] = static_cast<int>(m);
    }
    if (mode[r] < 0) {
      mode[r] = static_cast<int>(first.size());
      first.push_back(r);
    }
  }
  return mode;
}

int ChooseMajorMode(const std::vector<int>& size, const std::vector<bool>& has_mean,
                    const std::vector<double>& mean, double spread) {
  int major = 0;
  for (int m = 1; m < static_cast<int>(size.size()); ++m) {
    // Size decides first; between equal sizes a mode with a mean beats one without, then the
    // higher mean wins, and a full tie keeps the lower number.
    if (size[m] != size[major]) {
      if (size[m] > size[major]) major = m;
    } else if (has_mean[m] && (!has_mean[major] || mean[m] > mean[major])) {
      major = m;
    }
  }
  // A negative spread is how WithinModeSpread reports that it had nothing to measure, so size
  // alone then decides.
  if (spread < 0 || !has_mean[major]) return major;
  int best = major;
  for (int m = 0; m < static_cast<int>(size.size()); ++m)
    if (has_mean[m] && mean[m] > mean[best]) best = m;
  // The floor of 1 keeps a tiny spread from letting a slight lead in mean overrule size: a spread
  // of 0.2 counts as 1, one of 3 as 3.
  if (mean[best] - mean[major] > kFarModes * std::max(spread, 1.0)) major = best;
  return major;
}

// Pooled standard deviation of lnpd around each mode's own mean. For modes 0, 0, 1 with values
// -10, -14, -50 the mean of mode 0 is -12, the squares add to 8 over 1 degree of freedom, and the
// result is about 2.83; the lone run of mode 1 adds nothing.
double WithinModeSpread(const std::vector<int>& mode, const std::vector<double>& lnpd,
                        const std::vector<bool>& has) {
  const int modes = mode.empty() ? 0 : *std::max_element(mode.begin(), mode.end()) + 1;
  std::vector<double> sum(modes, 0.0), sq(modes, 0.0);
  std::vector<int> count(modes, 0);
  for (size_t r = 0; r < mode.size(); ++r) {
    if (!has[r]) continue;
    sum[mode[r]] += lnpd[r];
    ++count[mode[r]];
  }
  double ss = 0.0;
  int freedom = 0;
  for (size_t r = 0; r < mode.size(); ++r) {
    if (!has[r] || count[mode[r]] < 2) continue;
    const double d = lnpd[r] - sum[mode[r]] / count[mode[r]];
    ss += d * d;
  }
  for (int m = 0; m < modes; ++m)
    if (count[m] >= 2) freedom += count[m] - 1;
  return freedom > 0 ? std::sqrt(ss / freedom) : -1.0;
}

// The major mode leads and the others follow in ascending order, so 4 modes with major 2 give 2,
// 0, 1, 3. A major out of range just leaves the plain order.
std::vector<int> ModeOrder(int modes, int major) {
  std::vector<int> order;
  if (major >= 0 && major < modes) order.push_back(major);
  for (int m = 0; m < modes; ++m)
    if (m != major) order.push_back(m);
  return order;
}

std::vector<double> Renormalised(const std::vector<double>& q, int n, int k) {
  std::vector<double> out = q;
  for (int64_t i = 0; i < n; ++i) {
    double sum = 0;
    for (int a = 0; a < k; ++a) sum += out[i * k + a];
    // A row without a positive sum stays as it is, which avoids dividing by zero.
    if (sum <= 0) continue;
    for (int a = 0; a < k; ++a) out[i * k + a] /= sum;
  }
  return out;
}

std::string PlainQText(const std::vector<double>& q, int n, int k) {
  std::string text;
  char buf[32];
  for (int64_t i = 0; i < n; ++i) {
    for (int a = 0; a < k; ++a) {
      snprintf(buf, sizeof buf, a ? " %.6f" : "%.6f", q[i * k + a]);
      text += buf;
    }
    text += '\n';
  }
  return text;
}

// Blank lines are skipped, and every other line must have the same number of values. On false, q,
// n and k keep what was read up to that point, so callers must not use them.
bool ReadPlainQ(const std::string& text, std::vector<double>& q, int& n, int& k) {
  q.clear();
  n = 0;
  k = -1;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string w;
    int count = 0;
    while (words >> w) {
      char* end = nullptr;
      double v = strtod(w.c_str(), &end);
      // strtod stops at the first character it can't use, so a word such as 0.5x is refused whole.
      if (*end != '\0') return false;
      q.push_back(v);
      ++count;
    }
    if (count == 0) continue;
    if (k >= 0 && count != k) return false;
    k = count;
    ++n;
  }
  if (k < 0) k = 0;
  return true;
}
