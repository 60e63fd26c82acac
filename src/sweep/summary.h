// The summary of a sweep folder: the estimates of every run, delta K across K, replicates with
// their clusters aligned, plain ancestry matrices, modes, bar plots and one HTML page.
//
// Written into the folder: lnpd.tsv, deltak.tsv, modes.tsv, similarity.tsv, individuals.tsv,
// K<k>.rep<r>.Q, K<k>.Q, K<k>.svg, all.svg, lnpd.svg, summary.html.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// What the summary reads from one results file.
struct RunSummary {
  std::string path;        // the results file, as found under the folder
  int k = 0;               // clusters ("populations assumed")
  int rep = 0;             // replicate: from a K<k>/rep<r>/ folder, else numbered in path order
  std::string seed;        // the -S of its command line, or "Random seed" of its stdout; "NA"
  int numinds = 0, numloci = 0;
  bool has_lnpd = false;   // "Estimated Ln Prob of Data" present
  double lnpd = 0, mean_like = 0, var_like = 0, mean_alpha = 0;
  bool has_mean_like = false, has_var_like = false, has_alpha = false;
  // A value that is not a finite number (nan, inf) makes the run unusable: none of its
  // estimates or ancestry enters a table or plot. unusable says which value and how it read.
  std::string unusable;
  std::vector<double> q;             // [i][k] at i*k + k, empty when the table cannot be read
  std::vector<std::string> labels;   // per individual; empty strings without labels
  std::vector<int> pops;             // per individual; empty without population data
};

// Parses the text of a results file. False with the reason when it is not one.
bool ParseResultsText(const std::string& text, RunSummary& run, std::string& error);

// A value of the summary's tables in the printf format, or "NA" when has is false or the value
// is not a finite number.
std::string TableValue(bool has, double v, const char* format);

// The files a summary writes into its folder, and which of them it could write.
struct SummaryFiles {
  std::string folder;
  bool ok = true;                    // false once a file could not be written
  std::vector<std::string> written;  // names in the folder, in the order written
  // Writes one file; when it cannot, says so on standard error and clears ok.
  void Write(const std::string& name, const std::string& text);
  // The text of a file written before (empty when it was not written).
  std::string Read(const std::string& name) const;
};
// The written names for the closing line: "lnpd.tsv, deltak.tsv, K<k>.Q (3 files), ...", a
// family of per-K or per-replicate files given once with its count.
std::string DescribeWritten(const std::vector<std::string>& written);
// The per-K and per-replicate files of a summary in folder (K<k>.Q, K<k>.rep<r>.Q, K<k>.svg,
// K<k>.populations.tsv) that are not among the written ones: left from runs that are no longer
// summarised. Gives their names.
std::vector<std::string> StaleSummaryFiles(const std::string& folder,
                                           const std::vector<std::string>& written);

// One row of the delta K table.
struct DeltaKRow {
  int k = 0;
  int runs = 0;
  double mean = 0, sd = 0;
  bool has_l1 = false, has_l2 = false, has_delta = false;
  double l1 = 0, l2 = 0, delta = 0;  // L'(K), |L''(K)|, delta K
};

// The delta K table from (K, ln P(D)) of every run, for the sorted distinct K. Sentences says,
// in plain words, which precondition failed (empty when delta K is computed for every K it can
// be). same_data is false when the runs do not all have the same individuals and loci.
std::vector<DeltaKRow> DeltaK(const std::vector<int>& ks, const std::vector<double>& lnpd,
                              bool same_data, std::vector<std::string>& sentences);

// The permutation perm of the columns of b (perm[a] = column of b matched to column a of ref)
// minimising sum over i and a of (ref[i][a] - b[i][perm[a]])^2; both are n x k. Exact
// (assignment by the Hungarian method, O(k^3)).
std::vector<int> AlignColumns(const std::vector<double>& ref, const std::vector<double>& b,
                              int n, int k);
// Matches the k - 1 clusters of prev (n x (k-1)) to k of cur (n x k): result[a] = column of cur
// for column a of prev, a < k - 1, and result[k-1] the one new cluster left over.
std::vector<int> AlignToSmallerK(const std::vector<double>& prev, const std::vector<double>& cur,
                                 int n, int k);
// b with its columns permuted: out[i][a] = b[i][perm[a]].
std::vector<double> PermuteColumns(const std::vector<double>& b, const std::vector<int>& perm,
                                   int n, int k);
// G = 1 - ||a - b||_F / sqrt(2n), for n x k matrices as they stand (1 when identical).
double Similarity(const std::vector<double>& a, const std::vector<double>& b, int n, int k);

// Modes of a set of replicates: each replicate, in order, joins the first mode whose first
// member it matches with G >= threshold after alignment to that member, else starts a mode.
// Gives the mode index of every replicate.
std::vector<int> FindModes(const std::vector<std::vector<double>>& qs, int n, int k,
                           double threshold);

// A plain ancestry matrix: one row per individual, the values separated by spaces.
std::string PlainQText(const std::vector<double>& q, int n, int k);
// Reads one back. False when the rows are not all of the same length.
bool ReadPlainQ(const std::string& text, std::vector<double>& q, int& n, int& k);

// The ancestry bar plot of one K (n individuals, k clusters, already aligned across K),
// individuals grouped by population when pops is not empty, sorted within a group by their
// main cluster. One <g class="bar"> per individual.
std::string BarPlotSvg(const std::vector<double>& q, int n, int k, const std::vector<int>& pops,
                       const std::string& title);

// The summary of one K: its replicates with ancestry, its modes, and the mean ancestry of its
// major mode with the clusters matched to those of K - 1.
struct KSummary {
  int k = 0;
  int runs = 0, modes = 0, major_size = 0;
  std::vector<int> reps;
  std::vector<double> mean;  // n x k
};

// The bar plots of every K, one above the other, individuals in one order for all (that of the
// largest K).
std::string StackedBarPlotsSvg(const std::vector<KSummary>& ks, int n, const std::vector<int>& pops);
// Mean ln P(D) against K with its spread (every run, and mean +- sd), and delta K against K.
std::string LnPDSvg(const std::vector<RunSummary>& runs, const std::vector<DeltaKRow>& rows);
// summary.html: the tables and the plots in one self-contained page; first is the run that
// gave the individuals (null when none had an ancestry table).
void WriteSummaryPage(SummaryFiles& files, const std::vector<RunSummary>& runs,
                      const std::vector<DeltaKRow>& rows, const std::vector<KSummary>& ks,
                      const RunSummary* first);

// The ancestry part of the summary, for the parsed runs (sorted by K, then replicate; unusable
// ones are passed over) and the delta K table: individuals.tsv, K<k>.rep<r>.Q, K<k>.Q,
// modes.tsv, the plots and the page.
void WriteAncestrySummary(SummaryFiles& files, const std::vector<RunSummary>& runs,
                          const std::vector<DeltaKRow>& rows);

// Summarises every results file (any *_f file) under the folder and writes the tables, files
// and plots into it. Gives the exit status (0, or 1 when nothing could be read or written).
int SummarizeSweep(const std::string& folder);
