// The summary's files for other programs: the labelled ancestry table of each K, and the
// inputs of aligners, mode finders, pong and bar-plot drawing programs in the forms those
// programs read. docs/exports.md gives each form and the command that reads it.
#include <cstdio>
#include <map>

#include "sweep/summary.h"

namespace {

std::string Number(double v, const char* format) {
  char buf[32];
  snprintf(buf, sizeof buf, format, v);
  return buf;
}

// The k values of individual i, separated by single spaces.
std::string Row(const std::vector<double>& q, int64_t i, int k, const char* format) {
  std::string out;
  for (int a = 0; a < k; ++a) out += (a ? " " : "") + Number(q[i * k + a], format);
  return out;
}

// K<k>.ancestry.tsv: sample, population, the mean ancestry of the plotted mode in each
// cluster, each individual's posterior standard deviation in each, and, where the runs
// computed them, the bounds of the probability intervals.
std::string AncestryTable(const KSummary& s, const ModeSummary& mode, int n,
                          const std::vector<std::string>& individuals, const std::vector<int>& pops,
                          const SummaryNames& names) {
  const int k = s.k;
  const bool intervals = !mode.low.empty();
  std::string out = "sample\tpopulation";
  for (int a = 1; a <= k; ++a) out += "\tcluster_" + std::to_string(a);
  for (int a = 1; a <= k; ++a) out += "\tsd_" + std::to_string(a);
  if (intervals) {
    for (int a = 1; a <= k; ++a) out += "\tlow_" + std::to_string(a);
    for (int a = 1; a <= k; ++a) out += "\thigh_" + std::to_string(a);
  }
  out += "\n";
  for (int64_t i = 0; i < n; ++i) {
    std::string sample = individuals[i];
    for (char& c : sample)
      if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    std::string pop = pops.empty() ? "NA" : names.Pop(pops[i]);
    for (char& c : pop)
      if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    out += sample + "\t" + pop;
    for (int a = 0; a < k; ++a) out += "\t" + Number(mode.mean[i * k + a], "%.6f");
    for (int a = 0; a < k; ++a)
      out += "\t" + (mode.sd.empty() ? std::string("NA") : Number(mode.sd[i * k + a], "%.6f"));
    if (intervals) {
      for (int a = 0; a < k; ++a) out += "\t" + Number(mode.low[i * k + a], "%.3f");
      for (int a = 0; a < k; ++a) out += "\t" + Number(mode.high[i * k + a], "%.3f");
    }
    out += "\n";
  }
  return out;
}

// The file name of a run's Q file inside the archives: K<k>_rep<r>.Q.
std::string ArchivedName(int k, int rep) {
  return "K" + std::to_string(k) + "_rep" + std::to_string(rep) + ".Q";
}

}  // namespace

std::string PopulationCode(int p, const SummaryNames& names) {
  std::string name = names.Pop(p), code;
  for (char c : name) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '_' || c == '-' || c == '.';
    code += plain ? c : '_';
  }
  // A name of numbers alone would read as the population number of another file.
  if (code.empty() || code == std::to_string(p)) code = "pop" + std::to_string(p);
  return code;
}

