// orla-convert: converts a spreadsheet file from any format the library reads to any format it
// writes. Exit status: 0 done, 1 the input cannot be read, 2 usage (bad options, an unknown
// format, a sheet the input does not have, the output naming the input), 3 the output cannot
// be written (a file already there is left as it was).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace orla {

// Runs the command line (without the program name); help and listings go to out, messages and
// the log to err. The process-wide format parameters are as before when it returns.
int RunOrlaConvert(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace orla
