// Plain SVG pictures of a sweep summary (bar plots of ancestry, ln P(D) and delta K against K)
// and the summary page that shows them with the tables.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numeric>
#include <sstream>

#include "sweep/summary.h"
#include "sweep/sweep.h"

namespace {

// Cluster c of every plot gets colour c. The first eight stay distinguishable under the common
// forms of colour blindness; the rest were picked one at a time as the colour farthest (in
// CIELAB distance) from all before it, with none too light for a white page.
const char* const kPalette[] = {"#E69F00", "#56B4E9", "#009E73", "#F0E442", "#0072B2", "#D55E00",
                                "#CC79A7", "#999999", "#1A1AFF", "#1AFF1A", "#FF1AD9", "#400080",
                                "#FF1A66", "#701010", "#706010", "#8CEC79", "#1AFFFF", "#1A66FF",
                                "#D5D590", "#008000", "#5C2349", "#C679EC", "#EC8C79", "#235C53"};
constexpr int kColours = sizeof kPalette / sizeof kPalette[0];

// A share below this draws nothing that can be seen; a cluster with no larger share anywhere
// is left out of the legend.
constexpr double kVisible = 0.005;
// Population names written at a slant keep at most this many characters (the tables hold them
// whole); a character of the 11-pixel font takes about 4.6 pixels across and down at 45 degrees.
constexpr size_t kSlantedName = 30;
constexpr double kSlantedChar = 4.6;

// The length of the UTF-8 character that starts at s[i], or 0 when the bytes there are none
// (a stray continuation byte, a sequence cut short, an overlong form, a surrogate, a value
// beyond the last code point).
size_t Utf8Char(const std::string& s, size_t i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  if (c < 0x80) return 1;
  size_t length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
  if (length == 0 || i + length > s.size()) return 0;
  for (size_t k = 1; k < length; ++k)
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  unsigned char second = byte(i + 1);
  if ((c == 0xE0 && second < 0xA0) || (c == 0xED && second > 0x9F) || (c == 0xF0 && second < 0x90) ||
      (c == 0xF4 && second > 0x8F))
    return 0;
  return length;
}

// Characters of a name as a reader counts them (a byte that is no UTF-8 counts as one).
size_t Characters(const std::string& s) {
  size_t count = 0;
  for (size_t i = 0; i < s.size(); ++count) i += std::max<size_t>(1, Utf8Char(s, i));
  return count;
}

// Text for a picture or the page: the markup characters escaped, and every byte that is no
// UTF-8 (a names file in another encoding) or a control character that XML does not allow
// written as the replacement character, so that the document always opens.
std::string Escape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    char c = s[i];
    size_t length = Utf8Char(s, i);
    if (length == 0 || (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.append(s, i, length);
    }
    i += length;
  }
  return out;
}

std::string F(double v) {
  char buf[32];
  snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

// A coordinate rounded as F writes it, so that the end of one shape is exactly the start of
// the next and no hairline of background shows between them.
double R2(double v) { return std::round(v * 100.0) / 100.0; }

std::string Header(double width, double height) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
         "width=\"" + F(width) + "\" height=\"" + F(height) + "\" viewBox=\"0 0 " + F(width) +
         " " + F(height) + "\" font-family=\"sans-serif\" font-size=\"11\">\n"
         "<rect x=\"0\" y=\"0\" width=\"" + F(width) + "\" height=\"" + F(height) +
         "\" fill=\"white\"/>\n";
}

std::string Text(double x, double y, const std::string& text, const char* anchor = "start",
                 const std::string& extra = "") {
  return "<text x=\"" + F(x) + "\" y=\"" + F(y) + "\" text-anchor=\"" + anchor + "\"" + extra +
         ">" + Escape(text) + "</text>\n";
}

std::string Line(double x1, double y1, double x2, double y2, const char* stroke,
                 const char* extra = "") {
  return "<line x1=\"" + F(x1) + "\" y1=\"" + F(y1) + "\" x2=\"" + F(x2) + "\" y2=\"" + F(y2) +
         "\" stroke=\"" + stroke + "\"" + extra + "/>\n";
}

int MainCluster(const std::vector<double>& q, int64_t i, int k) {
  int best = 0;
  for (int a = 1; a < k; ++a)
    if (q[i * k + a] > q[i * k + best]) best = a;
  return best;
}

