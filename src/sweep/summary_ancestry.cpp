// The ancestry part of a sweep summary: replicates aligned to the first one, modes, the mean of
// the chosen mode, clusters matched across K, plain ancestry files, the mean ancestry of each
// population, plots and the page.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <map>

#include "base/message.h"
#include "sweep/summary.h"
#include "sweep/sweep.h"

namespace {

// FindModes gets this same value for every K, so the mode counts of different K rest on one cut.
constexpr double kModeThreshold = 0.9;

// The populations named in --pop-order, as numbers: a population's name, or its number.
// A name that is none of the data's populations is said on standard error with the names
// there are, and fails the summary (its files are still written, in the order of the rest).
std::vector<int> ResolvePopOrder(const std::vector<std::string>& order, const SummaryNames& names,
                                 const std::vector<int>& pops, SummaryFiles& files) {
  std::vector<int> out;
  for (const std::string& word : order) {
    int found = INT_MIN;
    for (const auto& [number, name] : names.pops)
      if (name == word) found = number;
    if (found == INT_MIN) {
      char* end = nullptr;
      long v = strtol(word.c_str(), &end, 10);
      if (!word.empty() && *end == '\0' && v >= INT_MIN && v <= INT_MAX &&
          std::find(pops.begin(), pops.end(), static_cast<int>(v)) != pops.end())
        found = static_cast<int>(v);
    }
    if (found == INT_MIN || std::find(pops.begin(), pops.end(), found) == pops.end()) {
      std::vector<int> there(pops);
      std::sort(there.begin(), there.end());
      there.erase(std::unique(there.begin(), there.end()), there.end());
      std::string known;
      for (int p : there) {
        known += (known.empty() ? "" : ", ") + names.Pop(p);
        if (names.pops.count(p)) known += " (" + std::to_string(p) + ")";
      }
      FMessage(stderr, "quorven-sweep: --pop-order names \"%s\", which is no population of the "
               "data; it is passed over. The populations are: %s\n", word.c_str(), known.c_str());
      files.ok = false;
      continue;
    }
    if (std::find(out.begin(), out.end(), found) == out.end()) out.push_back(found);
  }
  return out;
}

// The populations in the order of the plots: those of --pop-order first, the others ascending.
std::vector<int> PopulationsInOrder(const std::vector<int>& pops, const std::vector<int>& first) {
  // pops holds one entry per individual, so it is sorted and stripped of repeats first: with pops
  // 3, 1, 3, 2 and first holding 2, rest becomes 1, 2, 3 and the result 2, 1, 3.
  std::vector<int> rest(pops);
  std::sort(rest.begin(), rest.end());
  rest.erase(std::unique(rest.begin(), rest.end()), rest.end());
  std::vector<int> out = first;
  for (int p : rest)
    if (std::find(first.begin(), first.end(), p) == first.end()) out.push_back(p);
  return out;
}

// The mean ancestry of each population in each cluster, one row per population.
std::string PopulationTable(const std::vector<double>& q, int n, int k, const std::vector<int>& pops,
                            const std::vector<int>& order, const SummaryNames& names) {
  std::string out = "population\tname\tindividuals";
  for (int a = 0; a < k; ++a) out += "\tcluster_" + std::to_string(a + 1);
  out += "\n";
  for (int p : order) {
    std::vector<double> sum(k, 0.0);
    int count = 0;
    for (int64_t i = 0; i < n; ++i) {
      if (pops[i] != p) continue;
      ++count;
      // q is stored row by row, k values per individual. i is 64 bits wide so that i * k cannot
      // overflow an int on large data.
      for (int a = 0; a < k; ++a) sum[a] += q[i * k + a];
    }
    // Guards the division below; a population without individuals gets no row.
    if (count == 0) continue;
    out += std::to_string(p) + "\t" + names.Pop(p) + "\t" + std::to_string(count);
    for (int a = 0; a < k; ++a) out += "\t" + TableValue(true, sum[a] / count, "%.3f");
    out += "\n";
  }
  return out;
}

// The members' values (n x k each, clusters as given by perms) taken together: the mean of
// each, and the standard deviation of the pooled draws, sqrt(mean(sd^2 + q^2) - mean^2).
void PoolSpread(const std::vector<const std::vector<double>*>& sds,
                const std::vector<const std::vector<double>*>& qs,
                const std::vector<std::vector<int>>& perms, int n, int k, std::vector<double>& sd) {
  const int64_t size = static_cast<int64_t>(n) * k;
  std::vector<double> mean(size, 0.0), square(size, 0.0);
  for (size_t r = 0; r < qs.size(); ++r) {
    std::vector<double> q = PermuteColumns(*qs[r], perms[r], n, k);
    std::vector<double> d = PermuteColumns(*sds[r], perms[r], n, k);
    for (int64_t x = 0; x < size; ++x) {
      mean[x] += q[x] / qs.size();
      square[x] += (d[x] * d[x] + q[x] * q[x]) / qs.size();
    }
  }
  sd.assign(size, 0.0);
  for (int64_t x = 0; x < size; ++x) sd[x] = std::sqrt(std::max(square[x] - mean[x] * mean[x], 0.0));
}

// The replicates of one K: their similarity (a row of pairs per pair, into pairs_tsv), their
// modes with each mode's mean and spread, the plotted mode, and every replicate's ancestry,
// all with the clusters matched to the first replicate's and then to prev (K - 1).
KSummary SummariseK(int k, const std::vector<const RunSummary*>& members, int n,
                    const KSummary* prev, std::string& pairs_tsv) {
  KSummary s;
  s.k = k;
  s.rep_runs = members;
  // The tables round each value; every row is scaled back to a sum of 1.
  std::vector<std::vector<double>> qs;
  for (const RunSummary* r : members) {
    qs.push_back(Renormalised(r->q, n, k));
    s.reps.push_back(r->rep);
  }
  const std::vector<double>& ref = qs[0];
  // Every pair, the second aligned to the first.
  for (size_t a = 0; a < qs.size(); ++a)
    for (size_t b = a + 1; b < qs.size(); ++b) {
      std::vector<double> aligned = PermuteColumns(qs[b], AlignColumns(qs[a], qs[b], n, k), n, k);
      pairs_tsv += std::to_string(k) + "\t" + std::to_string(s.reps[a]) + "\t" +
                   std::to_string(s.reps[b]) + "\t" +
                   TableValue(true, Similarity(qs[a], aligned, n, k), "%.4f") + "\n";
    }
  std::vector<int> mode = FindModes(qs, n, k, kModeThreshold);
  const int mode_count = *std::max_element(mode.begin(), mode.end()) + 1;
  std::vector<int> size(mode_count, 0), with(mode_count, 0);
  std::vector<double> sum(mode_count, 0.0), mean_lnpd(mode_count, 0.0);
  std::vector<bool> has_mean(mode_count, false);
  for (size_t r = 0; r < qs.size(); ++r) {
    ++size[mode[r]];
    if (members[r]->has_lnpd) sum[mode[r]] += members[r]->lnpd, ++with[mode[r]];
  }
  for (int m = 0; m < mode_count; ++m)
    if (with[m] > 0) has_mean[m] = true, mean_lnpd[m] = sum[m] / with[m];
  std::vector<double> run_lnpd;
  std::vector<bool> run_has;
  for (const RunSummary* r : members) {
    run_lnpd.push_back(r->lnpd);
    run_has.push_back(r->has_lnpd);
  }
  s.spread_lnpd = WithinModeSpread(mode, run_lnpd, run_has);
  s.major = ChooseMajorMode(size, has_mean, mean_lnpd, s.spread_lnpd);
  // Whether every other mode was left far behind the plotted one.
  if (mode_count > 1 && s.spread_lnpd >= 0 && has_mean[s.major]) {
    s.others_far_behind = true;
    for (int m = 0; m < mode_count; ++m)
      if (m != s.major && has_mean[m] &&
          !(mean_lnpd[s.major] - mean_lnpd[m] > kFarModes * std::max(s.spread_lnpd, 1.0)))
        s.others_far_behind = false;
  }
  s.major_size = size[s.major];
  s.runs = static_cast<int>(qs.size());
  s.modes = mode_count;

  // Each mode's mean: its members aligned to the mode's first member. The spread and the
  // intervals go through the same permutations as the values they belong to.
  s.all.resize(mode_count);
  std::vector<std::vector<double>> raw_sd(mode_count), raw_low(mode_count), raw_high(mode_count);
  for (int m = 0; m < mode_count; ++m) {
    ModeSummary& ms = s.all[m];
    ms.has_mean_lnpd = has_mean[m];
    ms.mean_lnpd = mean_lnpd[m];
    size_t lead = std::find(mode.begin(), mode.end(), m) - mode.begin();
    std::vector<const std::vector<double>*> q_of, sd_of;
    std::vector<std::vector<int>> perms;
    bool spread = true, intervals = true;
    ms.mean.assign(static_cast<int64_t>(n) * k, 0.0);
    std::vector<double> low(ms.mean.size(), 0.0), high(ms.mean.size(), 0.0);
    for (size_t r = 0; r < qs.size(); ++r) {
      if (mode[r] != m) continue;
      ms.reps.push_back(s.reps[r]);
      ms.members.push_back(members[r]);
      std::vector<int> perm = AlignColumns(qs[lead], qs[r], n, k);
      std::vector<double> aligned = PermuteColumns(qs[r], perm, n, k);
      for (size_t x = 0; x < ms.mean.size(); ++x) ms.mean[x] += aligned[x] / size[m];
      q_of.push_back(&qs[r]);
      perms.push_back(perm);
      if (members[r]->q_sd.size() == qs[r].size()) sd_of.push_back(&members[r]->q_sd);
      else spread = false;
      if (members[r]->q_low.size() == qs[r].size()) {
        std::vector<double> lo = PermuteColumns(members[r]->q_low, perm, n, k);
        std::vector<double> hi = PermuteColumns(members[r]->q_high, perm, n, k);
        for (size_t x = 0; x < low.size(); ++x) low[x] += lo[x] / size[m], high[x] += hi[x] / size[m];
      } else {
        intervals = false;
      }
    }
    if (spread) PoolSpread(sd_of, q_of, perms, n, k, raw_sd[m]);
    if (intervals) raw_low[m] = low, raw_high[m] = high;
  }

  // The plotted mode's clusters in the first replicate's order, then matched to those of
  // K - 1 (the new one last), so that colours agree across K; every other mode's clusters
  // matched to the plotted mode's.
  std::vector<int> across(k);
  for (int a = 0; a < k; ++a) across[a] = a;
  std::vector<int> to_ref = AlignColumns(ref, s.all[s.major].mean, n, k);
  std::vector<double> major_mean = PermuteColumns(s.all[s.major].mean, to_ref, n, k);
  if (prev && prev->k == k - 1) across = AlignToSmallerK(prev->mean, major_mean, n, k);
  // perm of the plotted mode in the end: column a is its column to_ref[across[a]].
  std::vector<int> major_perm(k);
  for (int a = 0; a < k; ++a) major_perm[a] = to_ref[across[a]];
  std::vector<double> major_final = PermuteColumns(s.all[s.major].mean, major_perm, n, k);
  for (int m = 0; m < mode_count; ++m) {
    ModeSummary& ms = s.all[m];
    std::vector<int> perm =
        m == s.major ? major_perm : AlignColumns(major_final, ms.mean, n, k);
    ms.mean = Renormalised(PermuteColumns(ms.mean, perm, n, k), n, k);
    if (!raw_sd[m].empty()) ms.sd = PermuteColumns(raw_sd[m], perm, n, k);
    if (!raw_low[m].empty()) {
      ms.low = PermuteColumns(raw_low[m], perm, n, k);
      ms.high = PermuteColumns(raw_high[m], perm, n, k);
    }
  }
  s.mean = s.all[s.major].mean;
  s.sd = s.all[s.major].sd;
  // Every replicate in the clusters of the plotted mode as placed above.
  for (size_t r = 0; r < qs.size(); ++r) {
    const std::vector<int> to_first = AlignColumns(ref, qs[r], n, k);
    std::vector<double> aligned = PermuteColumns(qs[r], to_first, n, k);
    s.rep_q.push_back(PermuteColumns(aligned, across, n, k));
    std::vector<int> perm(k);
    for (int a = 0; a < k; ++a) perm[a] = to_first[across[a]];
    s.rep_perm.push_back(perm);
  }
  return s;
}

}  // namespace

