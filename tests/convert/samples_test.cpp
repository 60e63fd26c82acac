// Labels and populations: names that cannot be labels are refused with their list or renamed;
// popmaps are read strictly; population texts become numbers.
#include <gtest/gtest.h>

#include "convert/convert.h"
#include "convert_fixture.h"
#include "support/support.h"

namespace {

// The second argument switches renaming, off here. The label limit is 11 characters, which
// "abcdefghijk" just reaches. renamed runs parallel to labels, with one flag per sample, so it
// holds four zeros when nothing had to change.
TEST(ConvertLabels, NamesThatFitAreKeptAsTheyAre) {
  std::vector<std::string> labels;
  std::vector<int> renamed;
  std::string err;
  const std::vector<std::string> names = {"a", "abcdefghijk", "HG00096", "x-1.2_b"};
  ASSERT_TRUE(MakeLabels(names, 0, labels, renamed, err)) << err;
  EXPECT_EQ(labels, names);
  EXPECT_EQ(renamed, (std::vector<int>{0, 0, 0, 0}));
}

TEST(ConvertLabels, OffendingNamesAreListedWithTheReason) {
  std::vector<std::string> labels;
  std::vector<int> renamed;
  std::string err;
  const std::vector<std::string> names = {"ok1", "abcdefghijkl", "dup", "dup", "has space", ""};
  EXPECT_FALSE(MakeLabels(names, 0, labels, renamed, err));
  // The way out comes first, then the list.
  const std::string hint =
      " cannot be used as labels of at most 11 characters, unique and without spaces: "
      "convert with --rename to give them new labels (listed in labels.tsv), or rename them "
      "in the input:\n";
  EXPECT_EQ(err, "5 sample names" + hint +
                     "  sample 2 \"abcdefghijkl\": longer than 11 characters\n"
                     "  sample 3 \"dup\": name used more than once\n"
                     "  sample 4 \"dup\": name used more than once\n"
                     "  sample 5 \"has space\": contains white space\n"
                     "  sample 6 \"\": empty name");
  EXPECT_FALSE(MakeLabels({"ok", "twelve_chars"}, 0, labels, renamed, err));
  EXPECT_EQ(err, "1 sample name" + hint + "  sample 2 \"twelve_chars\": longer than 11 characters");
  // A long list is cut after 20 names and the rest counted.
  std::vector<std::string> many = {"fine"};
  for (int k = 1; k <= 23; ++k) many.push_back("long_name_no_" + std::to_string(k));
  EXPECT_FALSE(MakeLabels(many, 0, labels, renamed, err));
  std::string want = "23 sample names" + hint;
  for (int k = 1; k <= 20; ++k)
    want += "  sample " + std::to_string(k + 1) + " \"long_name_no_" + std::to_string(k) +
            "\": longer than 11 characters\n";
  EXPECT_EQ(err, want + "  and 3 more");
}

// A control character would reach the tables of the summary, whose columns tabs separate.
TEST(ConvertLabels, NamesWithControlCharactersAreNoLabels) {
  std::vector<std::string> labels;
  std::vector<int> renamed;
  std::string err;
  EXPECT_FALSE(MakeLabels({"ok", "bell\x07", "del\x7f"}, 0, labels, renamed, err));
  EXPECT_EQ(err, "2 sample names cannot be used as labels of at most 11 characters, unique and "
                 "without spaces: convert with --rename to give them new labels (listed in "
                 "labels.tsv), or rename them in the input:\n"
                 "  sample 2 \"bell\x07\": contains a control character\n"
                 "  sample 3 \"del\x7f\": contains a control character");
  ASSERT_TRUE(MakeLabels({"ok", "bell\x07"}, 1, labels, renamed, err)) << err;
  EXPECT_EQ(labels, (std::vector<std::string>{"ok", "ind2"}));
}

// A fresh label is "ind" followed by the sample's position counted from 1, so samples 3 and 4
// become ind3 and ind4. Both samples called "dup" are renamed, since neither has the better claim
// to the name. A letter is added when the plain form is already taken by a name that is kept.
TEST(ConvertLabels, RenameGivesOnlyTheOffendingSamplesFreshUniqueLabels) {
  std::vector<std::string> labels;
  std::vector<int> renamed;
  std::string err;
  // Sample 1 is called ind2, the label sample 2 would get: sample 2 takes ind2a.
  const std::vector<std::string> names = {"ind2", "a_very_long_name", "dup", "dup", "keep"};
  ASSERT_TRUE(MakeLabels(names, 1, labels, renamed, err)) << err;
  EXPECT_EQ(labels, (std::vector<std::string>{"ind2", "ind2a", "ind3", "ind4", "keep"}));
  EXPECT_EQ(renamed, (std::vector<int>{0, 1, 1, 1, 0}));
}

TEST(ConvertPopmap, ReadsTabsSpacesCommentsAndWindowsLineEnds) {
  const std::string path = MakeTempDir() + "/pops.tsv";
  WriteFile(path,
            "# sample population\n"
            "s1\tnorth\n"
            "\n"
            "s2   south  \r\n"
            "name with space\t3\n");
  std::vector<PopmapEntry> e;
  std::string err, header;
  ASSERT_TRUE(ReadPopmap(path, e, header, err)) << err;
  EXPECT_EQ(header, "");
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].sample, "s1");
  EXPECT_EQ(e[0].population, "north");
  EXPECT_EQ(e[0].line, 2);
  EXPECT_EQ(e[1].sample, "s2");
  EXPECT_EQ(e[1].population, "south");
  EXPECT_EQ(e[1].line, 4);
  EXPECT_EQ(e[2].sample, "name with space");
  EXPECT_EQ(e[2].population, "3");
}

