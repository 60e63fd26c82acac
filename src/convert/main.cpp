// quorven-convert: VCF/BCF or PLINK input to a folder that quorven runs as it is.
#include <cstdio>
#include <string>
#include <vector>

#include "convert/convert.h"

int main(int argc, char* argv[]) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const int status = RunConvert(args, stderr);
  std::fflush(stdout);
  return status;
}
