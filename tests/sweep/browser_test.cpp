// The summary page in a real browser: headless Chromium loads summary.html from the disk with
// the network shut off, and a script added at its end reports what the page lays out: the bars
// of each picture, the population names under them and any resource fetched from elsewhere.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/support.h"
#include "sweep/summary.h"
#include "sweep/sweep.h"

namespace {

// The browser: the setting QUORVEN_CHROMIUM, else chromium (or chromium-browser) on PATH.
std::string FindChromium() {
  const char* given = std::getenv("QUORVEN_CHROMIUM");
  if (given && *given) return FindSampler(given);
  for (const char* name : {"chromium", "chromium-browser"}) {
    std::string found = FindSampler(name);
    if (!found.empty()) return found;
  }
  return "";
}

// Counts, per picture, the bars that the browser lays out with a size; the names under the
// bars; the resources the page fetched.
const char* kCheckScript = R"(<script>
(function () {
  var counts = [];
  document.querySelectorAll('svg').forEach(function (svg) {
    var bars = svg.querySelectorAll('g.bar');
    if (bars.length === 0) return;
    var shown = 0;
    bars.forEach(function (b) {
      var r = b.getBoundingClientRect();
      if (r.width > 0 && r.height > 0) shown++;
    });
    counts.push(bars.length + '/' + shown);
  });
  var names = [];
  document.querySelectorAll('text.pop').forEach(function (t) {
    var r = t.getBoundingClientRect();
    if (r.width > 0 && names.indexOf(t.textContent) < 0) names.push(t.textContent);
  });
  var whiskers = 0;
  document.querySelectorAll('line.spread').forEach(function (l) {
    if (l.getBoundingClientRect().height > 0) whiskers++;
  });
  var warnings = [];
  document.querySelectorAll('table.warnings tr').forEach(function (tr) {
    var cells = tr.querySelectorAll('td');
    var r = tr.getBoundingClientRect();
    if (cells.length > 0 && r.height > 0)
      warnings.push(cells[0].textContent + '/' + cells[1].textContent + ':' +
                    cells[cells.length - 1].textContent);
  });
  var out = document.createElement('pre');
  out.id = 'check';
  out.textContent = 'CHECK bars=' + counts.join(',') + ' names=' + names.join('|') +
      ' spread=' + whiskers + ' warnings=' + warnings.join('|') +
      ' fetched=' + performance.getEntriesByType('resource').length + ' END';
  document.body.appendChild(out);
})();
</script>
)";

// Six individuals in three named populations, two replicates of K = 2 and of K = 3, each with
// its file of standard deviations (0.05 everywhere: a whisker of 7 pixels either side); the
// second replicate of K = 3 warned on standard error.
void WriteFixture(const std::string& dir) {
  const char* labels[6] = {"ind1", "ind2", "ind3", "ind4", "ind5", "ind6"};
  const int pops[6] = {1, 1, 2, 2, 3, 3};
  const double q2[12] = {0.9, 0.1, 0.8, 0.2, 0.3, 0.7, 0.25, 0.75, 0.5, 0.5, 0.0, 1.0};
  const double q3[18] = {0.7, 0.2, 0.1, 0.6, 0.3, 0.1, 0.1, 0.8, 0.1,
                         0.2, 0.7, 0.1, 0.1, 0.1, 0.8, 0.0, 0.2, 0.8};
  for (int k = 2; k <= 3; ++k)
    for (int rep = 1; rep <= 2; ++rep) {
      char buf[256];
      std::string t = "Input File:    data.txt\n\nRun parameters:\n   6 individuals\n   4 loci\n   " +
                      std::to_string(k) + " populations assumed\n\n";
      snprintf(buf, sizeof buf, "Estimated Ln Prob of Data   = %.1f\n", -900.0 - k - rep);
      t += buf;
      t += "\nInferred ancestry of individuals:\n        Label (%Miss) Pop:  Inferred clusters\n";
      for (int i = 0; i < 6; ++i) {
        snprintf(buf, sizeof buf, "%3d %8s    (0)   %2d :  ", i + 1, labels[i], pops[i]);
        t += buf;
        for (int a = 0; a < k; ++a) {
          snprintf(buf, sizeof buf, "%1.3f ", k == 2 ? q2[i * 2 + a] : q3[i * 3 + a]);
          t += buf;
        }
        t += "\n";
      }
      std::string run = dir + "/K" + std::to_string(k) + "/rep" + std::to_string(rep);
      ASSERT_EQ(system(("mkdir -p " + run).c_str()), 0);
      WriteFile(run + "/results_f", t);
      std::string sd;
      for (int i = 0; i < 6; ++i) {
        sd += labels[i] + std::string(" ") + std::to_string(pops[i]);
        for (int a = 0; a < k; ++a) sd += " 0.0500";
        sd += "\n";
      }
      WriteFile(run + "/results_qsd", sd);
      if (k == 3 && rep == 2)
        WriteFile(run + "/stderr", "Warning: alpha still trends over the second half of the "
                                   "burn-in\n");
    }
}