// Tab-separated popmaps allow spaces in names, comma-separated ones (as spreadsheets save them)
// quotes, and a first line of column names is recognised and kept aside.
TEST(ConvertPopmap, ReadsCommaSeparatedFilesAndColumnNames) {
  const std::string dir = MakeTempDir();
  struct Case {
    std::string content;
    std::string header;
    std::vector<std::pair<std::string, std::string>> entries;
  };
  const std::vector<Case> cases = {
      {"sample\tpopulation\ns1\tHigh plateau\ns 2\tCoast\n", "sample\tpopulation",
       {{"s1", "High plateau"}, {"s 2", "Coast"}}},
      {"\xEF\xBB\xBFID,pop\r\ns1,North\r\ns2,\"South, far\"\r\ns3,\"say \"\"x\"\"\",,\r\n", "ID,pop",
       {{"s1", "North"}, {"s2", "South, far"}, {"s3", "say \"x\""}}},
      {"Sample Population\ns1 A\n", "Sample Population", {{"s1", "A"}}},
      {"# comment\nIndividual\tGroup\ns1\tA\n", "Individual\tGroup", {{"s1", "A"}}},
      // A first line that names a sample is data.
      {"s1,A\ns2,B\n", "", {{"s1", "A"}, {"s2", "B"}}},
      // A control character inside a name is read as a space (and said), since the name goes
      // to a table of tab-separated columns (a tab itself separates the columns of a popmap).
      {"s1,\"North\x1f" "East\"\ns2,\"\x01West\"\n", "", {{"s1", "North East"}, {"s2", "West"}}},
  };
  int k = 0;
  for (const Case& c : cases) {
    const std::string path = dir + "/p" + std::to_string(k++);
    WriteFile(path, c.content);
    std::vector<PopmapEntry> e;
    std::string err, header;
    ASSERT_TRUE(ReadPopmap(path, e, header, err)) << c.content << ": " << err;
    EXPECT_EQ(header, c.header) << c.content;
    ASSERT_EQ(e.size(), c.entries.size()) << c.content;
    for (size_t i = 0; i < e.size(); ++i) {
      EXPECT_EQ(e[i].sample, c.entries[i].first) << c.content;
      EXPECT_EQ(e[i].population, c.entries[i].second) << c.content;
    }
  }
}

