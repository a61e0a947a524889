// The orla-convert program; tools/convert.h describes it.
#include <string>
#include <vector>

#include "tools/convert.h"

int main(int argc, char** argv) {
  return orla::RunOrlaConvert(std::vector<std::string>(argv + 1, argv + argc), stdout, stderr);
}
