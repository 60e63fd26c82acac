// The uniform random source and the random variates drawn from it.
//
// The source is xoshiro256** (a 256-bit xorshift state with a multiply-rotate-multiply output),
// whose state is filled from a 64-bit seed by four steps of splitmix64. Both use nothing but
// 64-bit unsigned arithmetic, so the sequence is the same on every platform and compiler.
// NextRandom gives the top 31 bits of each output: integers 0 .. 2147483647.
#include "numeric/random.h"

#include "numeric/keyed_stream.h"

#include <time.h>
#include <unistd.h>

#include <bit>
#include <cmath>

namespace {

constexpr uint64_t kDefaultSeed = 20240101;

// One step of splitmix64: advances x and returns the mixed value.
constexpr uint64_t SplitMix64(uint64_t& x) {
  uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

using SourceState = RandomState;

// Four consecutive splitmix64 outputs are never all zero, the one state xoshiro must avoid.
constexpr SourceState StateFromSeed(uint64_t seed) {
  SourceState state{};
  uint64_t x = seed;
  for (uint64_t& word : state.s) word = SplitMix64(x);
  return state;
}

constexpr uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

SourceState g_state = StateFromSeed(kDefaultSeed);
// A thread's own part of the stream, while a ThreadStream holds it; the draws of the thread
// then come from it instead of the process-wide state.
thread_local RandomState* t_stream = nullptr;

inline RandomState& Source() { return t_stream != nullptr ? *t_stream : g_state; }
uint64_t g_seed = kDefaultSeed;

constexpr int kMaxForced = 64;
int32_t g_forced[kMaxForced];
int g_forced_count = 0;
int g_forced_next = 0;

// One output of the source and the step of the state after it, on the four words of a state
// (kept in registers by a caller that holds them in locals).
inline uint64_t Advance(uint64_t& s0, uint64_t& s1, uint64_t& s2, uint64_t& s3) {
  const uint64_t result = Rotl(s1 * 5, 7) * 9;
  const uint64_t t = s1 << 17;
  s2 ^= s0;
  s3 ^= s1;
  s1 ^= s2;
  s0 ^= s3;
  s2 ^= t;
  s3 = Rotl(s3, 45);
  return result;
}

// One step of the source: the state moves on by one draw.
inline void Step(RandomState& state) {
  uint64_t* s = state.s;
  Advance(s[0], s[1], s[2], s[3]);
}

uint64_t NextWord() {
  uint64_t* s = Source().s;
  return Advance(s[0], s[1], s[2], s[3]);
}

// 2^-31: maps the integers of the source onto [0, 1).
constexpr double kUnit = 4.656612873077393e-10;

}  // namespace

// Tables of the normal generator (algorithm FL with M = 5), derived by tools/snorm_tables.py
// and rounded to 7 significant digits. With Q(x) = 1 - Phi(x) the upper normal tail:
//   a[i] = Phi^-1(1/2 + i/64): ends of the 31 centre intervals of probability 1/64;
//   t[i] = (a[i+1]^2 - a[i]^2) / 2: the largest exponent on centre interval i + 1;
//   h[i] = (a[i+1] - a[i]) / (1 - t[i]): maps an immediately accepted uniform onto it;
//   d[i] = Q^-1(2^-(i+2)) - Q^-1(2^-(i+1)) for i >= 5 (0 below): widths of the tail
//          intervals beyond a[31], each holding half of the tail mass still left.
const double SnormA[32] = {
    0.0,       0.03917609, 0.07841241, 0.1177699, 0.1573107, 0.1970991, 0.2372021, 0.2776904,
    0.3186394, 0.3601299,  0.4022501,  0.4450965, 0.4887764, 0.5334097, 0.5791322, 0.626099,
    0.6744898, 0.7245144,  0.7764218,  0.8305109, 0.8871466, 0.9467818, 1.00999,   1.077516,
    1.150349,  1.229859,   1.318011,   1.417797,  1.534121,  1.67594,   1.862732,  2.153875,
};
const double SnormD[31] = {
    0.0,       0.0,       0.0,       0.0,       0.0,       0.2636843, 0.2425085, 0.2255674,
    0.2116342, 0.1999243, 0.1899108, 0.1812252, 0.1736014, 0.1668419, 0.1607967, 0.1553497,
    0.1504094, 0.1459026, 0.14177,   0.1379632, 0.1344418, 0.1311722, 0.128126,  0.1252791,
    0.1226109, 0.1201036, 0.1177417, 0.1155119, 0.1134023, 0.1114027, 0.1095039,
};
const double SnormT[31] = {
    0.0007673828, 0.00230687,  0.003860618, 0.005438454, 0.007050699, 0.008708396,
    0.01042357,   0.01220953,  0.01408125,  0.01605579,  0.0181529,   0.02039573,
    0.02281177,   0.02543407,  0.02830296,  0.03146822,  0.03499233,  0.03895483,
    0.04345878,   0.04864035,  0.05468334,  0.06184222,  0.07047983,  0.08113195,
    0.09462444,   0.1123001,   0.136498,    0.1716886,   0.2276241,   0.330498,
    0.5847031,
};
const double SnormH[31] = {
    0.03920617, 0.03932705, 0.03950999, 0.03975703, 0.04007093, 0.04045533, 0.04091481,
    0.04145507, 0.04208311, 0.04280748, 0.04363863, 0.04458932, 0.04567523, 0.04691571,
    0.04833487, 0.04996298, 0.05183859, 0.05401138, 0.05654656, 0.0595313,  0.06308489,
    0.06737503, 0.07264544, 0.07926471, 0.08781922, 0.09930398, 0.1155599,  0.1404344,
    0.1836142,  0.2790016,  0.7010474,
};


void SeedRandom(uint64_t seed) {
  g_state = StateFromSeed(seed);
  g_seed = seed;
}

uint64_t LastRandomSeed() { return g_seed; }

// The clock in seconds alone would give two runs started in the same second the same stream,
// so the seconds are mixed with the process id, the nanoseconds of two clocks and a count of
// the calls made in this process. The seed kept is the top 31 bits of the mix, 0 .. 2147483647,
// so that it can be given back as a user seed (a non-negative int) to repeat the run.
void Randomize() {
  static uint64_t calls = 0;
  ++calls;
  timespec real{}, mono{};
  clock_gettime(CLOCK_REALTIME, &real);
  clock_gettime(CLOCK_MONOTONIC, &mono);
  uint64_t mix = static_cast<uint64_t>(time(nullptr));
  uint64_t seed = SplitMix64(mix);
  mix = seed ^ static_cast<uint64_t>(getpid());
  seed = SplitMix64(mix);
  mix = seed ^ static_cast<uint64_t>(real.tv_nsec);
  seed = SplitMix64(mix);
  mix = seed ^ (static_cast<uint64_t>(mono.tv_sec) * 1000000000ULL +
                static_cast<uint64_t>(mono.tv_nsec));
  seed = SplitMix64(mix);
  mix = seed ^ calls;
  seed = SplitMix64(mix);
  SeedRandom(seed >> 33);
}

int32_t NextRandom() {
  if (g_forced_next < g_forced_count) return g_forced[g_forced_next++];
  return static_cast<int32_t>(NextWord() >> 33);
}

void ForceRandomValues(const int32_t* values, int count) {
  if (count < 0) count = 0;
  if (count > kMaxForced) count = kMaxForced;
  for (int n = 0; n < count; ++n) g_forced[n] = values[n];
  g_forced_count = count;
  g_forced_next = 0;
}

double RandomReal(double lo, double hi) {
  return lo + (hi - lo) * (static_cast<double>(NextRandom()) * kUnit);
}

void UniformBlock(double* out, int64_t n) {
  int64_t c = 0;
  for (; c < n && g_forced_next < g_forced_count; ++c)
    out[c] = static_cast<double>(NextRandom()) * kUnit;
  UniformBlockFrom(Source(), out + c, n - c);
}

void UniformBlockFrom(RandomState& state, double* out, int64_t n) {
  // The same steps as NextWord, on a local copy of the state that stays in registers.
  uint64_t s0 = state.s[0], s1 = state.s[1], s2 = state.s[2], s3 = state.s[3];
  for (int64_t c = 0; c < n; ++c) {
    const uint64_t result = Advance(s0, s1, s2, s3);
    out[c] = static_cast<double>(static_cast<int32_t>(result >> 33)) * kUnit;
  }
  state.s[0] = s0;
  state.s[1] = s1;
  state.s[2] = s2;
  state.s[3] = s3;
}

RandomState CurrentRandomState() { return g_state; }

void SetRandomState(const RandomState& state) { g_state = state; }

ThreadStream::ThreadStream(RandomState& state) : saved_(t_stream) { t_stream = &state; }
ThreadStream::~ThreadStream() { t_stream = saved_; }

bool ForcedRandomPending() { return g_forced_next < g_forced_count; }

RandomState& DrawingRandomState() { return Source(); }

void StepRandomState(RandomState& state) { Step(state); }

int RandomInteger(int lo, int hi) {
  // Width and offset in doubles and 64 bits, so that a range wider than an int cannot
  // overflow; the offset is below the width, so the sum lies in lo .. hi.
  const double width = static_cast<double>(hi) - static_cast<double>(lo) + 1.0;
  const int64_t offset = static_cast<int64_t>(static_cast<double>(NextRandom()) * kUnit * width);
  return static_cast<int>(lo + offset);
}

double rnd() {
  double value;
  do {
    value = RandomReal(0.0, 1.0);
  } while (value == 0.0 || value == 1.0);
  return value;
}

namespace {

// Above this shape the ratio method is replaced by the cube of a normal variate (below). The
// ratio method compares quantities that differ by about 1/shape, which rounding swamps from
// about 1e17 on, so that its acceptance test then never holds; up to 1e15 it is exact to
// double precision and draws as it always has.
constexpr double kLargeGammaShape = 1e15;
// Rejections of the ratio method in a row after which the normal form is used instead. Its
// acceptance rate is above 0.7 for every shape it serves, so this is never met in a sound run;
// it only bounds the loop for a shape whose constants rounding has made meaningless.
constexpr int64_t kMaxGammaRejections = int64_t{1} << 20;

// Gamma variate of a large shape by the Wilson-Hilferty form shape * (1 - 1/(9 shape) +
// z / (3 sqrt(shape)))^3, z standard normal. Its error in distribution falls like
// shape^-3/2, far below double precision for the shapes it serves. An infinite shape gives
// infinity and a shape that is not a number gives that back; the cube is taken at 0 or above.
double LargeShapeGamma(double shape, double rate) {
  const double z = snorm();
  double root = 1.0 - 1.0 / (9.0 * shape) + z / (3.0 * std::sqrt(shape));
  if (root < 0.0) root = 0.0;
  return shape * root * root * root / rate;
}

// Whether a shape is drawn by the ratio method, the one that needs constants.
inline bool RatioShape(double shape) { return shape > 1.0 && shape <= kLargeGammaShape; }

// The constants of the ratio method for one shape above 1 (c5 only above 2.5, where it is
// used; otherwise it is left as it was).
inline void SetGammaConstants(double shape, GammaConstants& c) {
  c.c1 = shape - 1.0;
  c.c2 = (shape - 1.0 / (6.0 * shape)) / c.c1;
  c.c3 = 2.0 / c.c1;
  c.c4 = c.c3 + 2.0;
  if (shape > 2.5) c.c5 = 1.0 / std::sqrt(shape);
}

// The logarithm of the ratio method's full test, without a call of the library, for x in
// [2^-64, 2^64) (FastLogDomain), where |ln x| <= 64 ln 2 < 44.37. With x = 2^e m, m in [1, 2),
// and m in the interval i = 0 .. 127 of [1 + i/128, 1 + (i+1)/128): c = kLogTableC[i], the
// reciprocal of the interval's middle, r = m c - 1, and
//   ln x = e ln 2 - ln c + ln(1 + r),   ln(1 + r) ~ r - r^2/2 + r^3/3 - r^4/4.
// The bound |FastLog(x) - ln x| <= kFastLogBound, u = 2^-53: m / (1 + (i + 1/2) / 128) is
// within 0.5/128.5 of 1, c within u relative of its reciprocal and m c rounds by at most u,
// so |r| < 0.003892, and the terms left out add up to at most |r|^5 / (5 (1 - |r|)) < 1.80e-13.
// Rounding: r = m c - 1 is exact (m c within a factor of 2 of 1) and keeps the rounding of
// m c, at most 1.004u, which moves ln(1 + r) by at most 1.01u; the polynomial's own rounding
// is below 0.01u (its terms beyond r are below 7.6e-6); kLogTableL[i] is within half an ulp
// of -ln c, 0.5u; e times the rounded ln 2 is off by at most 64 * 2.32e-17; and the product
// and the two sums, each of magnitude below 45, round by at most 2^-48 each. In all below
// 1.80e-13 + 1.5e-15 + 1.07e-14 + 1.52u < 1.93e-13.
constexpr double kFastLogBound = 1.93e-13;
constexpr int kLogTableBits = 7;
constexpr uint64_t kFractionBits = (uint64_t{1} << 52) - 1;

struct LogTableC {
  double c[1 << kLogTableBits];
  // 256 / (257 + 2i), rounded as every division is: the reciprocal of 1 + (i + 1/2) / 128.
  constexpr LogTableC() : c() {
    for (int i = 0; i < (1 << kLogTableBits); ++i) c[i] = 256.0 / (257 + 2 * i);
  }
};
constexpr LogTableC kLogTableC;
// -ln kLogTableC.c[i], rounded to the nearest double (derived by tools/gamma_log_table.py).
const double kLogTableL[128] = {
    0.003898640415657309, 0.01165061721997525, 0.019342962843130987,
    0.026976587698202083, 0.03455238150665973, 0.042071213920687044,
    0.049533935122276676, 0.05694137640013845, 0.06429435070539725,
    0.07159365318700882, 0.078840061707776, 0.08603433734180316,
    0.09317722485418334, 0.10026945316367517, 0.10731173578908804,
    0.11430477128005863, 0.12124924363286965, 0.12814582269193006,
    0.13499516453750482, 0.1417979118602574, 0.1485546943231372,
    0.15526612891112396, 0.16193282026931324, 0.16855536102980664,
    0.17513433212784915, 0.18167030310763463, 0.18816383241818294,
    0.19461546769967167, 0.2010257460605908, 0.2073951943460706,
    0.21372432939771818, 0.22001365830528213, 0.2262636786504534,
    0.232474878743094, 0.238647737850175, 0.24478272641769092,
    0.25088030628580943, 0.2569409308975004, 0.26296504550088134,
    0.26895308734550394, 0.2749054858727992, 0.2808226629008878,
    0.2867050328039543, 0.29255300268637746, 0.2983669725517973,
    0.3041473354672968, 0.3098944777228647, 0.3156087789863033,
    0.32129061245373425, 0.3269403449958533, 0.3325583373000766,
    0.3381449440087164, 0.34370051385331846, 0.3492253897852883,
    0.354719909102929, 0.3601844035750078, 0.3656191995609647,
    0.37102461812787263, 0.376400975164253, 0.3817485814908484,
    0.3870677429684483, 0.3923587606028639, 0.3976219306471385,
    0.4028575447010835, 0.4080658898082217, 0.41324724855021927,
    0.41840189913888387, 0.4235301155058032, 0.42863216738969867,
    0.4337083204215594, 0.43875883620762796, 0.44378397241030104,
    0.4487839828270067, 0.4537591174671205, 0.4587096226269767,
    0.46363574096303256, 0.46853771156323926, 0.4734157700166721,
    0.47827014848147026, 0.48310107575113576, 0.48790877731923904,
    0.4926934754425752, 0.4974553892028189, 0.5021947345667155,
    0.5069117244448544, 0.5116065687490621, 0.5162794744484545,
    0.5209306456241853, 0.5255602835229274, 0.5301685866091216,
    0.5347557506160276, 0.5393219685956089, 0.5438674309672835,
    0.5483923255655733, 0.5528968376866776, 0.5573811501340064,
    0.5618454432626918, 0.5662898950231159, 0.5707146810034716,
    0.575119974471388, 0.5795059464146423, 0.5838727655809826,
    0.588220598517086, 0.5925496096066716, 0.5968599611077938,
    0.6011518131893347, 0.6054253239667169, 0.6096806495368553,
    0.6139179440123704, 0.6181373595550788, 0.6223390464087787,
    0.6265231529313529, 0.6306898256261987, 0.6348392091730102,
    0.6389714464579207, 0.6430866786030273, 0.6471850449953095,
    0.6512666833149582, 0.6553317295631277, 0.6593803180891278,
    0.6634125816170662, 0.6674286512719563, 0.6714286566053024,
    0.6754127256201768, 0.6793809847957973, 0.6833335591116206,
    0.6872705720709603, 0.691192145724142,
};

// Whether x lies in [2^-64, 2^64): a biased exponent of 959 .. 1086 and no sign.
inline bool FastLogDomain(double x) {
  return (std::bit_cast<uint64_t>(x) >> 52) - 959 < 128;
}

inline double FastLog(double x) {
  const uint64_t bits = std::bit_cast<uint64_t>(x);
  const uint64_t fraction = bits & kFractionBits;
  const uint64_t i = fraction >> (52 - kLogTableBits);
  const double m = std::bit_cast<double>(fraction | (uint64_t{1023} << 52));
  const double e = static_cast<double>(static_cast<int64_t>(bits >> 52) - 1023);
  const double r = m * kLogTableC.c[i] - 1.0;
  const double r2 = r * r;
  const double q = r + r2 * ((-0.5 + r * (1.0 / 3)) + r2 * -0.25);
  return (e * 0.6931471805599453 + kLogTableL[i]) + q;
}

// Margins of the full test (below): per unit of c3 + 1, and per unit of w.
constexpr double kRatioMarginAbs = 3e-13;
constexpr double kRatioMarginRel = 4.0 * 0x1p-53;

// The full test of the ratio method, c3 ln u1 - ln w + w < 1, as the library's logarithms
// decide it: by the left side A formed with FastLog wherever A lies farther from 1 than the
// margin M, by the library's logarithms otherwise (RatioFullTestExact). The margin is formed
// from c3 and w alone, so that it is ready before A.
//
// Why the two agree. Let E be the left side in exact arithmetic on the doubles c3 > 0, u1, w,
// and G its form by the library (logarithms within 2 ulps, at most 4u relative, u = 2^-53).
// With u1 and w in the domain of FastLog, |ln u1|, |ln w| < 44.37, and P = c3 FastLog(u1),
// L = FastLog(w), each product, difference and sum rounding by at most u of its magnitude:
//   |A - E| <= (c3 + 1) kFastLogBound + u (3 |P| + 2 |L| + w)
//   |G - E| <= 4u (c3 |ln u1| + |ln w|) + u (3 c3 |ln u1| + 2 |ln w| + w)
//   |A - G| <= (c3 + 1) (kFastLogBound + 10u * 44.37) + 2u w < (c3 + 1) 2.5e-13 + 2u w.
// M = (c3 + 1) kRatioMarginAbs + kRatioMarginRel w exceeds that by more than the rounding of M
// and of 1 - M, 1 + M. So A < 1 - M gives G < 1, and A >= 1 + M gives G >= 1: every try is
// decided as by the library, and what is left, |A - 1| < M, u1 or w outside the domain and any
// value that is not a number, goes to the library. The outcome of each try is unchanged, and
// with it the uniforms taken and the value returned.
struct RatioDecision {
  bool holds;  // A < 1 - M: the full test holds
  bool sure;   // A < 1 - M or A >= 1 + M, u1 and w in the domain: the decision stands
};

inline RatioDecision RatioFullTestFast(double c3, double u1, double w, double margin_abs,
                                       double margin_rel) {
  // Formed whatever u1 and w are (no branch); outside the domain the decision is not sure.
  const bool u1_in = FastLogDomain(u1), w_in = FastLogDomain(w);
  const bool domain = u1_in & w_in;
  const double margin = (c3 + 1.0) * margin_abs + margin_rel * w;
  const double a = c3 * FastLog(u1) - FastLog(w) + w;
  const bool below = a < 1.0 - margin;
  return {domain && below, domain && (below || a >= 1.0 + margin)};
}

// A try of the ratio method from its uniforms u1 and u2: false when a shape above 2.5 moves u1
// out of (0, 1), a try passed over; otherwise u1 and w = c2 u2 / u1 as the tests take them.
inline bool RatioTry(double shape, const GammaConstants& c, double& u1, double u2, double& w) {
  if (shape > 2.5) {
    u1 = u2 + c.c5 * (1.0 - 1.86 * u1);
    if (u1 <= 0.0 || u1 >= 1.0) return false;
  }
  w = c.c2 * u2 / u1;
  return true;
}

// The full test by the library's logarithms, as the draws have always formed it.
inline bool RatioFullTestExact(double c3, double u1, double w) {
  return c3 * std::log(u1) - std::log(w) + w < 1.0;
}

// The one gamma draw, for every shape, shared by the call per variate and the batch of the
// Dirichlet draws. The source S gives the uniforms (Rnd: on (0, 1), as rnd()), the constants
// of a shape of the ratio method (Constants, asked once per draw, before its first uniform)
// and the normal form of a huge shape (Large, as LargeShapeGamma).
template <class S>
inline double GammaDraw(double shape, double rate, S& source) {
  // A shape below 0 has no gamma distribution; it is read as 0, whose variate is 0. Huge,
  // infinite and undefined shapes take the normal form, so that every shape ends.
  if (shape < 0.0) return 0.0;
  if (!(shape <= kLargeGammaShape)) return source.Large(shape, rate);
  if (shape < 1.0) {
    // Ahrens and Dieter's method GS; a shape of 0 gives exp(-inf) = 0.
    const double b = (shape + 2.71828182) / 2.71828182;
    for (;;) {
      const double p = b * source.Rnd();
      if (p <= 1.0) {
        const double x = std::exp(std::log(p) / shape);
        if (x <= -std::log(source.Rnd())) return x / rate;
      } else {
        const double x = -std::log((b - p) / shape);
        if ((shape - 1.0) * std::log(x) >= std::log(source.Rnd())) return x / rate;
      }
    }
  }
  if (shape == 1.0) {
    // Von Neumann's comparison method for the exponential.
    double k = 0.0;
    for (;;) {
      const double u0 = source.Rnd();
      double v = u0;
      for (;;) {
        const double g = source.Rnd();
        if (v < g) return (k + u0) / rate;
        v = source.Rnd();
        if (!(v < g)) break;
      }
      k += 1.0;
    }
  }
  // Cheng and Feast's ratio method: a try is accepted when the quick test or the full test
  // holds. The full test is decided by RatioFullTestFast, formed beside the quick test and
  // taken with it by one branch, and in the rare try it leaves open (full.sure false: about
  // 5 in a million tries at a shape of 1e7, in proportion to the shape below it) by the
  // library's logarithms.
  const GammaConstants& c = source.Constants(shape);
  for (int64_t tries = 0;; ++tries) {
    if (tries == kMaxGammaRejections) return source.Large(shape, rate);
    double u1 = source.Rnd();
    const double u2 = source.Rnd();
    double w;
    if (!RatioTry(shape, c, u1, u2, w)) continue;
    const bool quick = c.c3 * u1 + w + 1.0 / w < c.c4;
    const RatioDecision full = RatioFullTestFast(c.c3, u1, w, kRatioMarginAbs, kRatioMarginRel);
    if (quick | full.holds) return c.c1 * w / rate;
    if (!full.sure && RatioFullTestExact(c.c3, u1, w)) return c.c1 * w / rate;
  }
}

// Constants of the ratio method, kept for the last shape drawn by it: computed again only
// when the shape changes (the frequency draws repeat few shapes in a row, the other callers
// one shape many times).
double g_gamma_shape = 0.0;
GammaConstants g_gamma{};
int64_t g_gamma_setups = 0;

// The source of the call per variate: the uniforms of rnd() (the process-wide source or the
// thread's stream, forced values first), the kept constants.
struct CallSource {
  double Rnd() { return rnd(); }
  const GammaConstants& Constants(double shape) {
    if (shape != g_gamma_shape) {
      SetGammaConstants(shape, g_gamma);
      g_gamma_shape = shape;
      ++g_gamma_setups;
    }
    return g_gamma;
  }
  double Large(double shape, double rate) { return LargeShapeGamma(shape, rate); }
};

// The end of a Dirichlet draw whose gamma variates out[0 .. k - 1] add up to sum, when sum is
// not positive and finite.
// A zero parameter gives a zero component. When every draw is zero the sum cannot normalise
// them: with every parameter zero the output is all zeros; with positive parameters so small
// that each gamma draw underflowed to 0, the vector is, to double precision, a corner of the
// simplex, and the corner i is the largest component with probability close to
// params[i] / (sum of params) for such small parameters, so one corner is drawn that way.
// draw(weight) gives a uniform on [0, weight).
template <class Draw>
void DirichletRareSumWith(const double* params, int k, double* out, double sum, Draw&& draw) {
  if (sum > 0.0) {
    // Draws of enormous parameters can add up beyond the largest double: they are scaled
    // by the largest first (an infinite draw shares the whole with the other infinite ones).
    double largest = 0.0;
    for (int i = 0; i < k; ++i)
      if (out[i] > largest) largest = out[i];
    sum = 0.0;
    for (int i = 0; i < k; ++i) {
      out[i] = largest == HUGE_VAL ? (out[i] == HUGE_VAL ? 1.0 : 0.0) : out[i] / largest;
      sum += out[i];
    }
    for (int i = 0; i < k; ++i) out[i] /= sum;
    return;
  }
  double weight = 0.0;
  for (int i = 0; i < k; ++i) {
    out[i] = 0.0;
    if (params[i] > 0.0) weight += params[i];
  }
  if (!(weight > 0.0)) return;
  const double x = draw(weight);
  double partial = 0.0;
  int chosen = -1;
  for (int i = 0; i < k; ++i) {
    if (!(params[i] > 0.0)) continue;
    chosen = i;
    partial += params[i];
    if (x < partial) break;
  }
  out[chosen] = 1.0;
}

// The same with its uniform from the thread's source, as RandomReal(0.0, weight).
void DirichletRareSum(const double* params, int k, double* out, double sum) {
  DirichletRareSumWith(params, k, out, sum, [](double weight) { return RandomReal(0.0, weight); });
}

// Whether a Dirichlet sum normalises its vector by one division per component.
inline bool PlainSum(double sum) { return sum > 0.0 && sum != HUGE_VAL; }

}  // namespace

int64_t GammaConstantsComputed() { return g_gamma_setups; }

bool GammaRatioTry(double shape, const GammaConstants& c, double& u1, double u2, double& w) {
  return RatioTry(shape, c, u1, u2, w);
}
bool GammaLogDomain(double x) { return FastLogDomain(x); }
double GammaLog(double x) { return FastLog(x); }
const double GammaLogBound = kFastLogBound;
const double GammaMarginAbs = kRatioMarginAbs, GammaMarginRel = kRatioMarginRel;
GammaFullTestOutcome GammaFullTest(double c3, double u1, double w, double margin_abs,
                                   double margin_rel) {
  const RatioDecision d = RatioFullTestFast(c3, u1, w, margin_abs, margin_rel);
  if (d.sure) return {d.holds, false};
  return {RatioFullTestExact(c3, u1, w), true};
}

double RGamma(double shape, double rate) {
  CallSource source;
  return GammaDraw(shape, rate, source);
}

void RDirichlet(const double* params, int k, double* out) {
  double sum = 0.0;
  for (int i = 0; i < k; ++i) {
    out[i] = RGamma(params[i], 1.0);
    sum += out[i];
  }
  if (!PlainSum(sum)) {
    DirichletRareSum(params, k, out, sum);
    return;
  }
  for (int i = 0; i < k; ++i) out[i] /= sum;
}

void GammaConstantsFor(const double* shapes, int64_t n, GammaConstants* constants) {
  for (int64_t c = 0; c < n; ++c) {
    GammaConstants g{};
    if (RatioShape(shapes[c])) SetGammaConstants(shapes[c], g);
    constants[c] = g;
  }
}

namespace {

// The source of the batch: the stream taken into a local copy of its state, which the
// compiler keeps in registers, and the constants computed beforehand, one per parameter. The
// kept constants are followed as the calls per variate would change them, and left as they
// would leave them. The rare draws that take the normal form put the state back first and take
// it up again after.
struct BatchSource {
  RandomState& home;
  uint64_t s0, s1, s2, s3;
  const GammaConstants* next = nullptr;  // the constants of the parameter being drawn
  double kept_shape = g_gamma_shape;
  const GammaConstants* kept = nullptr;  // the constants last computed, if any
  const GammaConstants* kept_c5 = nullptr;  // those of the last shape above 2.5 among them
  int64_t setups = 0;

