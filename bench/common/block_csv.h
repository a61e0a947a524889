// A block of clipboard CSV text (";" between fields) for paste benches: rows x cols fields,
// each the prefix and the field's running number.
#pragma once

#include <string>

namespace orla::bench {

inline std::string BlockCSV(int rows, int cols, const std::string& prefix) {
  std::string s;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      if (c) s += ';';
      s += prefix + std::to_string(r * cols + c);
    }
    s += '\n';
  }
  return s;
}

}  // namespace orla::bench