// The place of population p in the plots: those of the style's order first, then ascending.
int64_t PopRank(int p, const std::vector<int>& first) {
  auto at = std::find(first.begin(), first.end(), p);
  if (at != first.end()) return at - first.begin();
  return static_cast<int64_t>(first.size()) + static_cast<int64_t>(p) - INT32_MIN;
}

// Individuals grouped by population, within a group by main cluster and then by the share of
// that cluster, largest first.
std::vector<int> BarOrder(const std::vector<double>& q, int n, int k, const std::vector<int>& pops,
                          const std::vector<int>& pop_order) {
  std::vector<int> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    if (!pops.empty() && pops[a] != pops[b])
      return PopRank(pops[a], pop_order) < PopRank(pops[b], pop_order);
    int ma = MainCluster(q, a, k), mb = MainCluster(q, b, k);
    if (ma != mb) return ma < mb;
    return q[static_cast<int64_t>(a) * k + ma] > q[static_cast<int64_t>(b) * k + mb];
  });
  return order;
}

struct Geometry {
  double left = 40, bar = 4, height = 140, width = 0;
  double labels = 10;  // room under a panel for the population names
  bool rotated = false;
};

Geometry Layout(int n, const std::vector<int>& pops, const BarStyle& style) {
  Geometry g;
  double area = style.width > 0 ? style.width : std::clamp(900.0 / std::max(n, 1), 2.0, 14.0) * n;
  g.bar = area / std::max(n, 1);
  g.width = g.left + area + 20;
  if (!pops.empty()) {
    // Names that do not fit under their group are written at a slant.
    std::map<int, int> count;
    for (int p : pops) ++count[p];
    size_t longest = 0;
    for (const auto& [p, c] : count) {
      std::string name = style.names ? style.names->Pop(p) : std::to_string(p);
      longest = std::max(longest, Characters(name));
      if (Characters(name) * 6.5 > c * g.bar) g.rotated = true;
    }
    if (g.rotated) {
      // Room below the bars for the longest name and, to their left, for the names that reach
      // past the left edge: each runs down to the left from the middle of its group, so a
      // group has the bars before it (counted from the middle of the first) to its credit.
      double reach = std::min(longest, kSlantedName) * kSlantedChar;
      g.labels = 18 + reach;
      std::vector<std::pair<int64_t, int>> groups;  // (place in the plot, population)
      for (const auto& [p, c] : count) groups.push_back({PopRank(p, style.pop_order), p});
      std::sort(groups.begin(), groups.end());
      double room = 0, before = 0, first_middle = 0;
      for (size_t i = 0; i < groups.size(); ++i) {
        int c = count[groups[i].second];
        double middle = before + c * g.bar / 2;
        if (i == 0) first_middle = middle;
        std::string name = style.names ? style.names->Pop(groups[i].second)
                                       : std::to_string(groups[i].second);
        double own = std::min(Characters(name), kSlantedName) * kSlantedChar;
        room = std::max(room, own - (middle - first_middle));
        before += c * g.bar;
      }
      g.left = std::max(g.left, 10 + room);
      g.width = g.left + area + 20;
    } else {
      g.labels = 24;
    }
  }
  return g;
}

std::string Slanted(const std::string& name) {
  if (Characters(name) <= kSlantedName) return name;
  // Cut between characters, never inside one.
  size_t end = 0;
  for (size_t kept = 0; kept < kSlantedName - 3 && end < name.size(); ++kept)
    end += std::max<size_t>(1, Utf8Char(name, end));
  return name.substr(0, end) + "...";
}

// The clusters that show in the plot: some individual has a visible share of them.
std::vector<bool> Shown(const std::vector<double>& q, int n, int k) {
  std::vector<bool> shown(k, false);
  for (int64_t i = 0; i < n; ++i)
    for (int a = 0; a < k; ++a)
      if (q[i * k + a] >= kVisible) shown[a] = true;
  return shown;
}

