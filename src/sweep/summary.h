// The summary of a sweep folder: the estimates of every run, delta K across K, replicates with
// their clusters aligned, plain ancestry matrices, modes, bar plots and one HTML page.
//
// Written into the folder: lnpd.tsv, deltak.tsv, convergence.tsv, modes.tsv, similarity.tsv,
// warnings.tsv, notes.txt, individuals.tsv, K<k>.rep<r>.Q, K<k>.Q, K<k>.mode<m>.Q,
// K<k>.populations.tsv, K<k>.svg, K<k>.mode<m>.svg, all.svg, lnpd.svg, summary.html, the files
// for other programs (WriteExports), under the location prior location_prior.tsv and
// K<k>.locations.tsv, and the list of the files it wrote (.summary_files).
// Every .tsv table has one heading line of plain column names and no other line that is not
// data; what the summary says about a table is in notes.txt.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Choices of the summary that the user makes.
struct SummaryOptions {
  std::string popnames;                // --popnames FILE; empty: populations.tsv beside the data
  std::vector<std::string> pop_order;  // --pop-order: these populations first (names or numbers)
  std::string title;                   // --title: of the page and the stacked plot
  int width = 0;                       // --width: pixels of the bars' area; 0: from the count
  std::vector<std::string> given;      // the options above given on the command line
};

// The summary's options of a sweep folder, kept in it (SUMMARY_OPTIONS) so that a later
// summary of the folder, by a sweep or --summarize, looks as the last one did: each option
// that options was not given takes the kept value, a given one replaces it, and the options in
// effect are kept. The file of --popnames is kept by its absolute path. Says on standard
// output which kept options it took.
constexpr const char* SUMMARY_OPTIONS = "summary_options";
void RememberSummaryOptions(const std::string& folder, SummaryOptions& options);

// Names of populations and individuals, where the converter or the user gave them.
struct SummaryNames {
  std::map<int, std::string> pops;              // population number -> name
  std::map<std::string, std::string> samples;   // label in the data -> full sample name
  std::map<int, std::string> locations;         // location number -> name (locations.tsv)
  // The name of population p: its given name, else its number.
  std::string Pop(int p) const;
  // The name of location l: its given name, else its number.
  std::string Location(int l) const;
};

// "number name" per line (tab or blanks between them, the name may hold blanks); a first line
// whose first word is not an integer is a heading and passed over, so is a line starting with
// "#". False with the reason when a line cannot be read, names then left empty; what names the
// numbered things in the messages ("population", "location").
bool ParsePopulationNames(const std::string& text, std::map<int, std::string>& names,
                          std::string& error, const char* what = "population");
// "label<TAB>sample" per line after the heading "label<TAB>sample" (labels.tsv).
void ParseSampleNames(const std::string& text, std::map<std::string, std::string>& names);
// The words of a line, split at blanks, tabs and line ends.
std::vector<std::string> BlankWords(const std::string& line);
// The folder that holds the data file of a run: its "Input File" taken from the working folder
// of the run's recorded command (DIR/K<k>/rep<r>/command), else from the current folder.
// Empty when the data file is not found.
std::string DataFolder(const std::string& results_path, const std::string& datafile);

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
  // The location prior's means of r and of ln r (LOCPRIOR), when the file has them.
  double mean_location_r = 0, mean_ln_location_r = 0;
  bool has_location_r = false, has_ln_location_r = false;
  // Its rows of the locations, when every one of them could be read: per location its label
  // and the individuals counted there; per location and cluster [l][c] at l * k + c, in the
  // run's own cluster order, the mean ancestry of the location (eta) and, under admixture,
  // its Dirichlet parameters (alpha; empty without).
  std::vector<int> location_labels, location_members;
  std::vector<double> location_eta, location_alpha;
  // A value that is not a finite number (nan, inf) makes the run unusable: none of its
  // estimates or ancestry enters a table or plot. unusable says which value and how it read.
  std::string unusable;
  // Far from the other replicates of its K (ln P(D) far below, or the variance of the ln
  // likelihood far above): flagged, and left out of the plotted mean. Says why.
  std::string outlier;
  bool has_table = false;  // its ancestry table was read (a file cut short has none)
  // Its table lists individuals with population priors (USEPOPINFO) by the probabilities of
  // their hypotheses, not their ancestry: the ancestry comes from the ancestry file beside it.
  bool prior_rows = false;
  std::string datafile;    // the "Input File" of the run
  int64_t burnin = 0;      // "Burn-in period"
  // ln likelihood and Alpha (the mean of the clusters' values) of the progress rows after the
  // burn-in, from the run's stdout beside its results file; alpha empty without an Alpha.
  std::vector<double> like_rows, alpha_rows;
  // ln r of the location prior in those rows (LOCPRIOR); empty without.
  std::vector<double> log_r_rows;
  std::vector<double> q;             // [i][k] at i*k + k, empty when the table cannot be read
  std::vector<std::string> labels;   // per individual; empty strings without labels
  std::vector<int> pops;             // per individual; empty without population data
  std::vector<int> missing;          // per individual: its per cent of missing data, "(m)"
  // Each individual's probability interval [i][k] of its ancestry, where the run computed
  // them (ANCESTDIST); empty otherwise.
  std::vector<double> q_low, q_high;
  // Each individual's posterior standard deviation [i][k] of its ancestry, from the run's
  // file of them beside its results file (results_qsd, the sampler's PRINTQSD); empty when
  // the run wrote none or it does not match the table.
  std::vector<double> q_sd;
  // The warnings of the run: those it wrote on standard output (its stdout beside the
  // results file, mostly of its parameter and data files), then those on standard error (its
  // stderr), one text each (see ParseWarnings).
  std::vector<std::string> warnings;
};

