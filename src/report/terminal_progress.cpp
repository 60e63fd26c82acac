// The status line of a run on a terminal.
//
// The line is drawn as "\r" and its text, padded with spaces over what the previous text left,
// and stays without a line end while the chain runs. A message on standard error, or on
// standard output when it goes to the same terminal, would land behind the line, so the
// message path calls MakeWay first (through BeforeTerminalOutput), which takes the line away;
// the next redraw puts it back under what was written.
//
// Time left comes from the seconds per iteration measured since the start of the current
// phase: the iterations after the burn-in also form the likelihood and so cost more than
// those before it, and a measure over the whole run would be low for the rest of it.
#include "report/terminal_progress.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "base/message.h"
#include "base/params.h"

namespace {

double Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The process's start, for the time elapsed: reading the data and the start of the chain
// count too.
const double g_start = Now();

// The shortest time between two redraws, in seconds.
constexpr double kRedrawSeconds = 0.25;

int g_terminal = -1;      // standard error is a terminal: -1 not asked yet, 0 no, 1 yes
int g_stdout_terminal = 0;  // standard output is a terminal too
int g_drawing = 0;        // 1 while the line itself is written
int g_width = 0;          // characters of the line on the screen now; 0: no line shown
double g_last_draw = 0.0;
int g_phase = -1;         // 0 burn-in, 1 after it; -1 before the first call
double g_phase_time = 0.0;
long long g_phase_done = 0;
double g_per_iteration = -1.0;  // seconds per iteration; below 0 until measured

void ClearLine() {
  if (g_width == 0) return;
  const int width = g_width;
  g_width = 0;
  g_drawing = 1;
  FMessage(stderr, "\r%*s\r", width, "");
  g_drawing = 0;
}

void MakeWay(FILE* stream) {
  if (g_drawing) return;
  if (stream == stderr || (stream == stdout && g_stdout_terminal)) ClearLine();
}

// A run that ends inside the chain (a fatal error) leaves the line as it stands, ended.
void EndLine() {
  if (g_width == 0) return;
  g_width = 0;
  g_drawing = 1;
  FMessage(stderr, "\n");
  g_drawing = 0;
}

// "H:MM:SS" of a number of seconds.
void FormatTime(double seconds, char* out, size_t size) {
  long long s = seconds > 0.0 ? static_cast<long long>(seconds + 0.5) : 0;
  snprintf(out, size, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
}

void Draw(const char* text, int length, bool last) {
  // Whatever standard output holds goes out before the line is drawn under it.
  fflush(StandardOutput());
  const int pad = g_width > length ? g_width - length : 0;
  g_drawing = 1;
  FMessage(stderr, "\r%s%*s%s", text, pad, "", last ? "\n" : "");
  g_drawing = 0;
  g_width = last ? 0 : length;
}

}  // namespace

void TerminalProgress(long long done, long long total) {
  if (g_terminal < 0) {
    g_terminal = isatty(STDERR_FILENO) ? 1 : 0;
    g_stdout_terminal = g_terminal && isatty(STDOUT_FILENO) ? 1 : 0;
    if (g_terminal) {
      BeforeTerminalOutput = MakeWay;
      atexit(EndLine);
    }
  }
  if (!g_terminal) return;

  const double now = Now();
  const int phase = done > BURNIN ? 1 : 0;
  if (phase != g_phase) {
    g_phase = phase;
    g_phase_time = now;
    g_phase_done = done;
  } else if (done > g_phase_done) {
    g_per_iteration = (now - g_phase_time) / static_cast<double>(done - g_phase_done);
  }

  const bool last = done >= total;
  // A line taken away for a message is put back at once.
  if (!last && g_width > 0 && now - g_last_draw < kRedrawSeconds) return;
  g_last_draw = now;

  char elapsed[32], left[32], text[160];
  FormatTime(now - g_start, elapsed, sizeof elapsed);
  int length;
  if (last) {
    length = snprintf(text, sizeof text, "Finished %lld iterations, %s elapsed", total, elapsed);
  } else if (g_per_iteration < 0.0) {
    length = snprintf(text, sizeof text, "Iteration %lld of %lld, %s elapsed", done, total,
                      elapsed);
  } else {
    FormatTime(g_per_iteration * static_cast<double>(total - done), left, sizeof left);
    length = snprintf(text, sizeof text, "Iteration %lld of %lld, %s elapsed, about %s left",
                      done, total, elapsed, left);
  }
  if (length < 0) return;
  if (length >= static_cast<int>(sizeof text)) length = static_cast<int>(sizeof text) - 1;
  Draw(text, length, last);
}
