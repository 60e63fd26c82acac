// The end of the burn-in: the trend check of its second half and, under ADAPTBURNIN, a burn-in
// that goes on until the chain has settled. With ADAPTBURNIN, BURNIN starts as the least
// burn-in; at each checkpoint (BURNIN, then every BurnInStep iterations) the check runs on the
// second half of the burn-in so far, and where the log likelihood, Alpha or a drift has moved
// between its two windows by more than a stationary chain would (report/trend.h,
// HoldsBurnIn), BURNIN moves on to the next checkpoint, up to MAXBURNIN. Everything after the
// burn-in reads BURNIN, so a run whose burn-in ended at b goes on exactly as a run with BURNIN
// b. The check reads the chain's values alone, which are the same on every thread count, so the
// burn-in ends at the same iteration on every count.
#pragma once

#include "chain/chain.h"

// The iterations between checkpoints after the least burn-in: a quarter of it, at least 50.
int BurnInStep(int least);

// After iteration rep - 1, when rep == BURNIN and the burn-in is checked: without ADAPTBURNIN,
// the warnings of what still trends on standard error. With it, where anything trends and
// BURNIN is below MAXBURNIN, BURNIN moves on to the next checkpoint (said on standard output);
// otherwise the burn-in ends here, said on standard output, with the warnings on standard
// error when it stopped at MAXBURNIN still trending. Gives whether the burn-in ended.
bool CheckBurnInEnd(Chain& c, int rep);
