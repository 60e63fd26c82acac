// The ancestry part of a sweep summary: replicates aligned to the first one, modes, the mean of
// the major mode, clusters matched across K, plain ancestry files, plots and the page.
#include <algorithm>
#include <map>

#include "run/message.h"
#include "sweep/summary.h"
#include "sweep/sweep.h"

namespace {

constexpr double kModeThreshold = 0.9;

}  // namespace

void WriteAncestrySummary(SummaryFiles& files, const std::vector<RunSummary>& runs,
                          const std::vector<DeltaKRow>& rows) {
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
    WriteSummaryPage(files, runs, rows, ks, nullptr);
    return;
  }
  const int n = first->numinds;

  std::string individuals = "row\tlabel\tpop\n";
  for (int i = 0; i < n; ++i) {
    individuals += std::to_string(i + 1) + "\t" +
                   (first->labels[i].empty() ? std::string("NA") : first->labels[i]) + "\t" +
                   (first->pops.empty() ? std::string("NA") : std::to_string(first->pops[i])) +
                   "\n";
  }
  files.Write("individuals.tsv", individuals);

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
    const std::vector<double>& ref = members[0]->q;
    std::vector<std::vector<double>> qs;
    for (const RunSummary* r : members) {
      qs.push_back(r->q);
      s.reps.push_back(r->rep);
    }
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
    std::vector<int> size(mode_count, 0);
    for (int m : mode) ++size[m];
    int major = 0;
    for (int m = 1; m < mode_count; ++m)
      if (size[m] > size[major]) major = m;
    s.major_size = size[major];
    s.runs = static_cast<int>(qs.size());
    s.modes = mode_count;

    // The mean of the major mode, its members aligned to the mode's first member, then the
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
    s.mean = PermuteColumns(mean, across, n, k);
    files.Write("K" + std::to_string(k) + ".Q", PlainQText(s.mean, n, k));
    for (size_t r = 0; r < qs.size(); ++r) {
      std::vector<double> aligned = PermuteColumns(qs[r], AlignColumns(ref, qs[r], n, k), n, k);
      files.Write("K" + std::to_string(k) + ".rep" + std::to_string(s.reps[r]) + ".Q",
                  PlainQText(PermuteColumns(aligned, across, n, k), n, k));
    }

    for (int m = 0; m < mode_count; ++m) {
      std::string reps;
      double sum = 0;
      int with = 0;
      for (size_t r = 0; r < qs.size(); ++r) {
        if (mode[r] != m) continue;
        reps += (reps.empty() ? "" : ",") + std::to_string(s.reps[r]);
        if (members[r]->has_lnpd) sum += members[r]->lnpd, ++with;
      }
      modes_tsv += std::to_string(k) + "\t" + std::to_string(m + 1) + "\t" +
                   std::to_string(size[m]) + "\t" + reps + "\t" +
                   TableValue(with > 0, with > 0 ? sum / with : 0.0, "%.2f") + "\t" +
                   (m == major ? "yes" : "no") + "\n";
    }
    files.Write("K" + std::to_string(k) + ".svg",
                BarPlotSvg(s.mean, n, k, first->pops,
                           "K = " + std::to_string(k) + ": mean of the major mode (" +
                               std::to_string(size[major]) + " of " +
                               std::to_string(qs.size()) + " runs)"));
    ks.push_back(s);
    prev = &ks.back();
  }
  for (const RunSummary& r : runs)
    if (!r.unusable.empty())
      modes_tsv += "# K = " + std::to_string(r.k) + " replicate " + std::to_string(r.rep) +
                   " is unusable (" + r.unusable + ") and belongs to no mode.\n";
  files.Write("modes.tsv", modes_tsv);
  files.Write("similarity.tsv", pairs_tsv);
  files.Write("all.svg", StackedBarPlotsSvg(ks, n, first->pops));
  WriteSummaryPage(files, runs, rows, ks, first);
}
