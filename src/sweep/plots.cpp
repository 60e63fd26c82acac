// Plain SVG pictures of a sweep summary (bar plots of ancestry, ln P(D) and delta K against K)
// and the summary page that shows them with the tables.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numeric>
#include <sstream>

#include "sweep/summary.h"
#include "sweep/sweep.h"

namespace {

// Colours that stay distinguishable under the common forms of colour blindness, the first
// eight in particular; cluster c of every plot gets colour c.
const char* const kPalette[] = {"#E69F00", "#56B4E9", "#009E73", "#F0E442", "#0072B2",
                                "#D55E00", "#CC79A7", "#999999", "#882255", "#44AA99",
                                "#117733", "#332288", "#DDCC77", "#AA4499", "#88CCEE",
                                "#661100"};
constexpr int kColours = sizeof kPalette / sizeof kPalette[0];

const char* Colour(int c) { return kPalette[c % kColours]; }

std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string F(double v) {
  char buf[32];
  snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

std::string Header(double width, double height) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
         "width=\"" + F(width) + "\" height=\"" + F(height) + "\" viewBox=\"0 0 " + F(width) +
         " " + F(height) + "\" font-family=\"sans-serif\" font-size=\"11\">\n"
         "<rect x=\"0\" y=\"0\" width=\"" + F(width) + "\" height=\"" + F(height) +
         "\" fill=\"white\"/>\n";
}

std::string Text(double x, double y, const std::string& text, const char* anchor = "start",
                 const char* extra = "") {
  return "<text x=\"" + F(x) + "\" y=\"" + F(y) + "\" text-anchor=\"" + anchor + "\"" + extra +
         ">" + Escape(text) + "</text>\n";
}

int MainCluster(const std::vector<double>& q, int64_t i, int k) {
  int best = 0;
  for (int a = 1; a < k; ++a)
    if (q[i * k + a] > q[i * k + best]) best = a;
  return best;
}

// Individuals grouped by population (ascending), within a group by main cluster and then by
// the share of that cluster, largest first.
std::vector<int> BarOrder(const std::vector<double>& q, int n, int k, const std::vector<int>& pops) {
  std::vector<int> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    if (!pops.empty() && pops[a] != pops[b]) return pops[a] < pops[b];
    int ma = MainCluster(q, a, k), mb = MainCluster(q, b, k);
    if (ma != mb) return ma < mb;
    return q[static_cast<int64_t>(a) * k + ma] > q[static_cast<int64_t>(b) * k + mb];
  });
  return order;
}

struct Geometry {
  double left = 40, bar = 4, height = 140, width = 0;
};

Geometry Layout(int n) {
  Geometry g;
  g.bar = std::clamp(900.0 / std::max(n, 1), 2.0, 14.0);
  g.width = g.left + g.bar * n + 20;
  return g;
}

// One panel of bars at height y0; population numbers under it when there are populations.
std::string Panel(const std::vector<double>& q, int n, int k, const std::vector<int>& pops,
                  const std::vector<int>& order, const Geometry& g, double y0) {
  std::string out;
  out += Text(g.left - 4, y0 + 4, "1", "end") + Text(g.left - 4, y0 + g.height, "0", "end");
  for (int p = 0; p < n; ++p) {
    int i = order[p];
    double x = g.left + g.bar * p;
    double y = y0 + g.height;  // stacked upwards from the bottom
    out += "<g class=\"bar\">";
    for (int a = 0; a < k; ++a) {
      double h = std::max(0.0, q[static_cast<int64_t>(i) * k + a]) * g.height;
      y -= h;
      out += "<rect x=\"" + F(x) + "\" y=\"" + F(y) + "\" width=\"" + F(g.bar) + "\" height=\"" +
             F(h) + "\" fill=\"" + Colour(a) + "\"/>";
    }
    out += "</g>\n";
  }
  if (!pops.empty()) {
    int start = 0;
    for (int p = 1; p <= n; ++p) {
      if (p < n && pops[order[p]] == pops[order[start]]) continue;
      double x0 = g.left + g.bar * start, x1 = g.left + g.bar * p;
      out += "<line x1=\"" + F(x1) + "\" y1=\"" + F(y0) + "\" x2=\"" + F(x1) + "\" y2=\"" +
             F(y0 + g.height + 4) + "\" stroke=\"black\" stroke-width=\"1\"/>\n";
      out += Text((x0 + x1) / 2, y0 + g.height + 15, std::to_string(pops[order[start]]), "middle");
      start = p;
    }
    out += "<line x1=\"" + F(g.left) + "\" y1=\"" + F(y0) + "\" x2=\"" + F(g.left) + "\" y2=\"" +
           F(y0 + g.height + 4) + "\" stroke=\"black\" stroke-width=\"1\"/>\n";
  }
  return out;
}

