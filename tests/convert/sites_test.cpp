// The site filters: missing share, minor allele share, thinning, their order, and the table
// of kept sites.
#include <gtest/gtest.h>

#include "convert/convert.h"
#include "convert_fixture.h"

namespace {

// A ploidy of 0 leaves it unset in the table, the state of an input in which no call has been seen
// yet.
SiteTable Table(int64_t samples, int ploidy) {
  SiteTable t;
  for (int64_t i = 0; i < samples; ++i) t.sample_names.push_back("s" + std::to_string(i + 1));
  if (ploidy > 0) SetPloidy(t, ploidy);
  return t;
}

// Adds a site that has genotypes. v must hold one code per copy, samples times ploidy in all, with
// -1 for missing, because AddSite gets a bare pointer without a length. A site dropped by a filter
// still returns true; false means an error. The allele text is the same for all sites, while the
// number of alleles is passed separately.
bool Add(SiteTable& t, const ConvertOptions& o, const std::string& chrom, int64_t pos,
         const std::vector<int16_t>& v, int64_t alleles = 4, int unphased = 0) {
  std::string err;
  const bool ok = AddSite(t, o, chrom, pos, ".", "A,C,G,T", v.data(), alleles, 1, unphased, err);
  EXPECT_TRUE(ok) << err;
  return ok;
}

// The share is the called copies that are not the most frequent allele, divided by all called
// copies. For {2, 2, 2, 0, 1, 1} allele 2 has 3 of 6 copies, which leaves 0.5. With no called copy
// the result is 0 instead of a division by zero.
TEST(ConvertSites, MinorShareIsTheShareOfCalledCopiesOffTheMostFrequentAllele) {
  struct Case {
    std::vector<int16_t> values;
    int64_t alleles;
    double share;
  };
  const std::vector<Case> cases = {
      {{0, 0, 0, 1}, 2, 0.25},
      {{1, 1, 1, 0}, 2, 0.25},          // the minor allele need not be allele 1
      {{0, 1, -1, -1}, 2, 0.5},         // missing copies are not calls
      {{0, 0, 0, 0, 0, 0, 1, 2}, 3, 0.25},  // all alleles off the major one count
      {{2, 2, 2, 0, 1, 1}, 3, 0.5},
      {{1, 1, 1, 1}, 2, 0.0},
      {{-1, -1}, 2, 0.0},
  };
  // One vector serves all the cases as work space, so counts left by a case with three alleles
  // must not leak into the next one with two.
  std::vector<int64_t> counts;
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(MinorShare(c.values.data(), static_cast<int64_t>(c.values.size()),
                                c.alleles, counts),
                     c.share);
  }
}

// The limit itself is allowed: 1 missing of 4 copies is 0.25 and stays at the limit 0.25, while 2
// of 4 is 0.5 and goes. At the limit 1.0 even a site without any call stays.
TEST(ConvertSites, MissingShareAtTheLimitIsKeptAboveItDropped) {
  struct Case {
    double limit;
    std::vector<int16_t> values;
    bool kept;
  };
  const std::vector<Case> cases = {
      {0.25, {0, 1, 0, -1}, true},
      {0.25, {0, -1, -1, 1}, false},
      {0.25, {-1, -1, -1, -1}, false},
      {0.0, {0, 1, 0, -1}, false},
      {0.0, {0, 1, 0, 1}, true},
      {1.0, {-1, -1, -1, -1}, true},
  };
  for (const Case& c : cases) {
    ConvertOptions o;
    // The switch is separate from the limit because 0.0 is a real limit: it drops a site for a
    // single missing copy.
    o.filter_missing = 1;
    o.max_missing = c.limit;
    // Four haploid samples, to match the four values of each case.
    SiteTable t = Table(4, 1);
    Add(t, o, "1", 10, c.values);
    EXPECT_EQ(SiteCount(t), c.kept ? 1 : 0) << "limit " << c.limit;
    EXPECT_EQ(t.dropped_missing, c.kept ? 0 : 1) << "limit " << c.limit;
  }
  // Shares that are not binary fractions: 1 of 10 copies at the limit 0.1 stays.
  ConvertOptions o;
  o.filter_missing = 1;
  o.max_missing = 0.1;
  SiteTable t = Table(10, 1);
  Add(t, o, "1", 10, {-1, 0, 0, 0, 0, 0, 0, 0, 0, 1});
  // 2 of 10 copies are missing, a share of 0.2, so this site goes and position 10 is the one left.
  Add(t, o, "1", 20, {-1, -1, 0, 0, 0, 0, 0, 0, 0, 1});
  EXPECT_EQ(SiteCount(t), 1);
  EXPECT_EQ(t.site_pos[0], 10);
}