// Reads a file of standard deviations (results_qsd): n lines, each ending in k numbers after
// the label or number and population that the line starts with. False when it is not one.
bool ParseSpreadText(const std::string& text, int n, int k, std::vector<double>& sd);
// The warnings in a run's output: every line that begins with "Warning" or "WARNING", and with
// continued the lines after it up to a blank line or the next warning (standard error, which
// holds nothing else; on standard output a warning is one line).
std::vector<std::string> ParseWarnings(const std::string& text, bool continued = true);

// Parses the text of a results file. False with the reason when it is not one.
bool ParseResultsText(const std::string& text, RunSummary& run, std::string& error);

// A value of the summary's tables in the printf format, or "NA" when has is false or the value
// is not a finite number.
std::string TableValue(bool has, double v, const char* format);

// The files a summary writes into its folder, and which of them it could write.
struct SummaryFiles {
  std::string folder;
  bool ok = true;  // false once a file could not be written, or an option named no population
  std::vector<std::string> written;  // names in the folder, in the order written
  // Writes one file; when it cannot, says so on standard error and clears ok.
  void Write(const std::string& name, const std::string& text);
  // The text of a file written before (empty when it was not written).
  std::string Read(const std::string& name) const;
  // Notes on the tables, kept out of them so that a plain reader takes every line of a table
  // as data: (table, sentence) in the order noted, written to notes.txt by WriteNotes.
  std::vector<std::pair<std::string, std::string>> notes;
  void Note(const std::string& table, const std::string& sentence);
  std::vector<std::string> NotesOf(const std::string& table) const;
  // notes.txt: "table: sentence" per line, in the order noted.
  void WriteNotes();
};
// The written names for the closing line: "lnpd.tsv, deltak.tsv, K<k>.Q (3 files), ...", a
// family of per-K or per-replicate files given once with its count.
std::string DescribeWritten(const std::vector<std::string>& written);
// The list of the files the last summary wrote into a folder, kept in the folder.
constexpr const char* SUMMARY_MANIFEST = ".summary_files";
// The per-K and per-replicate files of a summary in folder (K<k>.Q, K<k>.rep<r>.Q, K<k>.svg,
// K<k>.populations.tsv) that are not among the written ones: left from runs that are no longer
// summarised. Only files that the last summary listed in SUMMARY_MANIFEST are taken, so that
// files of the same names that the user keeps there are left alone; a sweep folder (with its
// seed file) summarised before the list was kept has every such file taken. Gives their names.
std::vector<std::string> StaleSummaryFiles(const std::string& folder,
                                           const std::vector<std::string>& written);

// The ln likelihood and Alpha of the progress rows that a run printed on standard output
// after iteration burnin: each row read by the column header above it (Alpha the mean of
// Alpha1 .. AlphaK under population-specific alphas); alpha empty when the rows have no Alpha.
// With log_r given, the ln of the location prior's r of each of those rows (column LocR);
// empty when the rows have none.
void ParseProgressRows(const std::string& text, int64_t burnin, std::vector<double>& like,
                       std::vector<double>& alpha, std::vector<double>* log_r = nullptr);

