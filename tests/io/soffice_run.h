// LibreOffice as a reader of what ORLA writes: converts files with soffice (headless) and reads
// its CSV. Tests that use it skip where soffice is not installed (as on CI).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace orla::test {

inline bool SofficeInstalled() {
  return std::system("command -v soffice >/dev/null 2>&1") == 0;
}

// Skips the calling test when soffice is missing.
#define ORLA_NEED_SOFFICE()                                              \
  do {                                                                   \
    if (!::orla::test::SofficeInstalled()) GTEST_SKIP() << "no soffice"; \
  } while (0)

// A fresh directory for one test's files.
inline std::string SofficeWorkDir(const std::string& name) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("orla-lo-" + name + "-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

// Converts each input into outDir with the target ("csv:Text - txt - csv (StarCalc):...",
// "ods", ...), optionally through an import filter. A private profile per process keeps
// parallel runs apart. False when soffice failed.
inline bool SofficeConvert(const std::vector<std::string>& inputs, const std::string& target,
                           const std::string& outDir, const std::string& inFilter = {}) {
  std::string cmd = "soffice -env:UserInstallation=file:///tmp/orla-lo-profile-" +
                    std::to_string(getpid()) + " --headless";
  if (!inFilter.empty()) cmd += " --infilter=\"" + inFilter + "\"";
  cmd += " --convert-to '" + target + "' --outdir '" + outDir + "'";
  for (const std::string& in : inputs) cmd += " '" + in + "'";
  cmd += " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// The CSV filter with comma, double quote, UTF-8, and cells saved as shown.
inline const char* kSofficeShownCsv = "csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,false,true,true";

// Rows of fields of a CSV file as LibreOffice writes it (quotes doubled inside quoted fields).
inline std::vector<std::vector<std::string>> ReadCsvRows(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  const std::string text = ss.str();
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false, any = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = any = true;
    } else if (c == ',') {
      row.push_back(std::move(field));
      field.clear();
      any = true;
    } else if (c == '\n') {
      row.push_back(std::move(field));
      field.clear();
      rows.push_back(std::move(row));
      row.clear();
      any = false;
    } else if (c != '\r') {
      field += c;
      any = true;
    }
  }
  if (any) {
    row.push_back(std::move(field));
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace orla::test
