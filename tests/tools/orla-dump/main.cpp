// orla-dump FILE: prints a workbook as text, for comparing reader output with expected dumps.
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: orla-dump FILE\n");
    return 2;
  }
  std::fprintf(stderr, "orla-dump: no reader is registered yet\n");
  return 1;
}