// Split R-hat and effective sample size of one quantity over several chains.
struct ConvergenceStats {
  bool has = false;    // false with fewer than 4 rows per chain or no variation within chains
  int64_t rows = 0;    // rows per chain used (all chains cut to the shortest, an even count)
  double rhat = 0, ess = 0;
};
// Every chain cut to the length of the shortest (its last rows kept) and split into halves;
// R-hat = sqrt(var+ / W) with W the mean within-half variance and var+ = (n - 1) / n W + B / n;
// the effective sample size is the number of draws over the integrated autocorrelation time,
// the autocorrelations taken across the halves and summed over Geyer's initial positive,
// monotone sequence.
ConvergenceStats SplitRhatAndEss(const std::vector<std::vector<double>>& chains);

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
// How far apart, in spreads, the mean ln P(D) of two modes must lie to count as far beyond
// their spread: the spread is the pooled standard deviation of ln P(D) among the runs of each
// mode, and at least 1.
constexpr double kFarModes = 10.0;
// The mode to plot: the one with the most runs; among those of equal size the one with the
// highest mean ln P(D) (a mode without any estimate comes after every mode with one); then
// the first. But where the mode of the highest mean ln P(D) lies far beyond the spread
// (kFarModes) above that one, it is plotted instead: runs that agree in a worse mode only
// show how often the chain is caught there. size, has_mean and mean are per mode; spread is
// the pooled standard deviation of ln P(D) within modes (below 0 when no mode has two runs
// with an estimate, when the first rule decides alone).
int ChooseMajorMode(const std::vector<int>& size, const std::vector<bool>& has_mean,
                    const std::vector<double>& mean, double spread = -1.0);
// The pooled standard deviation of ln P(D) within the modes (mode[r] the mode of run r, lnpd
// and has its estimates); below 0 when no mode has two runs with an estimate.
double WithinModeSpread(const std::vector<int>& mode, const std::vector<double>& lnpd,
                        const std::vector<bool>& has);
// The order in which the modes of a K are tabled and drawn: the plotted mode first, then the
// others in the order found.
std::vector<int> ModeOrder(int modes, int major);
// convergence.tsv: per K, split R-hat and effective sample size of the ln likelihood and of
// Alpha across the usable replicates that printed progress rows (nothing without any), and of
// ln r when some run's rows show the location prior's r.
void WriteConvergence(SummaryFiles& files, const std::vector<RunSummary>& runs);
// Flags the outlier runs among the usable ones of each K with at least three of them: ln P(D)
// more than 5 robust standard deviations (1.4826 x the median absolute deviation, at least 1)
// below the K's median, or a variance of the ln likelihood above 3 times the K's median.
void FlagOutliers(std::vector<RunSummary>& runs);
// Rows scaled to sum to 1 (the tables' values are rounded); a row of zeros is left as it is.
std::vector<double> Renormalised(const std::vector<double>& q, int n, int k);

// A plain ancestry matrix: one row per individual, the values separated by spaces.
std::string PlainQText(const std::vector<double>& q, int n, int k);
// Reads one back. False when the rows are not all of the same length.
bool ReadPlainQ(const std::string& text, std::vector<double>& q, int& n, int& k);

// How the bar plots show the individuals: their names, the names and order of their
// populations and the width of the plot.
struct BarStyle {
  const SummaryNames* names = nullptr;       // population names; null: numbers
  std::vector<std::string> individuals;      // name of each individual (a tooltip per bar)
  std::vector<int> pop_order;                // populations shown first, in this order
  int width = 0;                             // pixels of the bars' area; 0: from n
};

// Colour of cluster c (from 0): a fixed list of well-separated colours, then colours spread
// around the hue circle, so that no two clusters of a plot share one.
std::string ClusterColour(int c);

// The ancestry bar plot of one K (n individuals, k clusters, already aligned across K),
// individuals grouped by population when pops is not empty (ascending, or in the style's
// order), sorted within a group by their main cluster. One <g class="bar"> per individual;
// the legend lists the clusters that show in the plot.
// With sd (n x k) each bar gets whiskers of one standard deviation at the top of each of its
// segments but the last, and its tooltip the deviations.
std::string BarPlotSvg(const std::vector<double>& q, int n, int k, const std::vector<int>& pops,
                       const std::string& title, const BarStyle& style = BarStyle(),
                       const std::vector<double>& sd = {});

// One mode of a K: its replicates, their mean ancestry with its clusters matched to the
// plotted mode's (and so to those of K - 1), and the spread of that mean.
struct ModeSummary {
  std::vector<int> reps;                  // replicates of the mode, ascending
  std::vector<const RunSummary*> members;  // their runs
  bool has_mean_lnpd = false;
  double mean_lnpd = 0;
  std::vector<double> mean;  // n x k
  // n x k: the posterior standard deviation of the runs' draws taken together (each run's
  // variance and the spread of the runs' means about the mode's mean); empty unless every
  // member gave its deviations.
  std::vector<double> sd;
  // n x k: the mean of the members' interval bounds; empty unless every member gave them.
  std::vector<double> low, high;
};