std::string Legend(int k, double x, double y) {
  std::string out;
  for (int a = 0; a < k; ++a) {
    double xa = x + 72.0 * a;
    out += "<rect x=\"" + F(xa) + "\" y=\"" + F(y - 9) + "\" width=\"10\" height=\"10\" fill=\"" +
           Colour(a) + "\"/>" + Text(xa + 13, y, "cluster " + std::to_string(a + 1));
  }
  return out;
}

// A table of tab-separated text (first line the heading, "# " lines as notes under it).
std::string TsvToHtml(const std::string& text) {
  std::istringstream in(text);
  std::string line, out = "<table>\n", notes;
  bool heading = true;
  while (std::getline(in, line)) {
    if (line.rfind("# ", 0) == 0) {
      notes += "<p>" + Escape(line.substr(2)) + "</p>\n";
      continue;
    }
    const char* cell = heading ? "th" : "td";
    out += "<tr>";
    size_t start = 0;
    for (;;) {
      size_t tab = line.find('\t', start);
      out += std::string("<") + cell + ">" + Escape(line.substr(start, tab - start)) + "</" +
             cell + ">";
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    out += "</tr>\n";
    heading = false;
  }
  return out + "</table>\n" + notes;
}

std::string Inline(const std::string& svg) {
  size_t at = svg.find("<svg");
  return at == std::string::npos ? "" : svg.substr(at);
}

}  // namespace

std::string BarPlotSvg(const std::vector<double>& q, int n, int k, const std::vector<int>& pops,
                       const std::string& title) {
  Geometry g = Layout(n);
  double top = 30, height = top + g.height + (pops.empty() ? 10 : 24) + 24;
  std::string out = Header(g.width, height);
  out += Text(g.left, 18, title, "start", " font-size=\"13\"");
  out += Panel(q, n, k, pops, BarOrder(q, n, k, pops), g, top);
  out += Legend(k, g.left, height - 8);
  return out + "</svg>\n";
}

std::string StackedBarPlotsSvg(const std::vector<KSummary>& ks, int n,
                               const std::vector<int>& pops) {
  Geometry g = Layout(n);
  const double step = 20 + g.height + (pops.empty() ? 10 : 24);
  int kmax = 1;
  for (const KSummary& s : ks) kmax = std::max(kmax, s.k);
  double height = 10 + step * ks.size() + 24;
  std::string out = Header(g.width, height);
  std::vector<int> order(n);
  std::iota(order.begin(), order.end(), 0);
  if (!ks.empty()) order = BarOrder(ks.back().mean, n, ks.back().k, pops);
  for (size_t p = 0; p < ks.size(); ++p) {
    double y0 = 10 + step * p;
    out += Text(g.left, y0 + 12, "K = " + std::to_string(ks[p].k), "start",
                " font-weight=\"bold\"");
    out += Panel(ks[p].mean, n, ks[p].k, pops, order, g, y0 + 18);
  }
  out += Legend(kmax, g.left, height - 8);
  return out + "</svg>\n";
}

