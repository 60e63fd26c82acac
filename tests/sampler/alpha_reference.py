#!/usr/bin/env python3
"""The posterior of the Dirichlet parameters of the ancestry given fixed ancestry rows, by
quadrature, written from the model's definition as a reference for the Alpha moves.

Model: each row q_i ~ Dirichlet(alpha_1, ..., alpha_K). Shared: every alpha_k is one alpha.
Per cluster: the alpha_k are independent a priori. Prior of each alpha: uniform on
(0, ALPHAMAX), or gamma of shape A and scale B (density proportional to a^(A-1) exp(-a / B)).

The posterior is integrated on a grid in u = ln alpha (the density in u is the density in
alpha times alpha), fine enough that the grid adds nothing measurable: 200,000 points for one
alpha, 700 x 700 for two.

Usage: alpha_reference.py QFILE SHARED UNIFORM ALPHAMAX A B
QFILE holds "N K" and then N rows of K ancestry shares. SHARED is 1 for one shared alpha, 0
for one alpha per cluster (then K must be 2). Prints one line per parameter:
"name<TAB>mean variance".
"""
import math
import sys

import numpy as np

LGAMMA = np.frompyfunc(math.lgamma, 1, 1)


def lgamma(x):
    return LGAMMA(np.asarray(x, dtype=float)).astype(float)


def log_prior(a, uniform, alphamax, shape, scale):
    if uniform:
        return np.where(a < alphamax, 0.0, -np.inf)
    return (shape - 1.0) * np.log(a) - a / scale


def main():
    path, shared, uniform, alphamax, shape, scale = sys.argv[1:]
    shared, uniform = int(shared) != 0, int(uniform) != 0
    alphamax, shape, scale = float(alphamax), float(shape), float(scale)
    with open(path) as f:
        n, k = (int(v) for v in f.readline().split())
        q = np.array([[float(v) for v in f.readline().split()] for _ in range(n)])
    assert q.shape == (n, k)
    logs = np.log(q).sum(axis=0)  # sum over the rows of ln q_ik, per cluster
    top = math.log(alphamax) if uniform else math.log(50.0 * shape * scale + 50.0)
    if shared:
        u = np.linspace(math.log(1e-5), top, 200001)
        a = np.exp(u)
        log_post = (n * (lgamma(k * a) - k * lgamma(a)) + (a - 1.0) * logs.sum() +
                    log_prior(a, uniform, alphamax, shape, scale) + u)
        w = np.exp(log_post - log_post.max())
        mean = (w * a).sum() / w.sum()
        var = (w * a * a).sum() / w.sum() - mean * mean
        print(f"alpha\t{mean:.12g} {var:.12g}")
        return
    assert k == 2, "per-cluster alphas are integrated for two clusters only"
    u = np.linspace(math.log(1e-4), top, 701)
    a = np.exp(u)
    a1, a2 = a[:, None], a[None, :]
    log_post = (n * (lgamma(a1 + a2) - lgamma(a1) - lgamma(a2)) + (a1 - 1.0) * logs[0] +
                (a2 - 1.0) * logs[1] + log_prior(a1, uniform, alphamax, shape, scale) +
                log_prior(a2, uniform, alphamax, shape, scale) + u[:, None] + u[None, :])
    w = np.exp(log_post - log_post.max())
    total = w.sum()
    for name, x in (("alpha_1", a1), ("alpha_2", a2)):
        mean = (w * x).sum() / total
        var = (w * x * x).sum() / total - mean * mean
        print(f"{name}\t{mean:.12g} {var:.12g}")


if __name__ == "__main__":
    main()