TEST(ConvertPopmap, MalformedPopmapsAreRefused) {
  const std::string dir = MakeTempDir();
  struct Case {
    std::string content;
    std::string err;  // after "popmap PATH" or with PATH in place of @
  };
  const std::vector<Case> cases = {
      {"s1 p1\ns2\n", "popmap @, line 2: expected a sample and its population, found \"s2\""},
      {"s1 p1 p2\n",
       "popmap @, line 1: expected a sample and its population, found \"s1 p1 p2\": a "
       "population name with spaces needs a tab between sample and population"},
      {"s1\tp1\tp2\n",
       "popmap @, line 1: expected a sample and its population, found \"s1\tp1\tp2\": 3 "
       "columns separated by tabs"},
      {"s1,p1\ns2,p2,x\n",
       "popmap @, line 2: expected a sample and its population, found \"s2,p2,x\": 3 columns "
       "separated by commas"},
      // Column names only on the first line: "sample" further down is a sample.
      {"s1\tp1\nsample\tpopulation\nsample\tp2\n",
       "popmap @ names sample sample twice (lines 2 and 3)"},
      {"s1\t\n", "popmap @, line 1: expected a sample and its population, found \"s1\t\""},
      {"s1 p1\ns2 p2\ns1 p3\n", "popmap @ names sample s1 twice (lines 1 and 3)"},
      {"# nothing\n\n", "the popmap @ assigns no sample"},
      {"s1,\"\x01\x02\"\n",
       "popmap @, line 1: the population of sample s1 is made of control characters only"},
  };
  int k = 0;
  for (const Case& c : cases) {
    const std::string path = dir + "/p" + std::to_string(k++);
    WriteFile(path, c.content);
    std::vector<PopmapEntry> e;
    std::string err, header;
    EXPECT_FALSE(ReadPopmap(path, e, header, err)) << c.content;
    std::string want = c.err;
    want.replace(want.find('@'), 1, path);
    EXPECT_EQ(err, want);
  }
  std::vector<PopmapEntry> e;
  std::string err, header;
  EXPECT_FALSE(ReadPopmap(dir + "/absent", e, header, err));
  EXPECT_EQ(err, "cannot open the popmap " + dir + "/absent (No such file or directory)");
}

// If every text is an integer of at most 9 characters, the values are used as they are and no
// table is made. If none is, the texts are numbered 1, 2, 3 by first appearance. In a mixture the
// integers keep their values and each name takes the next number above the largest integer, but at
// least 1, so {"-4", "x"} gives x the number 1.
TEST(ConvertPopulations, IntegersKeepTheirNumbersAndNamesAreNumberedInOrder) {
  struct Case {
    std::vector<std::string> texts;
    std::vector<int> pops;
    std::vector<int> numbers;         // populations.tsv: every number ...
    std::vector<std::string> names;   // ... and the text it stands for
    // Set to 1 when integers and names occur together, and 0 when the texts are all of one kind.
    int mixed;
  };
  // Tracing {"5", "y", "-3", "x", "y"}: the largest integer is 5, so y takes 6 and x takes 7, and
  // the second y finds its 6 again. The table is sorted by number, not by appearance: -3, 5, 6, 7,
  // with the names in step. With 999999999 present there is no room above, so x takes 1, 2 is
  // occupied, and y takes 3.
  const std::vector<Case> cases = {
      {{"1", "5", "-2", "5"}, {1, 5, -2, 5}, {}, {}, 0},
      {{"007", "0"}, {7, 0}, {}, {}, 0},
      {{"123456789", "1"}, {123456789, 1}, {}, {}, 0},  // 9 characters fit
      {{"north", "south", "north", "east"}, {1, 2, 1, 3}, {1, 2, 3}, {"north", "south", "east"}, 0},
      // One name among integers: "2" stays 2 and "1" stays 1; the name comes after them.
      {{"2", "x", "2", "1"}, {2, 3, 2, 1}, {1, 2, 3}, {"1", "2", "x"}, 1},
      {{"5", "y", "-3", "x", "y"}, {5, 6, -3, 7, 6}, {-3, 5, 6, 7}, {"-3", "5", "y", "x"}, 1},
      {{"0", "x"}, {0, 1}, {0, 1}, {"0", "x"}, 1},
      {{"-4", "x"}, {-4, 1}, {-4, 1}, {"-4", "x"}, 1},
      {{"007", "x", "7"}, {7, 8, 7}, {7, 8}, {"007", "x"}, 1},  // the first text of 7 names it
      {{"1234567890", "1"}, {2, 1}, {1, 2}, {"1", "1234567890"}, 1},  // 10 characters do not
      {{"-", "1"}, {2, 1}, {1, 2}, {"1", "-"}, 1},
      // Numbers above the largest integer would not fit 9 characters: the free ones from 1.
      {{"999999999", "x", "2", "y"}, {999999999, 1, 2, 3}, {1, 2, 3, 999999999},
       {"x", "2", "y", "999999999"}, 1},
  };
  for (const Case& c : cases) {
    std::vector<int> pops, numbers;
    std::vector<std::string> names;
    // No case expects -1, so a call that leaves mixed unset fails the comparison.
    int mixed = -1;
    NumberPopulations(c.texts, pops, numbers, names, mixed);
    // The failure text prints the first two population texts to identify the case, so each case
    // must have at least two.
    EXPECT_EQ(pops, c.pops) << c.texts[0] << " " << c.texts[1];
    EXPECT_EQ(numbers, c.numbers) << c.texts[0] << " " << c.texts[1];
    EXPECT_EQ(names, c.names) << c.texts[0] << " " << c.texts[1];
    EXPECT_EQ(mixed, c.mixed) << c.texts[0] << " " << c.texts[1];
  }
}

