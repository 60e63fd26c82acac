// quorven-convert: VCF/BCF or PLINK input to a folder that quorven runs as it is.
#include <cstdio>
#include <string>
#include <vector>

#include "base/message.h"
#include "convert/convert.h"

// What was printed (the summary of the conversion, the usage) must have reached standard
// output; when it could not, a conversion that would otherwise end with 0 fails.
int main(int argc, char* argv[]) {
  return RunToolEntry(
      [](int count, char* words[]) {
        return RunConvert(std::vector<std::string>(words + 1, words + count), stderr);
      },
      argc, argv);
}
