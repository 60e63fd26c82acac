#!/usr/bin/env python3
"""An independent sampler of the location prior, written from docs/location_prior.md, as a
reference for the chain's posterior.

Data: N individuals with J allele copies at L loci of A alleles each, and the location of
each individual. Independent frequencies p[l, k] ~ Dirichlet(lambda). ln r ~ Uniform(ln 1e-3,
ln 1e4).

admix:   Alpha_k ~ Uniform(0, ALPHAMAX) each (one per cluster), A = sum Alpha, m = Alpha / A;
         eta_l ~ Dirichlet(r m); q_i ~ Dirichlet(A eta_loc(i)); origins from q_i.
admix1:  one alpha ~ Uniform(0, ALPHAMAX) shared by the K clusters, A = K alpha; the centre
         is the direction of Alpha, the uniform vector: eta_l ~ Dirichlet(r (1/K, ..., 1/K));
         the rest as admix.
admix1gamma: as admix1 but with a free global centre gamma ~ Dirichlet(1, ..., 1) (LOCGAMMA 1):
         eta_l ~ Dirichlet(r gamma).
noadmix: gamma ~ Dirichlet(1, ..., 1); eta_l ~ Dirichlet(r gamma); z_i ~ eta_loc(i); every
         copy of i has origin z_i.

The moves differ from the program's on purpose: eta is kept (not integrated out) under
noadmix and drawn from its exact conditional; every simplex (eta_l, gamma) is moved as a whole
by a random walk on its log ratios to the last component (the Jacobian of that transform is
the product of the components); Alpha by a random walk on ln Alpha_k (or on the shared
ln alpha; Jacobian alpha' / alpha); r by a random walk on log10 r. Simplex points are kept as logarithms and every Dirichlet
density is formed from them, so that tiny components stay exact.

Many chains run side by side in arrays (the first axis); each chain's time average is one
estimate and the spread of the chains' averages gives the standard errors.

Usage: location_reference.py DATA K MODEL(admix|admix1|admix1gamma|noadmix) ALPHAMAX LAMBDA CHAINS BURNIN ITERATIONS SEED
DATA holds "N L A", a line of the N locations (0, 1, ...), then one row per allele copy
(individual-major, then copy) of L allele indices, -1 where missing. Prints one line per
summary: "name mean se mean_of_square se_of_square".
"""
import sys

import numpy as np

LOG_RMIN, LOG_RMAX = np.log(1e-3), np.log(1e4)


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


def gammaln_of_log(la):
    """ln Gamma(exp(la)), also where exp(la) underflows (there ln Gamma(c) = -ln c)."""
    la = np.asarray(la, dtype=float)
    tiny = la < -600.0
    return np.where(tiny, -la, gammaln(np.exp(np.where(tiny, 0.0, la))))


def log_dirichlet_of_logs(log_c, log_m, log_x):
    """ln Dir(x; c m) over the last axis, from ln c (broadcast), ln m and ln x."""
    la = log_c[..., None] + log_m
    return (gammaln_of_log(log_c) - gammaln_of_log(la).sum(-1) +
            ((np.exp(la) - 1.0) * log_x).sum(-1))


def logsumexp(a):
    hi = a.max(axis=-1, keepdims=True)
    return hi[..., 0] + np.log(np.exp(a - hi).sum(-1))


