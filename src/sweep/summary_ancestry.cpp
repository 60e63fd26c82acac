// The ancestry part of a sweep summary: replicates aligned to the first one, modes, the mean of
// the chosen mode, clusters matched across K, plain ancestry files, the mean ancestry of each
// population, plots and the page.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>

#include "base/message.h"
#include "sweep/summary.h"
#include "sweep/sweep.h"

namespace {

constexpr double kModeThreshold = 0.9;

// The populations named in --pop-order, as numbers: a population's name, or its number.
std::vector<int> ResolvePopOrder(const std::vector<std::string>& order, const SummaryNames& names,
                                 const std::vector<int>& pops) {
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
      Message("Summary: --pop-order names %s, which is no population of the data; it is passed "
              "over.\n", word.c_str());
      continue;
    }
    if (std::find(out.begin(), out.end(), found) == out.end()) out.push_back(found);
  }
  return out;
}

// The populations in the order of the plots: those of --pop-order first, the others ascending.
std::vector<int> PopulationsInOrder(const std::vector<int>& pops, const std::vector<int>& first) {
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
      for (int a = 0; a < k; ++a) sum[a] += q[i * k + a];
    }
    if (count == 0) continue;
    out += std::to_string(p) + "\t" + names.Pop(p) + "\t" + std::to_string(count);
    for (int a = 0; a < k; ++a) out += "\t" + TableValue(true, sum[a] / count, "%.3f");
    out += "\n";
  }
  return out;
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
    style.pop_order = ResolvePopOrder(options.pop_order, names, first->pops);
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
  std::string modes_tsv = "K\tmode\truns\treplicates\tmean_ln_P(D)\tmajor\n";
  std::string pairs_tsv = "K\treplicate_a\treplicate_b\tG\n";
  const KSummary* prev = nullptr;
  for (const auto& [k, members] : by_k) {
    KSummary s;
    s.k = k;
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
    int mode_count = *std::max_element(mode.begin(), mode.end()) + 1;
    std::vector<int> size(mode_count, 0), with(mode_count, 0);
    std::vector<double> sum(mode_count, 0.0), mean_lnpd(mode_count, 0.0);
    std::vector<bool> has_mean(mode_count, false);
    for (size_t r = 0; r < qs.size(); ++r) {
      ++size[mode[r]];
      if (members[r]->has_lnpd) sum[mode[r]] += members[r]->lnpd, ++with[mode[r]];
    }
    for (int m = 0; m < mode_count; ++m)
      if (with[m] > 0) has_mean[m] = true, mean_lnpd[m] = sum[m] / with[m];
    int major = ChooseMajorMode(size, has_mean, mean_lnpd);
    s.major_size = size[major];
    s.runs = static_cast<int>(qs.size());
    s.modes = mode_count;

    // The mean of the chosen mode, its members aligned to the mode's first member, then the
    // mean aligned to the first replicate.
    size_t lead = std::find(mode.begin(), mode.end(), major) - mode.begin();
    std::vector<double> mean(static_cast<int64_t>(n) * k, 0.0);
    for (size_t r = 0; r < qs.size(); ++r) {
      if (mode[r] != major) continue;
      std::vector<double> aligned =
          PermuteColumns(qs[r], AlignColumns(qs[lead], qs[r], n, k), n, k);
      for (size_t x = 0; x < mean.size(); ++x) mean[x] += aligned[x] / size[major];
    }
    mean = PermuteColumns(mean, AlignColumns(ref, mean, n, k), n, k);

    // Clusters matched to those of K - 1 (the new one last), so colours agree across K.
    std::vector<int> across(k);
    for (int a = 0; a < k; ++a) across[a] = a;
    if (prev && prev->k == k - 1) across = AlignToSmallerK(prev->mean, mean, n, k);
    s.mean = Renormalised(PermuteColumns(mean, across, n, k), n, k);
    const std::string name = "K" + std::to_string(k);
    files.Write(name + ".Q", PlainQText(s.mean, n, k));
    for (size_t r = 0; r < qs.size(); ++r) {
      std::vector<double> aligned = PermuteColumns(qs[r], AlignColumns(ref, qs[r], n, k), n, k);
      files.Write(name + ".rep" + std::to_string(s.reps[r]) + ".Q",
                  PlainQText(PermuteColumns(aligned, across, n, k), n, k));
    }
    if (!first->pops.empty())
      files.Write(name + ".populations.tsv",
                  PopulationTable(s.mean, n, k, first->pops, pop_order, names));

    for (int m = 0; m < mode_count; ++m) {
      std::string reps;
      for (size_t r = 0; r < qs.size(); ++r)
        if (mode[r] == m) reps += (reps.empty() ? "" : ",") + std::to_string(s.reps[r]);
      modes_tsv += std::to_string(k) + "\t" + std::to_string(m + 1) + "\t" +
                   std::to_string(size[m]) + "\t" + reps + "\t" +
                   TableValue(has_mean[m], mean_lnpd[m], "%.2f") + "\t" +
                   (m == major ? "yes" : "no") + "\n";
    }
    std::string title = "K = " + std::to_string(k) + ": mean of mode " + std::to_string(major + 1) +
                        " (" + std::to_string(size[major]) + " of " + std::to_string(qs.size()) +
                        " runs";
    if (has_mean[major]) title += ", mean ln P(D) " + TableValue(true, mean_lnpd[major], "%.1f");
    title += ")";
    files.Write(name + ".svg", BarPlotSvg(s.mean, n, k, first->pops, title, style));
    ks.push_back(s);
    prev = &ks.back();
  }
  modes_tsv += "# The plotted mode of each K is the one with the most runs; among modes of equal "
               "size, the one with the highest mean ln P(D).\n";
  for (const RunSummary& r : runs)
    if (!r.unusable.empty())
      modes_tsv += "# K = " + std::to_string(r.k) + " replicate " + std::to_string(r.rep) +
                   " is unusable (" + r.unusable + ") and belongs to no mode.\n";
  files.Write("modes.tsv", modes_tsv);
  files.Write("similarity.tsv", pairs_tsv);
  files.Write("all.svg", StackedBarPlotsSvg(ks, n, first->pops, style, options.title));
  WriteSummaryPage(files, runs, rows, ks, first, options);
}
