// The folders of src/ form layers, and every include of our own points down or stays within
// its folder: base/ includes nothing else of ours, the subsystems rest on it, chain/ sits on
// top, and the executables beside the sampler rest on all of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/support.h"

namespace {

namespace fs = std::filesystem;

// The layer of every folder whose headers may be included; a folder includes its own headers
// and those of lower layers only. A folder missing here is itself a finding, so that a new one
// is placed on purpose.
const std::map<std::string, int>& Layers() {
  static const std::map<std::string, int> layers = {
      {"base", 0},                                                   // keys, arrays, messages
      {"numeric", 1},  {"input", 1},                                 // on the ground alone
      {"init", 2},     {"sampler", 2}, {"linkage", 2}, {"report", 2},  // the subsystems
      {"chain", 3},                                                  // the chain and main
      {"sweep", 4},    {"convert", 4}, {"simulate", 4},              // the other executables
  };
  return layers;
}

// The folder of an include of ours on this line ("folder/..." in quotes after #include at the
// start of the line, spaces allowed around the #), or "" for any other line.
std::string IncludedFolder(const std::string& line) {
  size_t at = line.find_first_not_of(" \t");
  if (at == std::string::npos || line[at] != '#') return "";
  at = line.find_first_not_of(" \t", at + 1);
  if (at == std::string::npos || line.compare(at, 7, "include") != 0) return "";
  at = line.find_first_not_of(" \t", at + 7);
  if (at == std::string::npos || line[at] != '"') return "";
  const size_t start = at + 1;
  size_t end = start;
  while (end < line.size() && (std::isalnum(static_cast<unsigned char>(line[end])) != 0 ||
                               line[end] == '_'))
    ++end;
  if (end == start || end >= line.size() || line[end] != '/') return "";
  return line.substr(start, end - start);
}

// Every include of ours in the .h and .cpp files under the given folders (each scanned as
// the folder named by its last component) that does not point down, as
// "file:line: folder -> included" lines.
std::vector<std::string> IncludesNotPointingDown(const std::vector<fs::path>& folders) {
  std::vector<std::string> found;
  for (const fs::path& folder : folders) {
    const std::string own = folder.filename().string();
    const auto own_layer = Layers().find(own);
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      const std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
      std::ifstream in(entry.path());
      std::string line;
      for (int number = 1; std::getline(in, line); ++number) {
        const std::string target = IncludedFolder(line);
        if (target.empty() || target == own) continue;
        const auto target_layer = Layers().find(target);
        const bool down = own_layer != Layers().end() && target_layer != Layers().end() &&
                          target_layer->second < own_layer->second;
        if (!down) {
          found.push_back(entry.path().string() + ":" + std::to_string(number) + ": " + own +
                          " -> " + target);
        }
      }
    }
  }
  return found;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  return all;
}

TEST(Layers, EveryIncludeOfTheTreePointsDown) {
  const fs::path root(QUORVEN_SOURCE_DIR);
  std::vector<fs::path> folders;
  for (const auto& entry : fs::directory_iterator(root / "src")) {
    if (entry.is_directory()) folders.push_back(entry.path());
  }
  folders.push_back(root / "tools" / "simulate");
  ASSERT_GE(folders.size(), Layers().size());
  const std::vector<std::string> found = IncludesNotPointingDown(folders);
  EXPECT_TRUE(found.empty()) << Joined(found);
}

// The check itself on a small tree: it passes includes within a folder and downward ones, and
// reports an upward, a sideways and an unplaced one, and any include from an unplaced folder.
TEST(Layers, TheCheckReportsIncludesThatDoNotPointDown) {
  const fs::path dir(MakeTempDir());
  const struct {
    const char* file;
    const char* text;
  } files[] = {
      {"base/a.h", "#include \"base/b.h\"\n#include <vector>\n#include \"local.h\"\n"},
      {"numeric/n.cpp", "#include \"numeric/n.h\"\n#include \"base/a.h\"\n"},
      {"sampler/s.cpp", "// #include \"chain/chain.h\" in a comment starts no line\n"
                        "#include \"base/a.h\"\n#include \"numeric/n.h\"\n"},
      {"base/up.cpp", "#include \"base/a.h\"\n  # include \"report/r.h\"\n"},
      {"sampler/side.h", "#include \"linkage/l.h\"\n"},
      {"report/r.cpp", "#include \"elsewhere/e.h\"\n"},
      {"chain/c.cpp", "#include \"chain/chain.h\"\n#include \"sampler/s.h\"\n"},
      {"newfolder/x.cpp", "#include \"base/a.h\"\n"},
  };
  for (const auto& f : files) {
    fs::create_directories((dir / f.file).parent_path());
    WriteFile((dir / f.file).string(), f.text);
  }
  std::vector<fs::path> folders;
  for (const char* name : {"base", "numeric", "sampler", "report", "chain", "newfolder"}) {
    folders.push_back(dir / name);
  }
  std::vector<std::string> found = IncludesNotPointingDown(folders);
  std::vector<std::string> tails;
  for (const std::string& l : found) tails.push_back(l.substr(dir.string().size() + 1));
  std::sort(tails.begin(), tails.end());
  const std::vector<std::string> expected = {
      "base/up.cpp:2: base -> report",
      "newfolder/x.cpp:1: newfolder -> base",
      "report/r.cpp:1: report -> elsewhere",
      "sampler/side.h:1: sampler -> linkage",
  };
  EXPECT_EQ(tails, expected) << Joined(found);
}

}  // namespace