std::string LnPDSvg(const std::vector<RunSummary>& runs, const std::vector<DeltaKRow>& rows) {
  const double w = 340, h = 220, top = 34, left = 70, gap = 90;
  std::string out = Header(left + w + gap + w + 20, top + h + 50);
  if (rows.empty()) return out + Text(20, 30, "No estimates of ln P(D).") + "</svg>\n";
  int kmin = rows.front().k, kmax = rows.back().k;
  auto xk = [&](double x0, int k) {
    return kmax == kmin ? x0 + w / 2 : x0 + 10 + (w - 20) * (k - kmin) / (kmax - kmin);
  };
  auto axes = [&](double x0, const std::string& title, double lo, double hi, const char* fmt) {
    std::string a = Text(x0, top - 14, title, "start", " font-size=\"13\"");
    a += "<line x1=\"" + F(x0) + "\" y1=\"" + F(top + h) + "\" x2=\"" + F(x0 + w) + "\" y2=\"" +
         F(top + h) + "\" stroke=\"black\"/>\n<line x1=\"" + F(x0) + "\" y1=\"" + F(top) +
         "\" x2=\"" + F(x0) + "\" y2=\"" + F(top + h) + "\" stroke=\"black\"/>\n";
    for (const DeltaKRow& r : rows) a += Text(xk(x0, r.k), top + h + 15, std::to_string(r.k), "middle");
    a += Text(x0 + w / 2, top + h + 32, "K", "middle");
    char buf[64];
    snprintf(buf, sizeof buf, fmt, hi);
    a += Text(x0 - 4, top + 4, buf, "end");
    snprintf(buf, sizeof buf, fmt, lo);
    a += Text(x0 - 4, top + h, buf, "end");
    return a;
  };

  // ln P(D): every run, and the mean with one standard deviation either side.
  double lo = 1e300, hi = -1e300;
  for (const RunSummary& r : runs)
    if (r.has_lnpd && r.unusable.empty()) lo = std::min(lo, r.lnpd), hi = std::max(hi, r.lnpd);
  for (const DeltaKRow& r : rows) lo = std::min(lo, r.mean - r.sd), hi = std::max(hi, r.mean + r.sd);
  if (hi - lo < 1e-9) lo -= 1, hi += 1;
  auto y1 = [&](double v) { return top + h - (v - lo) / (hi - lo) * h; };
  out += axes(left, "Mean ln P(D) (runs in grey, bars: +- 1 sd)", lo, hi, "%.0f");
  for (const RunSummary& r : runs)
    if (r.has_lnpd && r.unusable.empty() && r.k >= kmin && r.k <= kmax)
      out += "<circle cx=\"" + F(xk(left, r.k) + 8) + "\" cy=\"" + F(y1(r.lnpd)) +
             "\" r=\"2.5\" fill=\"#999999\"/>\n";
  std::string line;
  for (const DeltaKRow& r : rows) {
    double x = xk(left, r.k);
    out += "<line x1=\"" + F(x) + "\" y1=\"" + F(y1(r.mean - r.sd)) + "\" x2=\"" + F(x) +
           "\" y2=\"" + F(y1(r.mean + r.sd)) + "\" stroke=\"#0072B2\" stroke-width=\"2\"/>\n";
    out += "<circle cx=\"" + F(x) + "\" cy=\"" + F(y1(r.mean)) + "\" r=\"4\" fill=\"#0072B2\"/>\n";
    line += F(x) + "," + F(y1(r.mean)) + " ";
  }
  out += "<polyline points=\"" + line + "\" fill=\"none\" stroke=\"#0072B2\"/>\n";

  // delta K.
  double x0 = left + w + gap, dmax = 0;
  bool any = false;
  for (const DeltaKRow& r : rows)
    if (r.has_delta) dmax = std::max(dmax, r.delta), any = true;
  if (dmax <= 0) dmax = 1;
  out += axes(x0, "Delta K", 0, dmax, "%.1f");
  if (!any) {
    out += Text(x0 + w / 2, top + h / 2, "delta K cannot be computed (see deltak.tsv)", "middle");
  } else {
    std::string pts;
    for (const DeltaKRow& r : rows) {
      if (!r.has_delta) continue;
      double x = xk(x0, r.k), y = top + h - r.delta / dmax * h;
      out += "<circle cx=\"" + F(x) + "\" cy=\"" + F(y) + "\" r=\"4\" fill=\"#D55E00\"/>\n";
      pts += F(x) + "," + F(y) + " ";
    }
    out += "<polyline points=\"" + pts + "\" fill=\"none\" stroke=\"#D55E00\"/>\n";
  }
  return out + "</svg>\n";
}

void WriteSummaryPage(SummaryFiles& files, const std::vector<RunSummary>& runs,
                      const std::vector<DeltaKRow>& rows, const std::vector<KSummary>& ks,
                      const RunSummary* first) {
  const std::string& folder = files.folder;
  std::string lnpd_svg = LnPDSvg(runs, rows);
  files.Write("lnpd.svg", lnpd_svg);
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Sweep "
      "summary: " + Escape(folder) + "</title>\n<style>\nbody{font-family:sans-serif;margin:2em;}"
      "table{border-collapse:collapse;margin:0.5em 0 1em 0;}td,th{border:1px solid #ccc;"
      "padding:2px 8px;text-align:right;}th{background:#eee;}svg{max-width:100%;height:auto;}"
      "\n</style>\n</head>\n<body>\n<h1>Sweep summary: " + Escape(folder) + "</h1>\n";
  page += "<h2>ln P(D) and delta K by K</h2>\n" + Inline(lnpd_svg) +
          TsvToHtml(files.Read("deltak.tsv"));
  if (first) {
    page += "<h2>Ancestry of the major mode of every K</h2>\n<p>One bar per individual";
    page += first->pops.empty() ? "" : ", grouped by population";
    page += "; a colour is the same cluster at every K.</p>\n" +
            Inline(files.Read("all.svg"));
    page += "<h2>Modes</h2>\n" + TsvToHtml(files.Read("modes.tsv"));
  }
  page += "<h2>Runs</h2>\n" + TsvToHtml(files.Read("lnpd.tsv"));
  for (const KSummary& s : ks)
    page += "<h3>K = " + std::to_string(s.k) + "</h3>\n" +
            Inline(files.Read("K" + std::to_string(s.k) + ".svg"));
  page += "</body>\n</html>\n";
  files.Write("summary.html", page);
}