// One panel of bars at height y0; population names under it when there are populations.
// With sd (n x k): a whisker of one standard deviation either side of the top of each segment
// but the last (whose top is always 1) in the middle of the bar, and the deviations in its
// tooltip.
std::string Panel(const std::vector<double>& q, int n, int k, const std::vector<int>& pops,
                  const std::vector<int>& order, const Geometry& g, double y0,
                  const BarStyle& style, const std::vector<double>& sd = {}) {
  const bool spread = sd.size() == q.size() && !sd.empty();
  std::string out;
  out += Text(g.left - 4, y0 + 4, "1", "end") + Text(g.left - 4, y0 + g.height, "0", "end");
  out += "<g shape-rendering=\"crispEdges\">\n";
  char buf[32];
  for (int p = 0; p < n; ++p) {
    int i = order[p];
    double x0 = R2(g.left + g.bar * p), x1 = R2(g.left + g.bar * (p + 1));
    out += "<g class=\"bar\">";
    std::string tip = static_cast<size_t>(i) < style.individuals.size()
                          ? style.individuals[i]
                          : "individual " + std::to_string(i + 1);
    if (!pops.empty()) tip += " (" + (style.names ? style.names->Pop(pops[i]) : std::to_string(pops[i])) + ")";
    tip += ":";
    for (int a = 0; a < k; ++a) {
      snprintf(buf, sizeof buf, " %.3f", q[static_cast<int64_t>(i) * k + a]);
      tip += buf;
      if (spread) {
        snprintf(buf, sizeof buf, " \u00B1 %.3f", sd[static_cast<int64_t>(i) * k + a]);
        tip += buf;
      }
    }
    out += "<title>" + Escape(tip) + "</title>";
    // Stacked upwards from the bottom; each rectangle starts where the last one ended.
    double cum = 0, bottom = R2(y0 + g.height);
    for (int a = 0; a < k; ++a) {
      cum += std::max(0.0, q[static_cast<int64_t>(i) * k + a]);
      double top = R2(y0 + g.height - std::min(cum, 1.0) * g.height);
      if (bottom - top <= 0) continue;
      out += "<rect x=\"" + F(x0) + "\" y=\"" + F(top) + "\" width=\"" + F(x1 - x0) +
             "\" height=\"" + F(bottom - top) + "\" fill=\"" + ClusterColour(a) + "\"/>";
      bottom = top;
    }
    if (spread) {
      // Drawn over the segments; a deviation too small to see draws nothing.
      double middle = (x0 + x1) / 2, top_of = 0;
      for (int a = 0; a + 1 < k; ++a) {
        top_of += std::max(0.0, q[static_cast<int64_t>(i) * k + a]);
        const double d = sd[static_cast<int64_t>(i) * k + a] * g.height;
        if (d < 0.5) continue;
        const double y = y0 + g.height - std::min(top_of, 1.0) * g.height;
        out += "<line class=\"spread\" x1=\"" + F(middle) + "\" y1=\"" +
               F(std::max(y - d, y0)) + "\" x2=\"" + F(middle) + "\" y2=\"" +
               F(std::min(y + d, y0 + g.height)) + "\" stroke=\"black\" stroke-opacity=\"0.6\"/>";
      }
    }
    out += "</g>\n";
  }
  out += "</g>\n";
  if (!pops.empty()) {
    int start = 0;
    for (int p = 1; p <= n; ++p) {
      if (p < n && pops[order[p]] == pops[order[start]]) continue;
      double x0 = g.left + g.bar * start, x1 = R2(g.left + g.bar * p);
      out += Line(x1, y0, x1, y0 + g.height + 4, "black", " stroke-width=\"1\"");
      int pop = pops[order[start]];
      std::string name = style.names ? style.names->Pop(pop) : std::to_string(pop);
      if (g.rotated) {
        double x = (x0 + x1) / 2, y = y0 + g.height + 12;
        out += Text(x, y, Slanted(name), "end",
                    " class=\"pop\" transform=\"rotate(-45 " + F(x) + " " + F(y) + ")\"");
      } else {
        out += Text((x0 + x1) / 2, y0 + g.height + 15, name, "middle", " class=\"pop\"");
      }
      start = p;
    }
    out += Line(g.left, y0, g.left, y0 + g.height + 4, "black", " stroke-width=\"1\"");
  }
  return out;
}

// The legend of the shown clusters, in rows that fit the width. Gives its height in rows.
std::string Legend(const std::vector<bool>& shown, double x, double y, double width, int& rows) {
  std::string out;
  const double step = 76;
  int per_row = std::max(1, static_cast<int>((width - x) / step));
  int placed = 0;
  for (size_t a = 0; a < shown.size(); ++a) {
    if (!shown[a]) continue;
    double xa = x + step * (placed % per_row), ya = y + 16.0 * (placed / per_row);
    out += "<rect x=\"" + F(xa) + "\" y=\"" + F(ya - 9) + "\" width=\"10\" height=\"10\" fill=\"" +
           ClusterColour(static_cast<int>(a)) + "\"/>" +
           Text(xa + 13, ya, "cluster " + std::to_string(a + 1));
    ++placed;
  }
  rows = placed == 0 ? 0 : (placed + per_row - 1) / per_row;
  return out;
}

