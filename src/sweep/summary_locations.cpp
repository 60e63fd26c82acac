// The location prior in a sweep summary: each location's mean ancestry (eta) and, under
// admixture, its Dirichlet parameters (alpha), per run and per K, with the clusters numbered
// as in the summary's ancestry files.
#include <map>

#include "sweep/summary.h"

namespace {

// The cluster order of a run in the summary: column a of its K<k>.rep<r>.Q is its own
// cluster (*perm)[a]; null when its ancestry entered no Q file.
using ClusterOrders = std::map<const RunSummary*, const std::vector<int>*>;

// Both the keys and the values are addresses, so ks and the runs it points to must stay in place
// while the map is used. The loop stops at the shorter of the two lists, and a run listed twice
// keeps its last order.
ClusterOrders OrdersOf(const std::vector<KSummary>& ks) {
  ClusterOrders orders;
  for (const KSummary& s : ks)
    for (size_t r = 0; r < s.rep_runs.size() && r < s.rep_perm.size(); ++r)
      orders[s.rep_runs[r]] = &s.rep_perm[r];
  return orders;
}

// The eta values must form full rows, one of k values per location: 4 locations at K = 3 need
// exactly 12. This is what keeps the index l * k + cluster within the vector.
bool HasRows(const RunSummary& r) {
  return r.unusable.empty() && !r.location_labels.empty() &&
         r.location_eta.size() == r.location_labels.size() * static_cast<size_t>(r.k);
}

// Equal sizes let alpha be read with the index used for eta. Two empty vectors also pass, so the
// answer means something only once HasRows holds.
bool HasAlpha(const RunSummary& r) { return r.location_alpha.size() == r.location_eta.size(); }

// K<k>.locations.tsv: the mean over the plotted mode's runs that have the rows, clusters as in
// K<k>.Q; empty when none has them. A location is averaged over the runs that list it.
std::string KLocationTable(const KSummary& s, const ClusterOrders& orders,
                           const SummaryNames& names) {
  const int k = s.k;
  std::vector<int> labels, members, runs;
  std::vector<double> eta, alpha;
  // One run without alpha drops the alpha columns for this K, because the divisor runs[l] counts
  // that run too and the mean would come out too low.
  bool with_alpha = true, any = false;
  for (const RunSummary* r : s.all[s.major].members) {
    auto order = orders.find(r);
    if (!HasRows(*r) || order == orders.end()) continue;
    any = true;
    with_alpha = with_alpha && HasAlpha(*r);
    const std::vector<int>& perm = *order->second;
    for (size_t l = 0; l < r->location_labels.size(); ++l) {
      // Runs may list different locations or order them differently, so rows are matched by label
      // and stay in order of first appearance.
      size_t at = 0;
      while (at < labels.size() && labels[at] != r->location_labels[l]) ++at;
      if (at == labels.size()) {
        labels.push_back(r->location_labels[l]);
        // The number of individuals comes from the first run that lists the location; later runs
        // do not change it.
        members.push_back(r->location_members[l]);
        runs.push_back(0);
        eta.resize(eta.size() + k, 0.0);
        alpha.resize(alpha.size() + k, 0.0);
      }
      // Counted per location, this is the divisor of its means; a row exists only once a run has
      // listed it, so it is at least 1.
      ++runs[at];
      for (int a = 0; a < k; ++a) {
        // Reads the run's own column for summary cluster a: with k = 3, l = 2 and perm[0] = 1,
        // cluster 0 takes element 7.
        const size_t from = l * k + perm[a];
        eta[at * k + a] += r->location_eta[from];
        if (HasAlpha(*r)) alpha[at * k + a] += r->location_alpha[from];
      }
    }
  }
  if (!any) return "";
  std::string out = "location\tname\tindividuals\truns";
  for (int a = 0; a < k; ++a) out += "\teta_" + std::to_string(a + 1);
  if (with_alpha)
    for (int a = 0; a < k; ++a) out += "\talpha_" + std::to_string(a + 1);
  out += "\n";
  for (size_t l = 0; l < labels.size(); ++l) {
    out += std::to_string(labels[l]) + "\t" + names.Location(labels[l]) + "\t" +
           std::to_string(members[l]) + "\t" + std::to_string(runs[l]);
    for (int a = 0; a < k; ++a) out += "\t" + TableValue(true, eta[l * k + a] / runs[l], "%.3f");
    if (with_alpha)
      for (int a = 0; a < k; ++a)
        out += "\t" + TableValue(true, alpha[l * k + a] / runs[l], "%.4f");
    out += "\n";
  }
  return out;
}

}  // namespace

void WriteLocationTables(SummaryFiles& files, const std::vector<RunSummary>& runs,
                         const std::vector<KSummary>& ks, const SummaryNames& names) {
  bool any = false;
  for (const RunSummary& r : runs) any = any || HasRows(r);
  if (!any) return;
  const ClusterOrders orders = OrdersOf(ks);
  std::string table =
      "K\treplicate\tlocation\tname\tindividuals\tcluster\trun_cluster\tmean_eta\tmean_alpha\n";
  bool unaligned = false;
  for (const RunSummary& r : runs) {
    if (!HasRows(r)) continue;
    // The lookup is by address, so it succeeds only if rep_runs points at these very elements of
    // runs, not at copies.
    auto order = orders.find(&r);
    const std::vector<int>* perm = order == orders.end() ? nullptr : order->second;
    unaligned = unaligned || perm == nullptr;
    for (size_t l = 0; l < r.location_labels.size(); ++l)
      for (int a = 0; a < r.k; ++a) {
        // With perm {2, 0, 1}, a = 0 gives cluster 1 and run_cluster 3; without an order the run's
        // own numbering is kept.
        const int own = perm ? (*perm)[a] : a;
        const size_t at = l * r.k + own;
        // The alpha element is indexed only when HasAlpha holds, as the argument is evaluated
        // before TableValue is entered.
        table += std::to_string(r.k) + "\t" + std::to_string(r.rep) + "\t" +
                 std::to_string(r.location_labels[l]) + "\t" +
                 names.Location(r.location_labels[l]) + "\t" +
                 std::to_string(r.location_members[l]) + "\t" +
                 (perm ? std::to_string(a + 1) : std::string("NA")) + "\t" +
                 std::to_string(own + 1) + "\t" + TableValue(true, r.location_eta[at], "%.3f") +
                 "\t" + TableValue(HasAlpha(r), HasAlpha(r) ? r.location_alpha[at] : 0.0, "%.4f") +
                 "\n";
      }
  }
  files.Note("location_prior.tsv",
             "One row per run, location and cluster: the location's mean ancestry (eta) and, "
             "under admixture, its Dirichlet parameters (alpha), from the run's results file; "
             "cluster is the cluster as numbered in the summary's ancestry files (K<k>.Q, "
             "K<k>.rep<r>.Q), run_cluster as numbered in the run itself.");
  if (unaligned)
    files.Note("location_prior.tsv",
               "A run whose ancestry entered no Q file has its clusters as numbered in the run "
               "(cluster NA).");
  files.Write("location_prior.tsv", table);
  for (const KSummary& s : ks) {
    const std::string t = KLocationTable(s, orders, names);
    if (!t.empty()) files.Write("K" + std::to_string(s.k) + ".locations.tsv", t);
  }
}