TEST(SummaryPageInABrowser, LoadsOfflineWithThePopulationNamesAndOneBarPerIndividual) {
  std::string chromium = FindChromium();
  if (chromium.empty()) {
    if (std::getenv("CI")) FAIL() << "chromium must be installed in CI (.ci/run installs it)";
    GTEST_SKIP() << "no chromium on PATH (apt-get install chromium, or set QUORVEN_CHROMIUM): "
                    "the summary page is not checked in a browser";
  }
  std::string dir = MakeTempDir();
  WriteFixture(dir);
  WriteFile(dir + "/names", "1\tAngus\n2\tHereford\n3\tN'Dama & Co\n");
  SummaryOptions options;
  options.popnames = dir + "/names";
  int status = -1;
  std::string said = CaptureMessages([&] { status = SummarizeSweep(dir, options); });
  ASSERT_EQ(status, 0) << said;

  std::string page = ReadFileText(dir + "/summary.html");
  size_t end = page.rfind("</body>");
  ASSERT_NE(end, std::string::npos);
  WriteFile(dir + "/check.html", page.substr(0, end) + kCheckScript + page.substr(end));

  std::string profile = MakeTempDir();
  std::vector<std::string> args = {"--headless", "--disable-gpu", "--disable-quic",
                                   "--no-first-run", "--disable-background-networking",
                                   "--disable-component-update", "--disable-sync",
                                   "--user-data-dir=" + profile,
                                   // any attempt to reach the network goes nowhere
                                   "--proxy-server=127.0.0.1:9", "--disable-dev-shm-usage",
                                   "--dump-dom",
                                   "file://" + dir + "/check.html"};
  if (geteuid() == 0) args.insert(args.begin(), "--no-sandbox");
  RunResult r = RunProgram(dir, args, chromium, 120);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string mark = "<pre id=\"check\">";
  size_t at = r.out.find(mark);
  ASSERT_NE(at, std::string::npos) << "the page's script did not run:\n" << r.out << r.err;
  at += mark.size();
  std::string check = r.out.substr(at, r.out.find(" END", at) - at);
  // all.svg with K = 2 and K = 3 (two panels of six bars), then K2.svg and K3.svg; every bar
  // laid out with a size. A whisker per segment but the last of every bar: 6 x 1 at K = 2 and
  // 6 x 2 at K = 3, in all.svg and again in K2.svg and K3.svg. The warning in its table row.
  EXPECT_EQ(check, "CHECK bars=12/12,6/6,6/6 names=Angus|Hereford|N'Dama &amp; Co spread=36 "
                   "warnings=3/2:Warning: alpha still trends over the second half of the burn-in "
                   "fetched=0")
      << r.out;
}

}  // namespace