void WriteAncestrySummary(SummaryFiles& files, const std::vector<RunSummary>& runs,
                          const std::vector<DeltaKRow>& rows, const SummaryNames& names,
                          const SummaryOptions& options) {
  // The usable runs whose ancestry table was read, all of the first one's size.
  const RunSummary* first = nullptr;
  for (const RunSummary& r : runs)
    if (!r.q.empty() && r.k > 0 && r.unusable.empty()) {
      first = &r;
      break;
    }
  std::vector<KSummary> ks;
  if (!first) {
    Message("Summary: no ancestry table could be read; no Q files or bar plots.\n");
    WriteLocationTables(files, runs, ks, names);
    WriteSummaryPage(files, runs, rows, ks, nullptr, options);
    return;
  }
  const int n = first->numinds;

  BarStyle style;
  style.names = &names;
  style.width = options.width;
  std::string individuals = "row\tlabel\tpop\tsample\tpopulation\n";
  for (int i = 0; i < n; ++i) {
    const std::string& label = first->labels[i];
    auto full = names.samples.find(label);
    std::string sample = full != names.samples.end() ? full->second
                         : label.empty()            ? std::string("NA")
                                                    : label;
    style.individuals.push_back(label.empty() ? std::to_string(i + 1) : sample);
    individuals += std::to_string(i + 1) + "\t" + (label.empty() ? std::string("NA") : label) +
                   "\t" +
                   (first->pops.empty() ? std::string("NA") : std::to_string(first->pops[i])) +
                   "\t" + sample + "\t" +
                   (first->pops.empty() ? std::string("NA") : names.Pop(first->pops[i])) + "\n";
  }
  files.Write("individuals.tsv", individuals);
  std::vector<int> pop_order;
  if (!first->pops.empty()) {
    style.pop_order = ResolvePopOrder(options.pop_order, names, first->pops, files);
    pop_order = PopulationsInOrder(first->pops, style.pop_order);
  }

  std::map<int, std::vector<const RunSummary*>> by_k;
  for (const RunSummary& r : runs) {
    if (r.q.empty() || r.k <= 0 || !r.unusable.empty()) continue;
    if (r.numinds != n) {
      Message("Summary: %s has %d individuals, not %d; its ancestry is left out.\n",
              r.path.c_str(), r.numinds, n);
      continue;
    }
    by_k[r.k].push_back(&r);
  }

  ks.reserve(by_k.size());  // prev points into it
  std::string modes_tsv = "K\tmode\truns\treplicates\tmean_ln_p_d\tmajor\n";
  std::string pairs_tsv = "K\treplicate_a\treplicate_b\tG\n";
  const KSummary* prev = nullptr;
  for (const auto& [k, members] : by_k) {
    KSummary s = SummariseK(k, members, n, prev, pairs_tsv);
    const std::string name = "K" + std::to_string(k);
    files.Write(name + ".Q", PlainQText(s.mean, n, k));
    for (size_t r = 0; r < s.rep_q.size(); ++r)
      files.Write(name + ".rep" + std::to_string(s.reps[r]) + ".Q", PlainQText(s.rep_q[r], n, k));
    if (!first->pops.empty())
      files.Write(name + ".populations.tsv",
                  PopulationTable(s.mean, n, k, first->pops, pop_order, names));

    for (int m : ModeOrder(static_cast<int>(s.all.size()), s.major)) {
      const ModeSummary& mode = s.all[m];
      std::string reps;
      for (int rep : mode.reps) reps += (reps.empty() ? "" : ",") + std::to_string(rep);
      modes_tsv += std::to_string(k) + "\t" + std::to_string(m + 1) + "\t" +
                   std::to_string(mode.reps.size()) + "\t" + reps + "\t" +
                   TableValue(mode.has_mean_lnpd, mode.mean_lnpd, "%.2f") + "\t" +
                   (static_cast<int>(m) == s.major ? "yes" : "no") + "\n";
      // Every mode drawn and its mean written; the plotted one is also K<k>.svg and K<k>.Q.
      std::string title = "K = " + std::to_string(k) + ": mean of mode " + std::to_string(m + 1) +
                          " (" + std::to_string(mode.reps.size()) + " of " +
                          std::to_string(s.runs) + " runs";
      if (mode.has_mean_lnpd) title += ", mean ln P(D) " + TableValue(true, mode.mean_lnpd, "%.1f");
      title += ")";
      const std::string svg = BarPlotSvg(mode.mean, n, k, first->pops, title, style, mode.sd);
      if (s.all.size() > 1) {
        files.Write(name + ".mode" + std::to_string(m + 1) + ".Q", PlainQText(mode.mean, n, k));
        files.Write(name + ".mode" + std::to_string(m + 1) + ".svg", svg);
      }
      if (static_cast<int>(m) == s.major) files.Write(name + ".svg", svg);
    }
    ks.push_back(std::move(s));
    prev = &ks.back();
  }
  files.Note("modes.tsv", "The plotted mode of each K is the one with the most runs; among "
                          "modes of equal size, the one with the highest mean ln P(D).");
  // Said where modes lie far apart, when the plotted one may not be the largest.
  bool far = false;
  for (const KSummary& s : ks) far = far || s.others_far_behind;
  if (far)
    files.Note("modes.tsv", "Where a mode's mean ln P(D) lies more than " +
                                TableValue(true, kFarModes, "%.0f") +
                                " times the spread of ln P(D) within modes (at least 1) above "
                                "that one's, it is the plotted one instead. The plotted mode is "
                                "listed first.");
  for (const RunSummary& r : runs)
    if (!r.unusable.empty())
      files.Note("modes.tsv", "K = " + std::to_string(r.k) + " replicate " +
                                  std::to_string(r.rep) + " is unusable (" + r.unusable +
                                  ") and belongs to no mode.");
  files.Write("modes.tsv", modes_tsv);
  files.Write("similarity.tsv", pairs_tsv);
  files.Write("all.svg", StackedBarPlotsSvg(ks, n, first->pops, style, options.title));
  std::vector<int> missing = first->missing;
  WriteExports(files, ks, n, style.individuals, first->pops, pop_order, names, missing);
  WriteLocationTables(files, runs, ks, names);
  WriteSummaryPage(files, runs, rows, ks, first, options);
}