// A share equal to the limit is kept here too, and it is taken over the called copies alone. That
// is why the last site passes with only two calls among eight copies.
TEST(ConvertSites, MinorShareBelowTheLimitIsDropped) {
  ConvertOptions o;
  o.filter_maf = 1;
  o.min_maf = 0.25;
  SiteTable t = Table(8, 1);
  Add(t, o, "1", 1, {0, 0, 0, 0, 0, 0, 1, 1});     // 0.25: kept
  Add(t, o, "1", 2, {0, 0, 0, 0, 0, 0, 0, 1});     // 0.125: dropped
  Add(t, o, "1", 3, {0, 0, 0, 0, 0, 0, 1, 2}, 3);  // 0.25 over two minor alleles: kept
  Add(t, o, "1", 4, {1, 1, 1, 1, 1, 1, 1, 1});     // monomorphic: dropped
  Add(t, o, "1", 5, {0, 1, -1, -1, -1, -1, -1, -1});  // 0.5 of the calls: kept
  EXPECT_EQ(t.site_pos, (std::vector<int64_t>{1, 3, 5}));
  EXPECT_EQ(t.dropped_maf, 2);
  // sites_read includes the dropped sites: 3 kept and 2 dropped.
  EXPECT_EQ(t.sites_read, 5);
}

// The order is missing share, minor allele share, thinning, and a site leaves at the first filter
// it fails. The site at 100 would fail the first two but is counted under missing alone, so the
// three drop counts and the kept sites add up to the sites read.
TEST(ConvertSites, FiltersApplyInOrderAndEachDropCountsOnce) {
  ConvertOptions o;
  o.filter_missing = 1;
  o.max_missing = 0.5;
  o.filter_maf = 1;
  o.min_maf = 0.1;
  o.thin_bp = 100;
  SiteTable t = Table(4, 1);
  Add(t, o, "1", 100, {-1, -1, -1, 0});  // missing share 0.75 and monomorphic: missing
  Add(t, o, "1", 110, {0, 0, 0, 0});     // monomorphic: minor allele share
  Add(t, o, "1", 120, {0, 1, 0, 1});     // kept: the dropped sites do not thin it
  Add(t, o, "1", 130, {0, 1, 0, 1});     // 10 bp after the kept one: thinned
  EXPECT_EQ(t.dropped_missing, 1);
  EXPECT_EQ(t.dropped_maf, 1);
  EXPECT_EQ(t.dropped_thin, 1);
  EXPECT_EQ(t.site_pos, (std::vector<int64_t>{120}));
  EXPECT_EQ(t.sites_read, 4);
}

// A distance equal to the window is enough: 200 is 100 after 100 and stays, 299 is 99 after 200
// and goes, 300 stays. Position 120 on chromosome 2 is not measured against 1000 on chromosome 1.
TEST(ConvertSites, ThinningKeepsSitesAtLeastTheWindowAfterTheLastKeptOne) {
  ConvertOptions o;
  o.thin_bp = 100;
  SiteTable t = Table(2, 1);
  const std::vector<std::pair<std::string, int64_t>> sites = {
      {"1", 100}, {"1", 150}, {"1", 200}, {"1", 250}, {"1", 299}, {"1", 300},
      {"1", 1000}, {"2", 120}, {"2", 130}, {"3", 5}};
  for (const auto& s : sites) Add(t, o, s.first, s.second, {0, 1});
  // 150 is 50 after 100; 250 and 299 are within 100 of 200 (measured from the kept site,
  // not from the thinned ones); each chromosome starts afresh.
  EXPECT_EQ(t.site_pos, (std::vector<int64_t>{100, 200, 300, 1000, 120, 5}));
  // Chromosomes are stored as indexes from 0 in the order they are first met, one per kept site.
  EXPECT_EQ(t.site_chrom, (std::vector<int32_t>{0, 0, 0, 0, 1, 2}));
  EXPECT_EQ(t.dropped_thin, 4);
}

