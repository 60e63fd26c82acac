#!/usr/bin/env python3
"""What the location prior (LOCPRIOR) gives on simulated weak structure.

For each replicate data set drawn by quorven-sim (K populations, no admixture, correlated
frequencies of the given Fst, the individuals' populations written as their population
column) and each scenario of locations:

  matched  the location of each individual is its population,
  mostly   the same for 90 % of the individuals, the others sampled at one of the other
           locations (migrants),
  random   each individual gets one of K locations at random,
  none     the data come from one population (no structure at all), locations at random,

it runs quorven for MAXPOPS = 1 .. KMAX with and without the location prior (and, with
--free-centre under admixture, with the prior's free centre, LOCGAMMA 1) and prints, per
scenario and model, at MAXPOPS = K:

  the adjusted Rand index of the largest ancestry share against the population drawn and
  against the locations (the second shows whether the clusters follow locations that carry
  no information),
  the mean of the largest ancestry share,
  the spread of the individuals' ancestry: the root mean square distance of each Q_i from the
  mean of all Q_i (0 when every individual has the same ancestry, whether spread evenly or
  all in one cluster; near 0.8 for three clusters of clear-cut individuals),
  the clusters used: those that are the largest share of at least 5 % of the individuals,

then ln P(D) for each MAXPOPS, the K of the largest and the smallest K within 2 units of the
largest (ln P(D) that differ by less are within the estimate's noise, so the smaller K is
read), and the mean of r (and of ln r) with the prior. A run whose results are already in
WORK_DIR, from the same parameters and data, is not run again. Needs only the standard
library.

Usage: location_study.py BUILD_DIR WORK_DIR [--model admix|noadmix] [--reps N] [--fst F]
       [--loci L] [--alleles A] [--inds N] [--K K] [--kmax KMAX] [--burnin B] [--numreps R]
       [--jobs J] [--seed S] [--free-centre]
"""
import argparse
import concurrent.futures
import hashlib
import os
import random
import subprocess
from collections import Counter
from math import comb


def ari(a, b):
    """Adjusted Rand index of two labellings of the same items."""
    n = len(a)
    pairs = Counter(zip(a, b))
    sa, sb = Counter(a), Counter(b)
    index = sum(comb(v, 2) for v in pairs.values())
    ea = sum(comb(v, 2) for v in sa.values())
    eb = sum(comb(v, 2) for v in sb.values())
    expected = ea * eb / comb(n, 2)
    top = (ea + eb) / 2
    return 0.0 if top == expected else (index - expected) / (top - expected)


def simulate(args, work, rep, structured):
    folder = os.path.join(work, 'rep%d_%s' % (rep, 'k' if structured else 'none'))
    os.makedirs(folder, exist_ok=True)
    k = args.K if structured else 1
    cmd = [os.path.join(args.build, 'quorven-sim'), '--inds', str(args.inds), '--loci',
           str(args.loci), '--K', str(k), '--noadmix', '--alleles', str(args.alleles),
           '--popdata', '--seed', str(args.seed + rep), '-o', 'data.txt', '--truth',
           'truth.txt', '--params', '.', '--burnin', str(args.burnin), '--numreps',
           str(args.numreps)]
    if structured:
        cmd += ['--fst', str(args.fst)]
    subprocess.run(cmd, cwd=folder, check=True, stdout=subprocess.DEVNULL)
    return folder


