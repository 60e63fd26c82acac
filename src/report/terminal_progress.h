// The status line of a run on a terminal: iterations done, time elapsed and time left, on
// standard error, redrawn in place. Nothing is written unless standard error is a terminal,
// and standard output and the files are the same with it or without it.
#pragma once

// Called after every iteration with the iterations done (from 1) and the total. Redraws the
// line at most a few times per second (always after the first iteration and after the last);
// after the last it leaves the line with the whole run's time and ends it.
void TerminalProgress(long long done, long long total);
