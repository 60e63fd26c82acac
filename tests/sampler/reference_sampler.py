#!/usr/bin/env python3
"""An independent sampler of the admixture model, written from the model's definition, as a
reference for the chain's posterior.

Model: each allele copy j of individual i at locus l has an origin z in 1..K drawn from the
individual's ancestry q_i, and its allele drawn from the frequencies p[l, z]. q_i ~ Dirichlet
(alpha, ..., alpha) with alpha ~ Uniform(0, ALPHAMAX). Independent frequencies: p[l, k] ~
Dirichlet(lambda). Correlated frequencies: p[l, k] ~ Dirichlet(t_k eps[l]) with t_k = (1 - F_k)
/ F_k, eps[l] ~ Dirichlet(lambda), F_k ~ Gamma(shape m^2/s^2, rate m/s^2) restricted to (0, 1).

Many chains run side by side in arrays (the first axis); each does Gibbs draws of z, p and q,
a random-walk Metropolis step of alpha, and under the correlated model Metropolis steps of
eps (an amount moved between the two alleles of a pair) and of ln F. Each chain's time average
is one estimate; the spread of the chains' averages gives the standard errors.

Usage: reference_sampler.py DATA K ALPHAMAX ALPHAPROPSD LAMBDA CORRELATED FPRIORMEAN FPRIORSD
       CHAINS BURNIN ITERATIONS SEED
DATA holds "N L A" and then one row per allele copy (individual-major, then copy) of L allele
indices, -1 where missing; every locus has A alleles. Prints one line per summary:
"name mean se mean_of_square se_of_square".
"""
import sys

import numpy as np


def gammaln(x):
    """ln Gamma(x) for x > 0, elementwise: below 7 through Gamma(x + 7) = Gamma(x) x (x + 1)
    ... (x + 6), then Stirling's series (error below 1e-10 from 7 on)."""
    x = np.asarray(x, dtype=float)
    small = x < 7.0
    y = np.where(small, x + 7.0, x)
    prod = x * (x + 1) * (x + 2) * (x + 3) * (x + 4) * (x + 5) * (x + 6)
    shift = np.where(small, np.log(np.where(small, prod, 1.0)), 0.0)
    r = 1.0 / y
    r2 = r * r
    series = r * (1.0 / 12 - r2 * (1.0 / 360 - r2 * (1.0 / 1260 - r2 / 1680)))
    return (y - 0.5) * np.log(y) - y + 0.5 * np.log(2 * np.pi) + series - shift