def write_locations(folder, name, locations):
    """A copy of the data file whose population column holds the given locations."""
    out = []
    with open(os.path.join(folder, 'data.txt')) as f:
        rows = [line.split() for line in f if line.strip()]
    per = len(rows) // len(locations)
    for r, row in enumerate(rows):
        row[1] = str(locations[r // per])
        out.append(' '.join(row))
    with open(os.path.join(folder, name), 'w') as f:
        f.write('\n'.join(out) + '\n')


def run(args, folder, data, k, prior, tag):
    """prior: '' for none, 'loc' for the location prior, 'free' for it with LOCGAMMA 1."""
    extra = os.path.join(folder, 'extra_' + tag)
    with open(os.path.join(folder, 'extraparams')) as f:
        text = f.read()
    text = text.replace('#define NOADMIX        1', '#define NOADMIX %d' %
                        (1 if args.model == 'noadmix' else 0))
    text += '#define PRINTQHAT 1\n#define RANDOMIZE 1\n#define SEED %d\n' % (k + 17)
    if prior:
        text += '#define LOCPRIOR 1\n#define LOCISPOP 1\n'
    if prior == 'free':
        text += '#define LOCGAMMA 1\n'
    # The run's parameters and the digest of its data, kept beside its results once it ends.
    with open(os.path.join(folder, data), 'rb') as f:
        stamp = text + hashlib.sha256(f.read()).hexdigest() + '\n'
    done = os.path.join(folder, tag + '.done')
    if os.path.exists(done):
        with open(done) as f:
            if f.read() != stamp:
                os.remove(done)
    if not os.path.exists(done):
        with open(extra, 'w') as f:
            f.write(text)
        subprocess.run([os.path.join(args.build, 'quorven'), '-m', 'mainparams', '-e', extra,
                        '-i', data, '-K', str(k), '-o', tag], cwd=folder, check=True,
                       stdout=subprocess.DEVNULL)
        with open(done, 'w') as f:
            f.write(stamp)
    result = {'lnpd': None, 'r': None, 'lnr': None}
    with open(os.path.join(folder, tag + '_f')) as f:
        for line in f:
            if line.startswith('Estimated Ln Prob of Data'):
                result['lnpd'] = float(line.split('=')[1])
            elif line.startswith('Mean value of location r'):
                result['r'] = float(line.split('=')[1])
            elif line.startswith('Mean value of ln location r'):
                result['lnr'] = float(line.split('=')[1])
    q = []
    with open(os.path.join(folder, tag + '_q')) as f:
        for line in f:
            q.append([float(v) for v in line.split()[2:]])
    result['q'] = q
    return result


def main():
    p = argparse.ArgumentParser()
    p.add_argument('build')
    p.add_argument('work')
    p.add_argument('--model', default='admix')
    p.add_argument('--reps', type=int, default=3)
    p.add_argument('--fst', type=float, default=0.015)
    p.add_argument('--loci', type=int, default=20)
    p.add_argument('--alleles', type=int, default=8)
    p.add_argument('--inds', type=int, default=150)
    p.add_argument('--K', type=int, default=3)
    p.add_argument('--kmax', type=int, default=4)
    p.add_argument('--burnin', type=int, default=5000)
    p.add_argument('--numreps', type=int, default=10000)
    p.add_argument('--jobs', type=int, default=6)
    p.add_argument('--seed', type=int, default=100)
    p.add_argument('--free-centre', action='store_true')
    args = p.parse_args()
    priors = ['', 'loc'] + (['free'] if args.free_centre and args.model == 'admix' else [])
    label = {'': 'no', 'loc': 'yes', 'free': 'yes, LOCGAMMA 1'}
    args.build = os.path.abspath(args.build)
    os.makedirs(args.work, exist_ok=True)

    jobs = []
    truth = {}
    for rep in range(args.reps):
        rng = random.Random(args.seed * 1000 + rep)
        for scenario in ('matched', 'mostly', 'random', 'none'):
            folder = simulate(args, args.work, rep, scenario != 'none')
            with open(os.path.join(folder, 'truth.txt')) as f:
                pops = [int(line.split()[1]) for line in f if line.strip()]
            if scenario == 'matched':
                locations = pops
            elif scenario == 'mostly':
                locations = [p if rng.random() < 0.9 else
                             rng.choice([o for o in range(1, args.K + 1) if o != p])
                             for p in pops]
            else:
                locations = [rng.randint(1, args.K) for _ in pops]
            data = 'data_%s.txt' % scenario
            write_locations(folder, data, locations)
            truth[(rep, scenario)] = (pops, locations)
            for k in range(1, args.kmax + 1):
                for prior in priors:
                    tag = '%s_K%d_%s' % (scenario, k, prior or 'plain')
                    jobs.append(((rep, scenario, k, prior), (args, folder, data, k, prior, tag)))

    results = {}
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        futures = {pool.submit(run, *a): key for key, a in jobs}
        for fut in concurrent.futures.as_completed(futures):
            results[futures[fut]] = fut.result()

    print('model %s, %d individuals, %d loci of %d alleles, K = %d, Fst %g, %d replicates, '
          '%d + %d iterations' % (args.model, args.inds, args.loci, args.alleles, args.K,
                                   args.fst, args.reps, args.burnin, args.numreps))
    print()
    header = ('| locations | prior | ARI with the populations at K=%d | ARI with the '
              'locations | mean largest share | spread of ancestry | clusters used | ' % args.K +
              ' | '.join('ln P(D) K=%d' % k for k in range(1, args.kmax + 1)) +
              ' | K of largest ln P(D) | smallest K within 2 | mean r | mean ln r (replicates) |')
    print(header)
    print('|' + '---|' * (header.count('|') - 1))
    for scenario in ('matched', 'mostly', 'random', 'none'):
        for prior in priors:
            aris, laris, shares, spreads, used, best, near, rs, lnrs = ([] for _ in range(9))
            lnpd = {k: [] for k in range(1, args.kmax + 1)}
            for rep in range(args.reps):
                pops, locations = truth[(rep, scenario)]
                res = results[(rep, scenario, args.K, prior)]
                argmax = [max(range(len(q)), key=q.__getitem__) for q in res['q']]
                if scenario != 'none':
                    aris.append(ari(pops, argmax))
                laris.append(ari(locations, argmax))
                q = res['q']
                shares.append(sum(max(row) for row in q) / len(q))
                centre = [sum(row[c] for row in q) / len(q) for c in range(len(q[0]))]
                spreads.append((sum(sum((row[c] - centre[c]) ** 2 for c in range(len(row)))
                                    for row in q) / len(q)) ** 0.5)
                tally = Counter(argmax)
                used.append(sum(1 for c in tally if tally[c] >= 0.05 * len(q)))
                values = {k: results[(rep, scenario, k, prior)]['lnpd']
                          for k in range(1, args.kmax + 1)}
                for k, v in values.items():
                    lnpd[k].append(v)
                best.append(max(values, key=values.get))
                near.append(min(k for k in values if values[k] >= values[best[-1]] - 2.0))
                if prior:
                    rs.append(res['r'])
                    lnrs.append(res['lnr'])
            mean = lambda v: sum(v) / len(v)
            print('| %s | %s | %s | %.2f | %.2f | %.2f | %s | %s | %s | %s | %s | %s |' % (
                scenario, label[prior],
                '%.2f (%s)' % (mean(aris), ', '.join('%.2f' % a for a in aris)) if aris else '-',
                mean(laris),
                mean(shares), mean(spreads), ', '.join(str(u) for u in used),
                ' | '.join('%.1f' % mean(lnpd[k]) for k in lnpd),
                ', '.join(str(b) for b in best), ', '.join(str(b) for b in near),
                '%.1f' % mean(rs) if rs else '-', '%.2f (%s)' % (mean(lnrs), ', '.join('%.1f' % v for v in lnrs)) if lnrs else '-'))
    print()
    for scenario in ('matched', 'mostly', 'random'):
        values = [ari(*truth[(rep, scenario)]) for rep in range(args.reps)]
        print('ARI of the %s locations themselves with the populations: %.2f' %
              (scenario, sum(values) / len(values)))


if __name__ == '__main__':
    main()