// Gives a table that knows its sample names and nothing else; a test adds family IDs itself where
// it needs them.
SiteTable Samples(const std::vector<std::string>& names) {
  SiteTable t;
  t.sample_names = names;
  return t;
}

TEST(ConvertPopulations, PopmapMustNameEverySampleAndNoOther) {
  ConvertOptions o;
  o.popmap_path = "pops.tsv";
  std::string err;
  {
    SiteTable t = Samples({"a", "b", "c"});
    ASSERT_TRUE(PrepareSamples(o, {{"c", "east", 1}, {"a", "west", 2}, {"b", "east", 3}}, t, err))
        << err;
    EXPECT_EQ(t.has_pops, 1);
    EXPECT_EQ(t.pops, (std::vector<int>{1, 2, 2}));  // numbered in sample order
    EXPECT_EQ(t.pop_names, (std::vector<std::string>{"west", "east"}));
    EXPECT_EQ(t.pop_source, "popmap");
  }
  {
    SiteTable t = Samples({"a", "b"});
    EXPECT_FALSE(PrepareSamples(o, {{"a", "1", 1}, {"x", "1", 2}, {"b", "2", 3}, {"y", "1", 4}},
                                t, err));
    EXPECT_EQ(err,
              "the popmap pops.tsv names 2 samples that the input does not hold:\n"
              "  x (line 2)\n  y (line 4)");
    // An unknown first entry may be column names that were not recognised.
    EXPECT_FALSE(PrepareSamples(o, {{"SampleName", "Region", 1}, {"a", "1", 2}, {"b", "2", 3}},
                                t, err));
    EXPECT_EQ(err,
              "the popmap pops.tsv names 1 sample that the input does not hold:\n"
              "  SampleName (line 1)\n"
              "When line 1 names the columns, start it with # to have it skipped");
  }
  {
    SiteTable t = Samples({"a", "b", "c"});
    EXPECT_FALSE(PrepareSamples(o, {{"b", "1", 1}}, t, err));
    EXPECT_EQ(err,
              "the popmap pops.tsv gives no population for 2 samples of the input; convert "
              "with --subset to leave them out:\n  a\n  c");
  }
  {
    // Family IDs are the populations of PLINK samples without a popmap.
    ConvertOptions plain;
    SiteTable t = Samples({"a", "b", "c"});
    t.family_ids = {"F2", "F1", "F2"};
    ASSERT_TRUE(PrepareSamples(plain, {}, t, err)) << err;
    EXPECT_EQ(t.pops, (std::vector<int>{1, 2, 1}));
    EXPECT_EQ(t.pop_source, "family IDs");
    // The popmap wins over them.
    ASSERT_TRUE(PrepareSamples(o, {{"a", "4", 1}, {"b", "4", 2}, {"c", "9", 3}}, t, err)) << err;
    EXPECT_EQ(t.pops, (std::vector<int>{4, 4, 9}));
    EXPECT_TRUE(t.pop_names.empty());
  }
  {
    ConvertOptions plain;
    SiteTable t = Samples({"a"});
    ASSERT_TRUE(PrepareSamples(plain, {}, t, err)) << err;
    EXPECT_EQ(t.has_pops, 0);
  }
}

