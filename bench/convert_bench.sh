#!/usr/bin/env bash
# Times quorven-convert on 1,000 diploid samples x 100,000 sites (two chromosomes, 5% missing
# calls, a multi-allelic site every 50), from a plain VCF, a gzipped VCF and a PLINK fileset of
# the same size, with and without filters. Usage: bench/convert_bench.sh [SAMPLES SITES]
set -euo pipefail
cd "$(dirname "$0")/.."
samples=${1:-1000}
sites=${2:-100000}
build=build-convert-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUORVEN_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc 2>/dev/null || echo 2)" --target quorven-convert >/dev/null
convert="$PWD/$build/quorven-convert"
work=$(mktemp -d "${TMPDIR:-/tmp}/convert-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "Writing the inputs: $samples samples x $sites sites ..."
# Each line is built from blocks of 100 samples drawn from a pool of random blocks, so that
# writing the file costs little next to converting it.
awk -v n="$samples" -v m="$sites" 'BEGIN {
  srand(7);
  split("0/0 0/1 1/1 1/0 ./. 0|1", gts, " ");
  block = 100; pool = 64;
  for (p = 0; p < pool; p++) {
    s = "";
    for (i = 0; i < block; i++) {
      r = rand();
      if (r < 0.05) g = gts[5]
      else if (r < 0.40) g = gts[1]
      else if (r < 0.70) g = gts[2]
      else if (r < 0.95) g = gts[3]
      else g = gts[4];
      s = s "\t" g;
    }
    blocks[p] = s;
  }
  tail = "";
  for (i = 0; i < n % block; i++) tail = tail "\t0/1";
  print "##fileformat=VCFv4.2";
  print "##contig=<ID=1>";
  print "##contig=<ID=2>";
  print "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">";
  head = "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT";
  for (i = 1; i <= n; i++) head = head "\tsample" i;
  print head;
  for (l = 0; l < m; l++) {
    chrom = l < m / 2 ? 1 : 2;
    pos = (l < m / 2 ? l : l - int(m / 2)) * 100 + 1;
    alt = l % 50 == 0 ? "C,G" : "C";
    line = chrom "\t" pos "\tsnp" l "\tA\t" alt "\t.\t.\t.\tGT";
    for (b = 0; b + block <= n; b += block) line = line blocks[int(rand() * pool)];
    print line tail;
  }
}' > "$work/in.vcf"
gzip -1 -c "$work/in.vcf" > "$work/in.vcf.gz"
# PLINK: random two-bit codes, a quarter of them missing.
row_bytes=$(( (samples + 3) / 4 ))
{ printf '\x6c\x1b\x01'; head -c $(( row_bytes * sites )) /dev/urandom; } > "$work/set.bed"
awk -v m="$sites" 'BEGIN {
  for (l = 0; l < m; l++) printf "%d snp%d 0 %d A G\n", (l < m / 2 ? 1 : 2), l, (l % int(m / 2)) * 100 + 1
}' > "$work/set.bim"
awk -v n="$samples" 'BEGIN {
  for (i = 1; i <= n; i++) printf "pop%d sample%d 0 0 0 -9\n", i % 4, i
}' > "$work/set.fam"
ls -l "$work" | awk 'NR > 1 { printf "  %-10s %8.1f MB\n", $9, $5 / 1e6 }'

run() {
  local name=$1; shift
  local start end
  start=$(date +%s.%N)
  "$convert" "$@" -o "$work/out" > "$work/summary.txt"
  end=$(date +%s.%N)
  printf '%-34s %6.2f s\n' "$name" "$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')"
}
echo "Converting:"
run "VCF" --vcf "$work/in.vcf"
run "gzipped VCF" --vcf "$work/in.vcf.gz"
run "VCF, all filters" --vcf "$work/in.vcf" --max-missing 0.1 --min-maf 0.05 --thin 200
run "VCF, --linkage" --vcf "$work/in.vcf" --linkage
run "PLINK" --bed "$work/set"
echo "Output: $(du -m "$work/out/data.txt" | cut -f1) MB data.txt"