def main():
    path, K, model, alphamax, lam, C, burnin, iters, seed = sys.argv[1:]
    K, C, burnin, iters = int(K), int(C), int(burnin), int(iters)
    alphamax, lam = float(alphamax), float(lam)
    admix = model.startswith('admix')
    shared = model in ('admix1', 'admix1gamma')
    free_centre = model == 'admix1gamma'
    rng = np.random.default_rng(int(seed))

    with open(path) as f:
        N, L, A = (int(v) for v in f.readline().split())
        loc = np.array(f.readline().split(), dtype=int)
        rows = [list(map(int, line.split())) for line in f if line.strip()]
    G = np.array(rows, dtype=int).reshape(N, -1, L)  # [i, j, l]
    observed = G >= 0
    NL = loc.max() + 1
    at = (loc[:, None] == np.arange(NL)[None, :]).astype(float)  # [i, l]
    n_l = at.sum(0)

    def log_dirichlet_draw(log_params):
        """ln of a Dirichlet draw from the logarithms of its parameters: ln G(a) as ln G(a +
        1) + ln U / a, which stays finite for the tiniest a."""
        a = np.exp(log_params)
        g = np.log(rng.gamma(a + 1.0)) + np.log(rng.random(a.shape)) / np.maximum(a, 1e-300)
        g = np.maximum(g, -1e300)
        return g - logsumexp(g)[..., None]

    def dirichlet(params):
        g = np.maximum(rng.gamma(params), 1e-300)
        return g / g.sum(axis=-1, keepdims=True)

    def alr_move(log_x, log_target, current, step):
        """Random walk on y_k = ln(x_k / x_K), k < K, for simplices on the last axis."""
        y = log_x[..., :-1] - log_x[..., -1:]
        y2 = y + step * rng.standard_normal(y.shape)
        full = np.concatenate([y2, np.zeros(y2.shape[:-1] + (1,))], axis=-1)
        new = full - logsumexp(full)[..., None]
        proposed = log_target(new)
        d = proposed - current + new.sum(-1) - log_x.sum(-1)
        acc = np.log(rng.random(d.shape)) < d
        return np.where(acc[..., None], new, log_x), np.where(acc, proposed, current)

    g_index = np.where(observed, G, 0)
    l_index = np.arange(L)[None, None, :]

    P = dirichlet(np.ones((C, L, K, A)))
    log_r = np.zeros(C)
    if admix:
        alpha = np.ones((C, K))
        log_gamma = np.full((C, K), -np.log(K))
        log_eta = np.full((C, NL, K), -np.log(K))
        Q = dirichlet(np.ones((C, N, K)))
    else:
        log_gamma = np.full((C, K), -np.log(K))
        log_eta = np.full((C, NL, K), -np.log(K))
        zi = rng.integers(0, K, size=(C, N))
        Q = (zi[..., None] == np.arange(K)).astype(float)

    names = ['lnL', 'ln r']
    if admix:
        names += ['sum alpha', 'sum alpha^2']
        names += ['sum q^2 of %d' % i for i in range(N)]
    names += ['q0 . q of %d' % i for i in range(1, N)]
    sums = np.zeros((C, len(names)))
    squares = np.zeros((C, len(names)))

    def pg_of(P):
        return np.moveaxis(P, 3, 1)[:, g_index, l_index, :]  # [c, i, j, l, k]

    for it in range(burnin + iters):
        pg = pg_of(P)
        if admix:
            w = Q[:, :, None, None, :] * pg
            cum = np.cumsum(w, axis=-1)
            u = rng.random(cum.shape[:-1] + (1,)) * cum[..., -1:]
            Z = (cum < u).sum(axis=-1)
        else:
            # Clusters given eta: independent across individuals once eta is kept.
            ll = np.where(observed[None, ..., None], np.log(pg), 0.0).sum(axis=(2, 3))
            lw = ll + (at[None, :, :, None] * log_eta[:, None, :, :]).sum(2)
            pw = np.exp(lw - lw.max(-1, keepdims=True))
            cum = np.cumsum(pw, -1)
            u = rng.random((C, N, 1)) * cum[..., -1:]
            zi = (cum < u).sum(-1)
            Q = (zi[..., None] == np.arange(K)).astype(float)
            Z = np.broadcast_to(zi[:, :, None, None], (C,) + G.shape)
        onehot_z = (Z[..., None] == np.arange(K)) & observed[None, ..., None]
        counts = np.stack([(onehot_z & (G == a)[None, ..., None]).sum(axis=(1, 2))
                           for a in range(A)], axis=-1)
        P = dirichlet(lam + counts)
        if admix:
            m = onehot_z.sum(axis=(2, 3))
            total = alpha.sum(-1)
            Q = dirichlet(total[:, None, None] * np.exp(log_eta)[:, loc, :] + m)
            lq = np.log(np.maximum(Q, 1e-50))
            lq_sum = np.einsum('cik,il->clk', lq, at)  # [c, l, k]

            def centre_of(a):
                if free_centre:
                    return log_gamma
                if shared:
                    return np.full(a.shape, -np.log(K))
                return np.log(a) - np.log(a.sum(-1))[:, None]

            def alpha_target(a):
                tot = a.sum(-1)
                log_m = centre_of(a)
                la = np.log(tot)[:, None, None] + log_eta
                qpart = (n_l[None, :] * (gammaln(tot)[:, None] - gammaln_of_log(la).sum(-1)) +
                         ((np.exp(la) - 1.0) * lq_sum).sum(-1)).sum(-1)
                epart = log_dirichlet_of_logs(log_r[:, None], log_m[:, None, :], log_eta).sum(-1)
                return qpart + epart

            for k in range(1 if shared else K):
                step = 0.3 * rng.standard_normal(C)
                new = alpha.copy()
                if shared:
                    new = alpha * np.exp(step)[:, None]
                else:
                    new[:, k] = alpha[:, k] * np.exp(step)
                ok = new[:, k] < alphamax
                new = np.where(ok[:, None], new, alpha)
                d = alpha_target(new) - alpha_target(alpha) + step
                acc = ok & (np.log(rng.random(C)) < d)
                alpha = np.where(acc[:, None], new, alpha)
            total = alpha.sum(-1)
            log_m = centre_of(alpha)
            la_tot = np.log(total)

            def eta_target(le):
                la = la_tot[:, None, None] + le
                qpart = (n_l[None, :] * (gammaln(total)[:, None] - gammaln_of_log(la).sum(-1)) +
                         ((np.exp(la) - 1.0) * lq_sum).sum(-1))
                return qpart + log_dirichlet_of_logs(log_r[:, None], log_m[:, None, :], le)

            current = eta_target(log_eta)
            for step in (0.1, 0.6, 3.0):
                log_eta, current = alr_move(log_eta, eta_target, current, step)
            if free_centre:
                def gamma_target(lg):
                    return log_dirichlet_of_logs(log_r[:, None], lg[:, None, :], log_eta).sum(-1)

                current = gamma_target(log_gamma)
                for step in (0.1, 0.6, 3.0):
                    log_gamma, current = alr_move(log_gamma, gamma_target, current, step)
                log_m = log_gamma
            centre = log_m[:, None, :]
        else:
            n_lk = np.einsum('cik,il->clk', Q, at)
            # eta_l given the clusters, gamma and r: Dirichlet(r gamma + n_l).
            with np.errstate(divide='ignore'):
                log_n = np.log(n_lk)
            log_eta = log_dirichlet_draw(
                np.logaddexp(log_r[:, None, None] + log_gamma[:, None, :], log_n))

            def gamma_target(lg):
                return log_dirichlet_of_logs(log_r[:, None], lg[:, None, :], log_eta).sum(-1)

            current = gamma_target(log_gamma)
            for step in (0.1, 0.6, 3.0):
                log_gamma, current = alr_move(log_gamma, gamma_target, current, step)
            centre = log_gamma[:, None, :]

        def r_target(lr):
            return log_dirichlet_of_logs(lr[:, None], centre, log_eta).sum(-1)

        current = r_target(log_r)
        for _ in range(4):
            # A random walk on log10 r, a uniform prior in it.
            new = log_r + np.log(10.0) * 0.5 * rng.standard_normal(C)
            ok = (new >= LOG_RMIN) & (new <= LOG_RMAX)
            safe = np.where(ok, new, log_r)
            proposed = r_target(safe)
            acc = ok & (np.log(rng.random(C)) < proposed - current)
            log_r = np.where(acc, new, log_r)
            current = np.where(acc, proposed, current)

        if it < burnin:
            continue
        pg = pg_of(P)
        like = np.log(np.where(observed[None], (Q[:, :, None, None, :] * pg).sum(-1),
                               1.0)).sum(axis=(1, 2, 3))
        values = [like, log_r]
        if admix:
            values += [alpha.sum(-1), (alpha ** 2).sum(-1)]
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