// Integers written differently but of one value become one population, which is said once
// per pair, for a popmap and for family IDs alike; texts written alike say nothing.
TEST(ConvertPopulations, IntegersOfOneValueWrittenDifferentlyAreNamed) {
  ConvertOptions o;
  o.popmap_path = "pops.tsv";
  ConvertOptions plain;
  const struct {
    std::vector<std::string> texts;
    bool popmap;
    std::vector<int> pops;
    std::string said;
  } cases[] = {
      {{"007", "x", "7", "7", "07"}, true, {7, 8, 7, 7, 7},
       "Warning: the populations \"007\" and \"7\" of the popmap are both the number 7: they "
       "are one population\n"
       "Warning: the populations \"007\" and \"07\" of the popmap are both the number 7: they "
       "are one population\n"},
      {{"-0", "0", "1", "1"}, false, {0, 0, 1, 1},
       "Warning: the populations \"-0\" and \"0\" of the family IDs are both the number 0: "
       "they are one population\n"},
      {{"2", "2", "1", "x"}, true, {2, 2, 1, 3}, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> names;
    std::vector<PopmapEntry> popmap;
    for (size_t i = 0; i < c.texts.size(); ++i) {
      names.push_back("s" + std::to_string(i + 1));
      popmap.push_back({names.back(), c.texts[i], static_cast<int>(i + 1)});
    }
    SiteTable t = Samples(names);
    if (!c.popmap) t.family_ids = c.texts;
    std::string err;
    bool ok = false;
    const std::vector<PopmapEntry> entries = c.popmap ? popmap : std::vector<PopmapEntry>{};
    const std::string said =
        CaptureMessages([&] { ok = PrepareSamples(c.popmap ? o : plain, entries, t, err); });
    ASSERT_TRUE(ok) << err;
    EXPECT_EQ(t.pops, c.pops) << c.texts[0];
    EXPECT_EQ(said, c.said) << c.texts[0];
  }
}

// With a location column the popmap's lines may hold more columns; the column is found by its
// number or, in a first line of column names, by its name (without case), and each entry
// gets the text of that column (empty where its line ends before it). A name without such a
// line, column 1 (the samples) and a name that is not there are refused.
TEST(ConvertPopmap, ReadsTheLocationColumnByNumberOrName) {
  const std::string dir = MakeTempDir();
  struct Case {
    std::string content, column;
    int64_t index;                       // 0: refused with err
    std::vector<std::string> locations;  // per entry
    std::string err;
  };
  const std::vector<Case> cases = {
      {"s1\tA\tHill\ts1x\ns2\tB\tRiver\n", "3", 3, {"Hill", "River"}, ""},
      {"s1\tA\tHill\ts1x\ns2\tB\tRiver\n", "4", 4, {"s1x", ""}, ""},
      {"sample,pop,Site\ns1,A,Hill\ns2,B,\"Low, river\"\ns3,C,,\n", "site", 3,
       {"Hill", "Low, river", ""}, ""},
      {"ID pop site\ns1 A 4\ns2 B 7\n", "POP", 2, {"A", "B"}, ""},
      {"s1\tA\tHill\n", "site", 0, {},
       "--location-column site names a column, and the popmap has no first line of column "
       "names (starting with sample, id, individual or the like): give the column's number "
       "instead"},
      {"sample\tpop\tsite\ns1\tA\tHill\n", "1", 0, {},
       "--location-column 1: column 1 of the popmap holds the samples; give the column of the "
       "locations"},
      {"sample\tpop\tsite\ns1\tA\tHill\n", "0", 0, {},
       "--location-column 0: column numbers start at 1; give the column of the locations"},
      {"sample\tpop\tsite\ns1\tA\tHill\n", "region", 0, {},
       "--location-column region: the popmap's columns are sample, pop, site; give one of them "
       "after the first, or its number"},
      {"sample\tpop\tsite\ns1\tA\tHill\n", "Sample", 0, {},
       "--location-column Sample: the popmap's columns are sample, pop, site; give one of them "
       "after the first, or its number"},

      // Two columns of the name leave the choice open; the samples' column does not count.
      {"sample\tsite\tSite\ns1\tA\tHill\n", "site", 0, {},
       "--location-column site: columns 2 and 3 of the popmap have that name; give the number "
       "of the one that holds the locations"},
      {"id,site,pop,site,site\ns1,A,x,Hill,Dale\n", "SITE", 0, {},
       "--location-column SITE: columns 2 and 4 and 5 of the popmap have that name; give the "
       "number of the one that holds the locations"},
      {"sample\tpop\tsample\ns1\tA\tHill\n", "sample", 3, {"Hill"}, ""},
      {"sample\tsite\tsite\ns1\tA\tHill\n", "3", 3, {"Hill"}, ""},
  };
  int k = 0;
  for (const Case& c : cases) {
    const std::string path = dir + "/p" + std::to_string(k++);
    WriteFile(path, c.content);
    std::vector<PopmapEntry> e;
    std::string err, header;
    int64_t index = -1;
    const bool ok = ReadPopmap(path, e, header, err, "popmap", c.column, &index);
    ASSERT_EQ(ok, c.index > 0) << c.content << " / " << c.column << ": " << err;
    if (!ok) {
      EXPECT_EQ(err, c.err) << c.content;
      continue;
    }
    EXPECT_EQ(index, c.index) << c.content;
    ASSERT_EQ(e.size(), c.locations.size()) << c.content;
    for (size_t i = 0; i < e.size(); ++i) EXPECT_EQ(e[i].location, c.locations[i]) << c.content;
  }
  // Without a location column a line of three columns is still refused.
  const std::string three = dir + "/three";
  WriteFile(three, "s1\tA\tHill\n");
  std::vector<PopmapEntry> e;
  std::string err, header;
  EXPECT_FALSE(ReadPopmap(three, e, header, err));
}

// A control character inside a location is read as a space, as in a population, and said
// (the name goes to locations.tsv, a table of tab-separated columns); one made of control
// characters only is no location, which the conversion then reports for its sample.
TEST(ConvertPopmap, ControlCharactersInALocationAreSaid) {
  const std::string dir = MakeTempDir();
  const std::string path = dir + "/p";
  WriteFile(path, "s1,A,\"Hill\x01top\"\ns2,B,River\ns3,C,\"\x02\"\n");
  std::vector<PopmapEntry> e;
  std::string err, header;
  bool ok = false;
  const std::string said =
      CaptureMessages([&] { ok = ReadPopmap(path, e, header, err, "popmap", "3", nullptr); });
  ASSERT_TRUE(ok) << err;
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].location, "Hill top");
  EXPECT_EQ(e[1].location, "River");
  EXPECT_EQ(e[2].location, "");
  EXPECT_EQ(said, "Warning: the location of sample s1 in the popmap " + path +
                      " (line 1) holds a tab or another control character; each is read as a "
                      "space: \"Hill top\"\n");
}

