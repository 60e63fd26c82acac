# data.txt of quorven-sim (two rows per individual: label, population, alleles 0/1 or -9)
# to a VCF of two chromosomes with a site every 50 kb, and popmap.tsv naming the populations.
{ row[NR] = $0 }
END {
  n = NR / 2; split(row[1], f, " "); L = length(f) - 2
  names[1] = "Highland"; names[2] = "Coast"; names[3] = "Valley"
  print "##fileformat=VCFv4.2"
  print "##contig=<ID=chr1,length=10000000>"
  print "##contig=<ID=chr2,length=10000000>"
  print "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">"
  h = "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT"
  for (i = 1; i <= n; i++) {
    split(row[2 * i - 1], a, " "); s = sprintf("s%02d", i)
    h = h "\t" s; print s "\t" names[a[2]] > "popmap.tsv"
  }
  print h
  for (l = 1; l <= L; l++) {
    chrom = (l <= L / 2) ? "chr1" : "chr2"; pos = ((l - 1) % (L / 2)) * 50000 + 1001
    line = chrom "\t" pos "\tsnp" l "\tA\tG\t.\tPASS\t.\tGT"
    for (i = 1; i <= n; i++) {
      split(row[2 * i - 1], a, " "); split(row[2 * i], b, " ")
      x = a[l + 2]; y = b[l + 2]
      line = line "\t" (x == -9 ? "." : x) "/" (y == -9 ? "." : y)
    }
    print line
  }
}