  explicit BatchSource(RandomState& state)
      : home(state), s0(state.s[0]), s1(state.s[1]), s2(state.s[2]), s3(state.s[3]) {}
  void Store() {
    home.s[0] = s0;
    home.s[1] = s1;
    home.s[2] = s2;
    home.s[3] = s3;
  }
  void Load() {
    s0 = home.s[0];
    s1 = home.s[1];
    s2 = home.s[2];
    s3 = home.s[3];
  }
  // The steps of NextWord and rnd(): a draw of 0 is passed over.
  double Rnd() {
    for (;;) {
      const int32_t r = static_cast<int32_t>(Advance(s0, s1, s2, s3) >> 33);
      if (r != 0) return static_cast<double>(r) * kUnit;
    }
  }
  const GammaConstants& Constants(double shape) {
    if (shape != kept_shape) {
      kept_shape = shape;
      kept = next;
      if (shape > 2.5) kept_c5 = next;
      ++setups;
    }
    return *next;
  }
  double Large(double shape, double rate) {
    Store();
    const double x = LargeShapeGamma(shape, rate);
    Load();
    return x;
  }
  // The kept constants as the calls per variate would have left them.
  void Keep() {
    if (setups == 0) return;
    g_gamma_shape = kept_shape;
    g_gamma.c1 = kept->c1;
    g_gamma.c2 = kept->c2;
    g_gamma.c3 = kept->c3;
    g_gamma.c4 = kept->c4;
    if (kept_c5 != nullptr) g_gamma.c5 = kept_c5->c5;
    g_gamma_setups += setups;
  }
};

}  // namespace

void DirichletDrawsInOrder(const double* params, const GammaConstants* constants,
                           const int* lengths, int64_t stride, int64_t n, double* out,
                           double* sums) {
  if (ForcedRandomPending()) {
    // The forced values come first: every draw by the call per variate.
    for (int64_t v = 0; v < n; ++v) {
      const double* par = params + v * stride;
      double* x = out + v * stride;
      double sum = 0.0;
      for (int i = 0; i < lengths[v]; ++i) {
        x[i] = RGamma(par[i], 1.0);
        sum += x[i];
      }
      if (!PlainSum(sum)) {
        DirichletRareSum(par, lengths[v], x, sum);
        sum = 1.0;
      }
      sums[v] = sum;
    }
    return;
  }
  BatchSource source(Source());
  for (int64_t v = 0; v < n; ++v) {
    const double* par = params + v * stride;
    const GammaConstants* con = constants + v * stride;
    double* x = out + v * stride;
    double sum = 0.0;
    for (int i = 0; i < lengths[v]; ++i) {
      source.next = con + i;
      x[i] = GammaDraw(par[i], 1.0, source);
      sum += x[i];
    }
    if (!PlainSum(sum)) {
      source.Store();
      DirichletRareSum(par, lengths[v], x, sum);
      source.Load();
      sum = 1.0;
    }
    sums[v] = sum;
  }
  source.Store();
  source.Keep();
}

double RNormal(double mean, double sd) { return mean + sd * snorm(); }

// Ahrens and Dieter's algorithm FL (M = 5). The first uniform picks a side and one of 32
// equally likely pieces: the 31 centre intervals [a[i-1], a[i]] or the tail beyond a[31].
// Within a piece the value is a[i-1] + w, accepted by Forsythe's comparison method on the
// exponent (w/2 + a[i-1]) * w.
double snorm() {
  double u = rnd();
  const double s = (u > 0.5) ? 1.0 : 0.0;
  u = u + (u - s);
  u = 32.0 * u;
  int i = static_cast<int>(u);
  if (i == 32) i = 31;
  double aa, w, tt, ustar;
  if (i != 0) {
    // Centre.
    ustar = u - i;
    aa = SnormA[i - 1];
    for (;;) {
      if (ustar > SnormT[i - 1]) {
        w = (ustar - SnormT[i - 1]) * SnormH[i - 1];
        break;
      }
      u = rnd();
      w = u * (SnormA[i] - aa);
      tt = (0.5 * w + aa) * w;
      bool accepted = false;
      for (;;) {
        if (ustar > tt) {
          accepted = true;
          break;
        }
        u = rnd();
        if (ustar >= u) {
          tt = u;
          ustar = rnd();
        } else {
          ustar = rnd();
          break;
        }
      }
      if (accepted) break;
    }
  } else {
    // Tail: each doubling of u that stays below 1 moves one interval further out. The bound
    // on i keeps the table index in range; with uniforms on a grid of 2^-31 it is never met.
    i = 6;
    aa = SnormA[31];
    u = u + u;
    while (u < 1.0 && i < 31) {
      aa = aa + SnormD[i - 1];
      i = i + 1;
      u = u + u;
    }
    u = u - 1.0;
    for (;;) {
      w = u * SnormD[i - 1];
      tt = (0.5 * w + aa) * w;
      bool accepted = false;
      for (;;) {
        ustar = rnd();
        if (ustar > tt) {
          accepted = true;
          break;
        }
        u = rnd();
        if (ustar >= u) {
          tt = u;
        } else {
          u = rnd();
          break;
        }
      }
      if (accepted) break;
    }
  }
  const double y = aa + w;
  return (s == 1.0) ? -y : y;
}

namespace {

// The source of the draws from a keyed stream: its uniforms (on (0, 1), on a grid of 2^-53),
// the constants of the ratio method given beforehand (next) or, without them, formed for the
// draw in own, and the normal form of a huge shape from a normal of the stream. Nothing of the
// process is read or written, so such draws may run on several threads at once.
struct KeyedSource {
  KeyedStream& stream;
  const GammaConstants* next = nullptr;
  GammaConstants own{};