// Location texts that are all location numbers keep their values ("007" and "7" are one, by
// its first text); otherwise every text is a name, numbered 1, 2, ... in order of first
// appearance, the numbers among them too.
TEST(ConvertLocations, NumbersKeptNamesNumberedInOrderOfAppearance) {
  struct Case {
    std::vector<std::string> texts;
    std::vector<int> locations, numbers;
    std::vector<std::string> names;
    int named;
  } cases[] = {
      {{"12", "3", "12", "007", "7"}, {12, 3, 12, 7, 7}, {3, 7, 12}, {"3", "007", "12"}, 0},
      {{"Hill", "River", "Hill", "Coast"}, {1, 2, 1, 3}, {1, 2, 3}, {"Hill", "River", "Coast"}, 1},
      {{"5", "North", "5", "2"}, {1, 2, 1, 3}, {1, 2, 3}, {"5", "North", "2"}, 1},
      // 0, a sign and ten digits are no location numbers of the sampler.
      {{"4", "0"}, {1, 2}, {1, 2}, {"4", "0"}, 1},
      {{"-3", "4"}, {1, 2}, {1, 2}, {"-3", "4"}, 1},
      {{"1234567890", "4"}, {1, 2}, {1, 2}, {"1234567890", "4"}, 1},
      {{"999999999"}, {999999999}, {999999999}, {"999999999"}, 0},
  };
  for (const Case& c : cases) {
    std::vector<int> locations, numbers;
    std::vector<std::string> names;
    int named = -1;
    NumberLocations(c.texts, locations, numbers, names, named);
    EXPECT_EQ(locations, c.locations) << c.texts[0] << " " << c.texts[1];
    EXPECT_EQ(numbers, c.numbers) << c.texts[0];
    EXPECT_EQ(names, c.names) << c.texts[0];
    EXPECT_EQ(named, c.named) << c.texts[0];
  }
}

}  // namespace