// The summary of one K: its replicates with ancestry, its modes, and the mean ancestry of its
// plotted mode with the clusters matched to those of K - 1.
struct KSummary {
  int k = 0;
  int runs = 0, modes = 0, major_size = 0;
  std::vector<int> reps;
  std::vector<double> mean;         // n x k: that of the plotted mode
  int major = 0;                    // index of the plotted mode in all
  std::vector<double> sd;           // n x k, or empty: that of the plotted mode
  std::vector<ModeSummary> all;     // every mode, in the order found (mode m + 1 is all[m])
  // The pooled standard deviation of ln P(D) within modes (below 0 when unknown), and whether
  // the plotted mode's mean ln P(D) lies far beyond it above every other mode's.
  double spread_lnpd = -1.0;
  bool others_far_behind = false;
  std::vector<std::vector<double>> rep_q;  // each replicate's ancestry, clusters matched
  // For each replicate, column a of its rep_q is its own cluster rep_perm[r][a].
  std::vector<std::vector<int>> rep_perm;
  std::vector<const RunSummary*> rep_runs;  // the run of each replicate
};

// The code of a population in files whose readers split at blanks: its name with every
// character other than a letter, a digit, "_", "-" and "." written as "_" ("pop" and its
// number when the name is no more than that).
std::string PopulationCode(int p, const SummaryNames& names);

// The files for other programs, for the summarised K (see docs): K<k>.ancestry.tsv, the
// inputs of aligners, mode finders, pong and bar-plot drawing programs. individuals are the
// sample names in data order, pops their populations (empty without), pop_order the order of
// the populations on the plots.
void WriteExports(SummaryFiles& files, const std::vector<KSummary>& ks, int n,
                  const std::vector<std::string>& individuals, const std::vector<int>& pops,
                  const std::vector<int>& pop_order, const SummaryNames& names,
                  const std::vector<int>& missing);

// A zip archive of the files (name, contents) in the order given, stored without compression.
// False (and no archive) when a file or the archive would pass the format's 4 GiB limits.
bool StoredZip(const std::vector<std::pair<std::string, std::string>>& files, std::string& zip);
// The CRC-32 of the bytes, as zip archives record it.
uint32_t Crc32(const std::string& bytes);

// The bar plots of every K, one above the other, individuals in one order for all (that of the
// largest K).
std::string StackedBarPlotsSvg(const std::vector<KSummary>& ks, int n, const std::vector<int>& pops,
                               const BarStyle& style = BarStyle(), const std::string& title = "");
// Mean ln P(D) against K with its spread (every run, and mean +- sd), and delta K against K.
std::string LnPDSvg(const std::vector<RunSummary>& runs, const std::vector<DeltaKRow>& rows);
// summary.html: the tables and the plots in one self-contained page; first is the run that
// gave the individuals (null when none had an ancestry table).
void WriteSummaryPage(SummaryFiles& files, const std::vector<RunSummary>& runs,
                      const std::vector<DeltaKRow>& rows, const std::vector<KSummary>& ks,
                      const RunSummary* first, const SummaryOptions& options);

// The location prior's tables, when some usable run has the rows of its locations:
// location_prior.tsv (one row per run, location and cluster, the clusters numbered as in the
// runs' K<k>.rep<r>.Q, and as in the run itself) and, per K, K<k>.locations.tsv (each
// location's mean eta and alpha over the plotted mode's runs, clusters as in K<k>.Q). Each
// location is given by its number and its name (names.Location).
void WriteLocationTables(SummaryFiles& files, const std::vector<RunSummary>& runs,
                         const std::vector<KSummary>& ks, const SummaryNames& names);

// The ancestry part of the summary, for the parsed runs (sorted by K, then replicate; unusable
// ones are passed over) and the delta K table: individuals.tsv, K<k>.rep<r>.Q, K<k>.Q,
// modes.tsv, the plots and the page.
void WriteAncestrySummary(SummaryFiles& files, const std::vector<RunSummary>& runs,
                          const std::vector<DeltaKRow>& rows, const SummaryNames& names,
                          const SummaryOptions& options);

// Summarises every results file (any *_f file) under the folder and writes the tables, files
// and plots into it. Gives the exit status (0, or 1 when nothing could be read or written).
int SummarizeSweep(const std::string& folder);
// With unwritten given, it is set when a file of the summary could not be written (as opposed
// to a folder with nothing to summarise or a names file that cannot be used).
int SummarizeSweep(const std::string& folder, const SummaryOptions& options,
                   bool* unwritten = nullptr);