def main():
    (path, K, alphamax, alphasd, lam, correlated, fmean, fsd, C, burnin, iters,
     seed) = sys.argv[1:]
    K, C, burnin, iters = int(K), int(C), int(burnin), int(iters)
    alphamax, alphasd, lam = float(alphamax), float(alphasd), float(lam)
    correlated = int(correlated) != 0
    fmean, fsd = float(fmean), float(fsd)
    rng = np.random.default_rng(int(seed))

    with open(path) as f:
        N, L, A = (int(v) for v in f.readline().split())
        rows = [list(map(int, line.split())) for line in f if line.strip()]
    G = np.array(rows, dtype=int).reshape(N, -1, L)  # [i, j, l]
    J = G.shape[1]
    observed = G >= 0

    def dirichlet(params):
        g = rng.gamma(params)
        g = np.maximum(g, 1e-300)
        return g / g.sum(axis=-1, keepdims=True)

    def log_dir(x, a):
        return (gammaln(a.sum(axis=-1)) - gammaln(a).sum(axis=-1) +
                ((a - 1.0) * np.log(x)).sum(axis=-1))

    # Starting state: random ancestry and frequencies, drifts at the prior mean.
    Q = dirichlet(np.ones((C, N, K)))
    P = dirichlet(np.ones((C, L, K, A)))
    alpha = np.ones(C)
    eps = np.full((C, L, A), 1.0 / A)
    F = np.full((C, K), fmean)
    shape, rate = fmean ** 2 / fsd ** 2, fmean / fsd ** 2
    step = N ** -0.5

    g_index = np.where(observed, G, 0)
    l_index = np.arange(L)[None, None, :]

    def probs(Q, P):
        # [c, i, j, l, k]: q_ik p[l, k, g_ijl] (a missing copy reads allele 0; it is masked)
        pg = np.moveaxis(P, 3, 1)[:, g_index, l_index, :]
        return Q[:, :, None, None, :] * pg

    names = ['lnL', 'alpha'] + (['mean Fst'] if correlated else [])
    names += ['sum q^2 of %d' % i for i in range(N)]
    names += ['q0 . q of %d' % i for i in range(1, N)]
    sums = np.zeros((C, len(names)))
    squares = np.zeros((C, len(names)))

    for it in range(burnin + iters):
        # Origins given ancestry and frequencies.
        w = probs(Q, P)
        cum = np.cumsum(w, axis=-1)
        u = rng.random(cum.shape[:-1] + (1,)) * cum[..., -1:]
        Z = (cum < u).sum(axis=-1)  # [c, i, j, l]
        onehot_z = (Z[..., None] == np.arange(K)) & observed[None, ..., None]
        # Frequencies given the origins.
        counts = np.stack([(onehot_z & (G == a)[None, ..., None]).sum(axis=(1, 2))
                           for a in range(A)], axis=-1)  # [c, l, k, a]
        if correlated:
            t = (1.0 - F) / F  # [c, k]
            prior = t[:, None, :, None] * eps[:, :, None, :]
        else:
            prior = lam
        P = dirichlet(prior + counts)
        # Ancestry given the origins.
        m = onehot_z.sum(axis=(2, 3))  # [c, i, k]
        Q = dirichlet(alpha[:, None, None] + m)
        # Alpha: random walk, uniform prior on (0, alphamax).
        prop = alpha + alphasd * rng.standard_normal(C)
        ok = (prop > 0) & (prop < alphamax)
        safe = np.where(ok, prop, alpha)
        lq = np.log(Q).sum(axis=(1, 2))
        d = (N * (gammaln(K * safe) - K * gammaln(safe)) + (safe - 1) * lq -
             N * (gammaln(K * alpha) - K * gammaln(alpha)) - (alpha - 1) * lq)
        acc = ok & (np.log(rng.random(C)) < d)
        alpha = np.where(acc, prop, alpha)
        if correlated:
            # Ancestral frequencies: move delta from one allele to another, per locus.
            a1 = rng.integers(0, A, size=(C, L))
            a2 = (a1 + rng.integers(1, A, size=(C, L))) % A
            delta = rng.random((C, L)) * step
            new = eps.copy()
            ci, li = np.meshgrid(np.arange(C), np.arange(L), indexing='ij')
            new[ci, li, a1] += delta
            new[ci, li, a2] -= delta
            valid = (new > 0).all(axis=-1) & (new < 1).all(axis=-1)
            new = np.where(valid[..., None], new, eps)
            t = (1.0 - F) / F
            old_l = log_dir(np.moveaxis(P, 2, 1), t[:, :, None, None] * eps[:, None, :, :]).sum(1)
            new_l = log_dir(np.moveaxis(P, 2, 1), t[:, :, None, None] * new[:, None, :, :]).sum(1)
            d = new_l - old_l + (lam - 1.0) * (np.log(new).sum(-1) - np.log(eps).sum(-1))
            acc = valid & (np.log(rng.random((C, L))) < d)
            eps = np.where(acc[..., None], new, eps)
            # Drifts: random walk on ln F, prior gamma on (0, 1), Jacobian F'/F.
            def lf(Fv):
                tv = (1.0 - Fv) / Fv
                return log_dir(np.moveaxis(P, 2, 1),
                               tv[:, :, None, None] * eps[:, None, :, :]).sum(-1)

            current = lf(F)
            for _ in range(2):
                z = 0.2 * rng.standard_normal((C, K))
                newF = F * np.exp(z)
                okF = newF < 1.0
                safeF = np.where(okF, newF, F)
                proposed = lf(safeF)
                d = (proposed - current + (shape - 1) * np.log(safeF / F) - rate * (safeF - F) +
                     z)
                accF = okF & (np.log(rng.random((C, K))) < d)
                F = np.where(accF, newF, F)
                current = np.where(accF, proposed, current)
        if it < burnin:
            continue
        total = probs(Q, P).sum(-1)
        like = np.log(np.where(observed[None], total, 1.0)).sum(axis=(1, 2, 3))
        values = [like, alpha] + ([F.mean(axis=1)] if correlated else [])
        values += [(Q[:, i] ** 2).sum(-1) for i in range(N)]
        values += [(Q[:, 0] * Q[:, i]).sum(-1) for i in range(1, N)]
        v = np.stack(values, axis=1)
        sums += v
        squares += v * v

    means = sums / iters
    means2 = squares / iters
    for n, name in enumerate(names):
        print('%s\t%.10g\t%.10g\t%.10g\t%.10g' % (
            name, means[:, n].mean(), means[:, n].std(ddof=1) / np.sqrt(C),
            means2[:, n].mean(), means2[:, n].std(ddof=1) / np.sqrt(C)))


if __name__ == '__main__':
    main()