  double Rnd() { return KeyedUniform(stream); }
  const GammaConstants& Constants(double shape) {
    if (next != nullptr) return *next;
    SetGammaConstants(shape, own);
    return own;
  }
  double Large(double shape, double rate) {
    const double z = KeyedNormal(stream);
    double root = 1.0 - 1.0 / (9.0 * shape) + z / (3.0 * std::sqrt(shape));
    if (root < 0.0) root = 0.0;
    return shape * root * root * root / rate;
  }
};

// One Dirichlet vector of k parameters from the stream, up to the division by its sum (which
// it returns; a vector whose sum is not positive and finite is finished in place and gives 1).
inline double KeyedDirichletVector(const double* par, const GammaConstants* con, int k,
                                   double* x, KeyedSource& source) {
  double sum = 0.0;
  for (int i = 0; i < k; ++i) {
    source.next = con != nullptr ? con + i : nullptr;
    x[i] = GammaDraw(par[i], 1.0, source);
    sum += x[i];
  }
  if (PlainSum(sum)) return sum;
  DirichletRareSumWith(par, k, x, sum,
                       [&](double weight) { return weight * KeyedUniform(source.stream); });
  return 1.0;
}

}  // namespace

uint64_t DrawStreamKey() {
  const uint64_t high = static_cast<uint64_t>(NextRandom());
  return (high << 31) | static_cast<uint64_t>(NextRandom());
}

void DirichletDrawsKeyed(const double* params, const GammaConstants* constants,
                         const int* lengths, int64_t stride, int64_t n, double* out,
                         double* sums, KeyedStream& stream) {
  KeyedSource source{stream};
  for (int64_t v = 0; v < n; ++v)
    sums[v] = KeyedDirichletVector(params + v * stride, constants + v * stride, lengths[v],
                                   out + v * stride, source);
}

void RDirichletKeyed(const double* params, int k, double* out, KeyedStream& stream) {
  KeyedSource source{stream};
  // A vector finished in place gives 1, and dividing by 1 changes nothing.
  const double sum = KeyedDirichletVector(params, nullptr, k, out, source);
  for (int i = 0; i < k; ++i) out[i] /= sum;
}

double RNormalKeyed(double mean, double sd, KeyedStream& stream) {
  return mean + sd * KeyedNormal(stream);
}