int LegendRows(const std::vector<bool>& shown, double x, double width) {
  int rows = 0;
  Legend(shown, x, 0, width, rows);
  return rows;
}

// A table of tab-separated text (first line the heading) with its notes under it.
std::string TsvToHtml(const std::string& text, const std::vector<std::string>& noted = {}) {
  std::istringstream in(text);
  std::string line, out = "<table>\n", notes;
  for (const std::string& note : noted) notes += "<p>" + Escape(note) + "</p>\n";
  bool heading = true;
  while (std::getline(in, line)) {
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

// Round tick values between lo and hi: steps of 1, 2 or 5 times a power of ten, at most 7.
std::vector<double> Ticks(double lo, double hi) {
  std::vector<double> ticks;
  double range = hi - lo;
  if (!(range > 0) || !std::isfinite(range)) return ticks;
  double step = std::pow(10.0, std::floor(std::log10(range / 5)));
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (range / (step * m) <= 6) {
      step *= m;
      break;
    }
  for (double t = std::ceil(lo / step) * step; t <= hi + step * 1e-9; t += step)
    ticks.push_back(std::fabs(t) < step * 1e-9 ? 0.0 : t);
  return ticks;
}

// Tick values are round multiples of their step, so ten significant digits write them whole:
// ln P(D) of a large data set lies in the millions with ticks a few hundred apart, which three
// digits would merge into one label.
std::string TickLabel(double v) {
  char buf[32];
  if (std::fabs(v) >= 1e15 || (std::fabs(v) < 1e-3 && v != 0))
    snprintf(buf, sizeof buf, "%.3g", v);
  else
    snprintf(buf, sizeof buf, "%.10g", v);
  return buf;
}

// Room to the left of a plot's axis for its tick labels (about 7 pixels a character of the
// 11-pixel font, 6 from the axis) and, left of them, its rotated axis label, whose baseline
// stands 22 pixels from the edge; at least 84.
double AxisRoom(const std::vector<std::pair<double, std::string>>& ticks) {
  size_t widest = 0;
  for (const auto& t : ticks) widest = std::max(widest, t.second.size());
  return std::max(84.0, 36.0 + 7.0 * static_cast<double>(widest));
}

}  // namespace

std::string ClusterColour(int c) {
  if (c < kColours) return kPalette[c];
  // Beyond the list: hues a golden angle apart at three lightnesses, never a colour of the
  // list and never one of each other's.
  double h = std::fmod((c - kColours) * 137.508 + 15.0, 360.0) / 60.0;
  double l = (c % 3 == 0) ? 0.35 : (c % 3 == 1) ? 0.5 : 0.65, s = 0.8;
  double chroma = (1 - std::fabs(2 * l - 1)) * s;
  double x = chroma * (1 - std::fabs(std::fmod(h, 2.0) - 1));
  double r = 0, g = 0, b = 0;
  switch (static_cast<int>(h)) {
    case 0: r = chroma, g = x; break;
    case 1: r = x, g = chroma; break;
    case 2: g = chroma, b = x; break;
    case 3: g = x, b = chroma; break;
    case 4: r = x, b = chroma; break;
    default: r = chroma, b = x; break;
  }
  double m = l - chroma / 2;
  char buf[16];
  snprintf(buf, sizeof buf, "#%02X%02X%02X", static_cast<int>(std::lround((r + m) * 255)),
           static_cast<int>(std::lround((g + m) * 255)), static_cast<int>(std::lround((b + m) * 255)));
  return buf;
}

std::string BarPlotSvg(const std::vector<double>& q, int n, int k, const std::vector<int>& pops,
                       const std::string& title, const BarStyle& style,
                       const std::vector<double>& sd) {
  Geometry g = Layout(n, pops, style);
  std::vector<bool> shown = Shown(q, n, k);
  int rows = LegendRows(shown, g.left, g.width);
  double top = 30, legend_y = top + g.height + g.labels + 20;
  double height = legend_y + 16.0 * std::max(rows, 1);
  std::string out = Header(g.width, height);
  out += Text(g.left, 18, title, "start", " font-size=\"13\"");
  out += Panel(q, n, k, pops, BarOrder(q, n, k, pops, style.pop_order), g, top, style, sd);
  out += Legend(shown, g.left, legend_y, g.width, rows);
  return out + "</svg>\n";
}

std::string StackedBarPlotsSvg(const std::vector<KSummary>& ks, int n, const std::vector<int>& pops,
                               const BarStyle& style, const std::string& title) {
  Geometry g = Layout(n, pops, style);
  const double step = 20 + g.height + g.labels;
  const double head = title.empty() ? 10 : 34;
  std::vector<bool> shown;
  for (const KSummary& s : ks) {
    std::vector<bool> here = Shown(s.mean, n, s.k);
    if (here.size() > shown.size()) shown.resize(here.size(), false);
    for (size_t a = 0; a < here.size(); ++a) shown[a] = shown[a] || here[a];
  }
  int rows = LegendRows(shown, g.left, g.width);
  double legend_y = head + step * ks.size() + 14;
  double height = legend_y + 16.0 * std::max(rows, 1);
  std::string out = Header(g.width, height);
  if (!title.empty()) out += Text(g.left, 20, title, "start", " font-size=\"14\" font-weight=\"bold\"");
  std::vector<int> order(n);
  std::iota(order.begin(), order.end(), 0);
  if (!ks.empty()) order = BarOrder(ks.back().mean, n, ks.back().k, pops, style.pop_order);
  for (size_t p = 0; p < ks.size(); ++p) {
    double y0 = head + step * p;
    out += Text(g.left, y0 + 12, "K = " + std::to_string(ks[p].k), "start",
                " font-weight=\"bold\"");
    out += Panel(ks[p].mean, n, ks[p].k, pops, order, g, y0 + 18, style, ks[p].sd);
  }
  out += Legend(shown, g.left, legend_y, g.width, rows);
  return out + "</svg>\n";
}

std::string LnPDSvg(const std::vector<RunSummary>& runs, const std::vector<DeltaKRow>& rows) {
  const double w = 340, h = 220, top = 48;
  if (rows.empty())
    return Header(84 + w + 110 + w + 30, top + h + 56) + Text(20, 30, "No estimates of ln P(D).") +
           "</svg>\n";
  int kmin = rows.front().k, kmax = rows.back().k;
  auto xk = [&](double x0, int k) {
    return kmax == kmin ? x0 + w / 2 : x0 + 10 + (w - 20) * (k - kmin) / (kmax - kmin);
  };
  // Axes with the values of K under them, a label on each axis and ticks at round values.
  auto axes = [&](double x0, const std::string& title, const std::string& ylabel,
                  const std::vector<std::pair<double, std::string>>& ticks, double room) {
    std::string a = Text(x0, top - 30, title, "start", " font-size=\"13\"");
    a += Line(x0, top + h, x0 + w, top + h, "black") + Line(x0, top, x0, top + h, "black");
    for (const DeltaKRow& r : rows) {
      a += Line(xk(x0, r.k), top + h, xk(x0, r.k), top + h + 4, "black");
      a += Text(xk(x0, r.k), top + h + 16, std::to_string(r.k), "middle");
    }
    a += Text(x0 + w / 2, top + h + 34, "K", "middle", " class=\"axis-label\"");
    for (const auto& [y, label] : ticks) {
      a += Line(x0 - 4, y, x0, y, "black") + Line(x0, y, x0 + w, y, "#e6e6e6");
      a += Text(x0 - 6, y + 4, label, "end");
    }
    double xl = x0 - room + 22, yl = top + h / 2;
    a += Text(xl, yl, ylabel, "middle",
              " class=\"axis-label\" transform=\"rotate(-90 " + F(xl) + " " + F(yl) + ")\"");
    return a;
  };
  std::string out;  // the plots; the header, whose width depends on their tick labels, goes first

  // ln P(D): every usable run; the mean and standard deviation of each K without its outliers.
  double lo = 1e300, hi = -1e300;
  int unusable = 0, outliers = 0;
  std::map<int, std::vector<double>> kept;
  for (const RunSummary& r : runs) {
    if (!r.unusable.empty()) {
      ++unusable;
      continue;
    }
    if (!r.has_lnpd || r.k < kmin || r.k > kmax) continue;
    lo = std::min(lo, r.lnpd), hi = std::max(hi, r.lnpd);
    if (r.outlier.empty())
      kept[r.k].push_back(r.lnpd);
    else
      ++outliers;
  }
  struct Point {
    int k;
    double mean, sd;
  };
  std::vector<Point> points;
  for (const DeltaKRow& r : rows)
    if (!kept.count(r.k)) {  // no run given for this K: the table's mean
      points.push_back({r.k, r.mean, r.sd});
      lo = std::min(lo, r.mean - r.sd), hi = std::max(hi, r.mean + r.sd);
    }
  for (const auto& [k, v] : kept) {
    double sum = 0, ss = 0;
    for (double x : v) sum += x;
    double mean = sum / v.size();
    for (double x : v) ss += (x - mean) * (x - mean);
    double sd = v.size() > 1 ? std::sqrt(ss / (v.size() - 1)) : 0.0;
    points.push_back({k, mean, sd});
    lo = std::min(lo, mean - sd), hi = std::max(hi, mean + sd);
  }
  std::sort(points.begin(), points.end(), [](const Point& a, const Point& b) { return a.k < b.k; });
  if (lo > hi) lo = -1, hi = 1;
  if (hi - lo < 1e-9) lo -= 1, hi += 1;
  double pad = (hi - lo) * 0.05;
  lo -= pad, hi += pad;
  auto y1 = [&](double v) { return top + h - (v - lo) / (hi - lo) * h; };
  std::vector<std::pair<double, std::string>> ticks;
  for (double t : Ticks(lo, hi)) ticks.push_back({y1(t), TickLabel(t)});
  std::string title = "ln P(D) by K: runs in grey, mean ± 1 sd in blue";
  const double left = AxisRoom(ticks);
  out += axes(left, title, "ln P(D)", ticks, left);
  std::string note;
  if (outliers > 0)
    note = std::to_string(outliers) + " outlier run" + (outliers == 1 ? "" : "s") +
           " (red) left out of the mean";
  if (unusable > 0)
    note += (note.empty() ? "" : "; ") + std::to_string(unusable) + " unusable run" +
            (unusable == 1 ? "" : "s") + " left out (see lnpd.tsv)";
  if (!note.empty()) out += Text(left, top - 14, note, "start", " class=\"note\"");
  for (const RunSummary& r : runs) {
    if (!r.unusable.empty() || !r.has_lnpd || r.k < kmin || r.k > kmax) continue;
    if (r.outlier.empty())
      out += "<circle cx=\"" + F(xk(left, r.k) + 8) + "\" cy=\"" + F(y1(r.lnpd)) +
             "\" r=\"2.5\" fill=\"#999999\"/>\n";
    else
      out += "<circle class=\"outlier\" cx=\"" + F(xk(left, r.k) + 8) + "\" cy=\"" +
             F(y1(r.lnpd)) + "\" r=\"3.5\" fill=\"none\" stroke=\"#CC0000\" stroke-width=\"1.5\"/>\n";
  }
  std::string line;
  for (const Point& p : points) {
    double x = xk(left, p.k);
    out += Line(x, y1(p.mean - p.sd), x, y1(p.mean + p.sd), "#0072B2", " stroke-width=\"2\"");
    out += "<circle cx=\"" + F(x) + "\" cy=\"" + F(y1(p.mean)) + "\" r=\"4\" fill=\"#0072B2\"/>\n";
    line += F(x) + "," + F(y1(p.mean)) + " ";
  }
  out += "<polyline points=\"" + line + "\" fill=\"none\" stroke=\"#0072B2\"/>\n";

  // delta K, its value written at each point; on a log scale when one K dominates the rest.
  double dmax = 0, dmin_pos = 0;
  bool any = false;
  for (const DeltaKRow& r : rows) {
    if (!r.has_delta) continue;
    dmax = std::max(dmax, r.delta), any = true;
    if (r.delta > 0 && (dmin_pos == 0 || r.delta < dmin_pos)) dmin_pos = r.delta;
  }
  const bool log_scale = any && dmin_pos > 0 && dmax / dmin_pos > 100;
  double llo = 0, lhi = 1;
  if (log_scale) llo = std::floor(std::log10(dmin_pos)), lhi = std::ceil(std::log10(dmax));
  if (log_scale && lhi <= llo) lhi = llo + 1;
  if (dmax <= 0) dmax = 1;
  double dtop = dmax * 1.08;
  auto yd = [&](double v) {
    if (!log_scale) return top + h - v / dtop * h;
    double lv = v > 0 ? std::log10(v) : llo;
    return top + h - (lv - llo) / (lhi - llo) * h;
  };
  std::vector<std::pair<double, std::string>> dticks;
  if (log_scale)
    for (double e = llo; e <= lhi; ++e) dticks.push_back({yd(std::pow(10.0, e)), TickLabel(std::pow(10.0, e))});
  else
    for (double t : Ticks(0, dtop)) dticks.push_back({yd(t), TickLabel(t)});
  const double room = AxisRoom(dticks), x0 = left + w + 26 + room;
  out += axes(x0, log_scale ? "Delta K (log scale)" : "Delta K", "delta K", dticks, room);
  if (!any) {
    out += Text(x0 + w / 2, top + h / 2, "delta K cannot be computed (see deltak.tsv)", "middle");
  } else {
    std::string pts;
    char buf[32];
    for (const DeltaKRow& r : rows) {
      if (!r.has_delta) continue;
      double x = xk(x0, r.k), y = yd(r.delta);
      out += "<circle cx=\"" + F(x) + "\" cy=\"" + F(y) + "\" r=\"4\" fill=\"#D55E00\"/>\n";
      snprintf(buf, sizeof buf, r.delta >= 100 ? "%.0f" : "%.2f", r.delta);
      out += Text(x, y - 8, buf, "middle", " class=\"value\"");
      pts += F(x) + "," + F(y) + " ";
    }
    out += "<polyline points=\"" + pts + "\" fill=\"none\" stroke=\"#D55E00\"/>\n";
  }
  return Header(x0 + w + 30, top + h + 56) + out + "</svg>\n";
}

void WriteSummaryPage(SummaryFiles& files, const std::vector<RunSummary>& runs,
                      const std::vector<DeltaKRow>& rows, const std::vector<KSummary>& ks,
                      const RunSummary* first, const SummaryOptions& options) {
  const std::string& folder = files.folder;
  std::string lnpd_svg = LnPDSvg(runs, rows);
  files.Write("lnpd.svg", lnpd_svg);
  std::string title = options.title.empty() ? "Sweep summary: " + folder : options.title;
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
      Escape(title) + "</title>\n<style>\nbody{font-family:sans-serif;margin:2em;}"
      "table{border-collapse:collapse;margin:0.5em 0 1em 0;}td,th{border:1px solid #ccc;"
      "padding:2px 8px;text-align:right;}th{background:#eee;}svg{max-width:100%;height:auto;}"
      "\n</style>\n</head>\n<body>\n<h1>" + Escape(title) + "</h1>\n";
  // The runs' warnings first, where they cannot be missed.
  int warned = 0;
  std::string warning_rows;
  for (const RunSummary& r : runs) {
    if (r.warnings.empty()) continue;
    ++warned;
    warning_rows += "<tr><td>" + std::to_string(r.k) + "</td><td>" + std::to_string(r.rep) +
                    "</td><td>" + std::to_string(r.warnings.size()) +
                    "</td><td style=\"text-align:left\">";
    for (size_t w = 0; w < r.warnings.size() && w < 5; ++w)
      warning_rows += (w ? "<br>" : "") + Escape(r.warnings[w]);
    if (r.warnings.size() > 5)
      warning_rows += "<br>and " + std::to_string(r.warnings.size() - 5) + " more (warnings.tsv)";
    warning_rows += "</td></tr>\n";
  }
  if (warned > 0)
    page += "<h2 id=\"warnings\">Warnings</h2>\n<p>" + std::to_string(warned) + " run" +
            (warned == 1 ? "" : "s") + " wrote warnings (all of them in warnings.tsv).</p>\n<table class=\"warnings\">\n<tr><th>K</th><th>replicate</th>"
            "<th>warnings</th><th style=\"text-align:left\">text</th></tr>\n" + warning_rows + "</table>\n";
  page += "<h2>ln P(D) and delta K by K</h2>\n" + Inline(lnpd_svg) +
          TsvToHtml(files.Read("deltak.tsv"), files.NotesOf("deltak.tsv"));
  std::string convergence = files.Read("convergence.tsv");
  if (!convergence.empty())
    page += "<h2>Convergence across replicates</h2>\n<p>Split R-hat near 1 (below 1.1, better "
            "below 1.01) and an effective sample size of some hundreds mean that the replicates "
            "of a K agree and sampled enough; a larger R-hat means that they did not settle in "
            "one place.</p>\n" + TsvToHtml(convergence, files.NotesOf("convergence.tsv"));
  if (first) {
    page += "<h2>Ancestry of the plotted mode of every K</h2>\n<p>One bar per individual";
    page += first->pops.empty() ? "" : ", grouped by population";
    page += "; a colour is the same cluster at every K. The plotted mode of a K is the one "
            "with the most runs, and among modes of equal size the one with the highest mean "
            "ln P(D).</p>\n" + Inline(files.Read("all.svg"));
    page += "<h2>Modes</h2>\n" + TsvToHtml(files.Read("modes.tsv"), files.NotesOf("modes.tsv"));
    std::string tables;
    for (const KSummary& s : ks) {
      std::string t = files.Read("K" + std::to_string(s.k) + ".populations.tsv");
      if (!t.empty()) tables += "<h3>K = " + std::to_string(s.k) + "</h3>\n" + TsvToHtml(t);
    }
    if (!tables.empty())
      page += "<h2>Mean ancestry of each population</h2>\n<p>The share of each cluster in the "
              "individuals of each population, for the plotted mode of each K.</p>\n" + tables;
  }
  // The location prior: each location's mean ancestry and parameters per K, beside the
  // populations' (the runs' own values when no ancestry entered a Q file).
  const std::string location_rows = files.Read("location_prior.tsv");
  if (!location_rows.empty()) {
    std::string tables;
    for (const KSummary& s : ks) {
      std::string t = files.Read("K" + std::to_string(s.k) + ".locations.tsv");
      if (!t.empty()) tables += "<h3>K = " + std::to_string(s.k) + "</h3>\n" + TsvToHtml(t);
    }
    page += "<h2 id=\"locations\">Location prior</h2>\n<p>Each location's mean ancestry (eta) "
            "and, under admixture, its Dirichlet parameters (alpha), from the location prior "
            "of the runs; the means of r and of ln r per K are in the table of delta K, per run "
            "in the table of runs. Small r: the locations differ in their ancestry; large r "
            "(up to 10,000): they do not.</p>\n";
    if (!tables.empty())
      page += "<p>The mean over the runs of the plotted mode of each K, clusters numbered as in "
              "its ancestry plot (every run's values are in location_prior.tsv).</p>\n" + tables;
    else
      page += TsvToHtml(location_rows, files.NotesOf("location_prior.tsv"));
  }
  page += "<h2>Runs</h2>\n" + TsvToHtml(files.Read("lnpd.tsv"), files.NotesOf("lnpd.tsv"));
  for (const KSummary& s : ks) {
    const std::string name = "K" + std::to_string(s.k);
    page += "<h3>K = " + std::to_string(s.k) + "</h3>\n";
    if (!s.sd.empty())
      page += "<p>Whiskers: one posterior standard deviation of each cluster's share, at the "
              "top of its segment (" + name + ".ancestry.tsv holds them).</p>\n";
    // Modes far apart: the plotted one has the best ln P(D), and the page says by how much the
    // others were left behind.
    if (s.others_far_behind) {
      const ModeSummary& best = s.all[s.major];
      std::string behind;
      for (int m : ModeOrder(static_cast<int>(s.all.size()), s.major)) {
        if (m == s.major || !s.all[m].has_mean_lnpd) continue;
        behind += std::string(behind.empty() ? "" : ", ") + "mode " + std::to_string(m + 1) +
                  " (" + std::to_string(s.all[m].reps.size()) + " of " +
                  std::to_string(s.runs) + " runs) by " +
                  TableValue(true, best.mean_lnpd - s.all[m].mean_lnpd, "%.1f");
      }
      page += "<p>The runs fell into " + std::to_string(s.all.size()) +
              " modes whose ln P(D) differ far beyond their spread (a standard deviation of " +
              TableValue(true, s.spread_lnpd, "%.1f") +
              " among the runs of a mode): drawn first is mode " + std::to_string(s.major + 1) +
              ", of the best mean ln P(D), " + TableValue(true, best.mean_lnpd, "%.1f") + " (" +
              std::to_string(best.reps.size()) + " of " + std::to_string(s.runs) +
              " runs). The others were left behind: " + behind + ".</p>\n";
    }
    page += Inline(files.Read(name + ".svg"));
    // Every other mode of the K below the plotted one.
    for (int m : ModeOrder(static_cast<int>(s.all.size()), s.major))
      if (m != s.major) page += Inline(files.Read(name + ".mode" + std::to_string(m + 1) + ".svg"));
  }
  page += "</body>\n</html>\n";
  files.Write("summary.html", page);
}