// Two things count as unsorted: a position that falls within a chromosome, and a chromosome that
// comes back after another one. In the second case 300 is above 100, yet chromosome 1 had ended
// when 2 began. The message quotes the site just before the offending one, even if it lies on
// another chromosome.
TEST(ConvertSites, ThinningAndLinkageRefuseUnsortedSites) {
  struct Case {
    std::vector<std::pair<std::string, int64_t>> sites;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{{"1", 200}, {"1", 100}},
       "the sites are not sorted along the chromosomes (1:100 comes after 1:200); --thin and "
       "--linkage need sorted input"},
      {{{"1", 100}, {"2", 50}, {"1", 300}},
       "the sites are not sorted along the chromosomes (1:300 comes after 2:50); --thin and "
       "--linkage need sorted input"},
      {{{"1", 100}, {"2", 50}, {"3", 10}, {"2", 60}},
       "the sites are not sorted along the chromosomes (2:60 comes after 3:10); --thin and "
       "--linkage need sorted input"},
  };
  // Mode 0 uses neither option, mode 1 thinning, mode 2 linkage. The same sites must pass in the
  // first and fail with the same text in the other two.
  for (int mode = 0; mode < 3; ++mode) {
    for (const Case& c : cases) {
      ConvertOptions o;
      // A window of 1 is the smallest that turns thinning on, and with it the check of the order.
      if (mode == 1) o.thin_bp = 1;
      if (mode == 2) o.linkage = 1;
      SiteTable t = Table(1, 1);
      std::string err;
      bool ok = true;
      const std::vector<int16_t> v = {0};
      // Once a site is refused, ok stops further calls, so err keeps the message of the first
      // refusal.
      for (const auto& s : c.sites)
        ok = ok && AddSite(t, o, s.first, s.second, ".", "A", v.data(), 1, 1, 0, err);
      if (mode == 0) {
        EXPECT_TRUE(ok) << err;  // without them the order does not matter
        EXPECT_EQ(SiteCount(t), static_cast<int64_t>(c.sites.size()));
      } else {
        EXPECT_FALSE(ok);
        EXPECT_EQ(err, c.err);
      }
    }
  }
  // Equal positions are in order.
  ConvertOptions o;
  o.linkage = 1;
  SiteTable t = Table(1, 1);
  Add(t, o, "1", 100, {0});
  Add(t, o, "1", 100, {0});
  EXPECT_EQ(SiteCount(t), 2);
}

// The 0 after the number of alleles says that the site has no genotypes, so there are no values to
// pass. Such a site is not an error: it is counted as read and as dropped, and gets no row.
TEST(ConvertSites, SitesWithoutGenotypesAreCountedAndDropped) {
  ConvertOptions o;
  SiteTable t = Table(2, 2);
  std::string err;
  ASSERT_TRUE(AddSite(t, o, "1", 5, ".", "A,C", nullptr, 2, 0, 0, err));
  Add(t, o, "1", 6, {0, 1, 1, 1}, 2);
  EXPECT_EQ(t.sites_read, 2);
  EXPECT_EQ(t.dropped_nogt, 1);
  EXPECT_EQ(SiteRows(t), (std::vector<std::vector<int>>{{0, 1, 1, 1}}));
}

// These sites do have genotypes, but none is called, and with the ploidy unknown the width of
// their rows is unknown too. They are kept and counted in unsized_sites until SetPloidy can fill
// them with missing copies.
TEST(ConvertSites, SitesWithoutAnyCallBeforeThePloidyIsKnownStayAllMissing) {
  ConvertOptions o;
  SiteTable t = Table(3, 0);
  std::string err;
  ASSERT_TRUE(AddSite(t, o, "1", 1, "a", "A,C", nullptr, 2, 1, 0, err));
  ASSERT_TRUE(AddSite(t, o, "1", 2, "b", "A,C", nullptr, 2, 1, 0, err));
  EXPECT_EQ(t.unsized_sites, 2);
  // This has to come before the first site with calls, whose row needs samples times ploidy
  // values: 3 times 2, or 6.
  SetPloidy(t, 2);
  Add(t, o, "1", 3, {0, 1, -1, 1, 1, 1}, 2);
  EXPECT_EQ(SiteRows(t), (std::vector<std::vector<int>>{{-1, -1, -1, -1, -1, -1},
                                                        {-1, -1, -1, -1, -1, -1},
                                                        {0, 1, -1, 1, 1, 1}}));
  // The two filled-in sites bring 6 missing copies each and the third site 1, so 13.
  EXPECT_EQ(t.missing_kept, 13);
  EXPECT_EQ(t.site_id, (std::vector<std::string>{"a", "b", "."}));
}

// phased starts at 1 and falls to 0 with the first unphased site that is kept. The first site has
// a minor allele share of 1 in 4, below the limit of 0.5, so its unphased call never reaches the
// data. The other two have a share of 0.5 and stay.
TEST(ConvertSites, OnlyKeptUnphasedSitesMakeTheDataUnphased) {
  ConvertOptions o;
  o.filter_maf = 1;
  o.min_maf = 0.5;
  SiteTable t = Table(2, 2);
  Add(t, o, "1", 1, {0, 0, 0, 1}, 2, 1);  // dropped by the minor allele share
  EXPECT_EQ(t.phased, 1);
  Add(t, o, "1", 2, {0, 1, 0, 1}, 2, 0);
  EXPECT_EQ(t.phased, 1);
  Add(t, o, "1", 3, {0, 1, 1, 0}, 2, 1);
  EXPECT_EQ(t.phased, 0);
}

}  // namespace