void WriteExports(SummaryFiles& files, const std::vector<KSummary>& ks, int n,
                  const std::vector<std::string>& individuals, const std::vector<int>& pops,
                  const std::vector<int>& pop_order, const SummaryNames& names,
                  const std::vector<int>& missing) {
  // Codes of the populations, distinct: a code that two names share gets the number after it.
  std::map<int, std::string> code;
  {
    std::map<std::string, int> taken;
    for (int p : pop_order) {
      std::string c = PopulationCode(p, names);
      if (taken.count(c)) c += "_" + std::to_string(p);
      taken[c] = p;
      code[p] = c;
    }
  }
  std::string filemap, bestk, label;
  std::vector<std::pair<std::string, std::string>> per_k;
  for (const KSummary& s : ks) {
    const int k = s.k;
    const std::string name = "K" + std::to_string(k);
    const ModeSummary& major = s.all[s.major];
    files.Write(name + ".ancestry.tsv", AncestryTable(s, major, n, individuals, pops, names));

    // pong: one row per run, its Q file beside the file map.
    std::vector<std::pair<std::string, std::string>> run_files;
    std::string combined;
    for (size_t r = 0; r < s.rep_q.size(); ++r) {
      const int rep = s.reps[r];
      filemap += name + "r" + std::to_string(rep) + "\t" + std::to_string(k) + "\t" + name +
                 ".rep" + std::to_string(rep) + ".Q\n";
      run_files.push_back({ArchivedName(k, rep), PlainQText(s.rep_q[r], n, k)});
      if (s.rep_runs[r]->has_lnpd)
        bestk += std::to_string(k) + "\t" + Number(s.rep_runs[r]->lnpd, "%.1f") + "\n";
      // The aligners' combined file: "i: q1 ... qK 1" per individual, runs two blank lines apart.
      if (r > 0) combined += "\n\n";
      for (int64_t i = 0; i < n; ++i)
        combined += std::to_string(i + 1) + ": " + Row(s.rep_q[r], i, k, "%.6f") + " 1\n";
    }
    files.Write(name + ".combined.txt", combined);
    files.Write(name + ".combined.params",
                "DATATYPE 0\nINDFILE " + name + ".combined.txt\nOUTFILE " + name +
                    ".combined.out\nMISCFILE " + name + ".combined.misc\nK " +
                    std::to_string(k) + "\nC " + std::to_string(n) + "\nR " +
                    std::to_string(s.rep_q.size()) + "\nM 2\nW 0\nS 2\nGREEDY_OPTION 2\n"
                    "REPEATS 1000\nPRINT_PERMUTED_DATA 0\nPRINT_EVERY_PERM 0\n"
                    "PRINT_RANDOM_INPUTORDER 0\nOVERRIDE_WARNINGS 0\nORDER_BY_RUN 0\n");
    std::string inner;
    if (StoredZip(run_files, inner)) per_k.push_back({name + ".zip", inner});

    // Bar-plot drawing programs: the plotted mode's mean per individual and per population.
    std::string indivq, popq;
    for (int64_t i = 0; i < n; ++i) {
      const int group = pops.empty() ? 1 : pops[i];
      const int miss = static_cast<size_t>(i) < missing.size() ? missing[i] : 0;
      indivq += std::to_string(i + 1) + " " + std::to_string(i + 1) + " (" + std::to_string(miss) +
                ") " + std::to_string(group) + " : " + Row(major.mean, i, k, "%.3f") + "\n";
    }
    std::vector<int> groups = pops.empty() ? std::vector<int>{1} : pop_order;
    for (int g : groups) {
      std::vector<double> sum(k, 0.0);
      int count = 0;
      for (int64_t i = 0; i < n; ++i) {
        if (!pops.empty() && pops[i] != g) continue;
        ++count;
        for (int a = 0; a < k; ++a) sum[a] += major.mean[i * k + a];
      }
      if (count == 0) continue;
      popq += std::to_string(g) + ":";
      for (int a = 0; a < k; ++a) popq += " " + Number(sum[a] / count, "%.3f");
      popq += " " + std::to_string(count) + "\n";
    }
    files.Write(name + ".indivq", indivq);
    files.Write(name + ".popq", popq);
  }
  if (pops.empty()) {
    label = "1 all\n";
  } else {
    std::string ind2pop, poporder;
    for (int64_t i = 0; i < n; ++i) ind2pop += code[pops[i]] + "\n";
    for (int p : pop_order) {
      std::string display = names.Pop(p);
      for (char& c : display)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
      poporder += code[p] + "\t" + display + "\n";
      label += std::to_string(p) + " " + code[p] + "\n";
    }
    files.Write("pong.ind2pop", ind2pop);
    files.Write("pong.poporder", poporder);
    files.Write("runs.populations.txt", ind2pop);
  }
  files.Write("populations.label", label);
  files.Write("pong.filemap", filemap);
  files.Write("runs.bestk.txt", bestk);
  std::string archive;
  if (StoredZip(per_k, archive))
    files.Write("runs.zip", archive);
  else
    files.Note("runs.zip", "The runs are too large for one zip archive; it is not written.");
}
