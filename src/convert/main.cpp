// quorven-convert: VCF/BCF or PLINK input to a folder that quorven runs as it is.
#include <cstdio>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "run/message.h"

int main(int argc, char* argv[]) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const int status = RunConvert(args, stderr);
  // What was printed (the summary of the conversion, the usage) must have reached standard
  // output; when it could not, a conversion that would otherwise end with 0 fails.
  const int lost = FinishStandardOutput();
  return status == 0 && lost ? 1 : status;
}
