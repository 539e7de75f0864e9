// Every case of tests/malformed run end to end: the program meets a bad (or
// oddly written but valid) input file with the expected exit status and
// message, and never changes the user's files on the way: the sieve file and
// the cache file stay byte-identical, and after an error so do the work file
// and the checkpoint.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

namespace fs = std::filesystem;

// Extension of a case file -> the name the program reads it under.
const std::map<std::string, std::string> placed_as = {
    {".abcd", "tvndata.txt"},  {".work", "tvnwork.txt"},
    {".ckpt", "checkpoint.txt"}, {".bin", "tvncache.bin"},
    {".args", "tervin-command-line.txt"},
};

const std::string cases_dir = source_path("tests/malformed");

std::string slurp(const fs::path &path)
{
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

struct expectation {
  std::vector<std::string> args;
  int status = -1;
  std::vector<std::string> lines;
};

expectation read_expect(const std::string &name)
{
  expectation e;
  std::istringstream in(slurp(cases_dir + "/" + name + ".expect"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("args:", 0) == 0) {
      std::istringstream words(line.substr(5));
      for (std::string w; words >> w;)
        e.args.push_back(w);
    } else if (line.rfind("status:", 0) == 0) {
      e.status = std::stoi(line.substr(7));
    } else if (line.rfind("line: ", 0) == 0) {
      e.lines.push_back(line.substr(6));
    }
  }
  return e;
}

// Screen output as lines: a status line ends with a carriage return and is
// padded with blanks when a shorter line overwrites it.
std::vector<std::string> screen_lines(const std::string &out)
{
  std::vector<std::string> lines;
  std::string cur;
  for (char ch : out) {
    if (ch == '\n' || ch == '\r') {
      cur.erase(cur.find_last_not_of(' ') + 1);
      lines.push_back(cur);
      cur.clear();
    } else {
      cur += ch;
    }
  }
  if (!cur.empty())
    lines.push_back(cur);
  return lines;
}

std::vector<std::string> case_names()
{
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(cases_dir))
    if (entry.path().extension() == ".expect")
      names.push_back(entry.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

class MalformedInput : public testing::TestWithParam<std::string> {};

TEST_P(MalformedInput, GivesItsMessageAndStatusAndLeavesTheFilesAlone)
{
  const std::string name = GetParam();
  const expectation e = read_expect(name);
  ASSERT_NE(e.status, -1) << name << ".expect has no status";

  temp_dir dir;
  bool own_sieve = false;
  for (const auto &[ext, target] : placed_as) {
    fs::path src = fs::path(cases_dir) / (name + ext);
    if (fs::exists(src)) {
      dir.write(target, slurp(src));
      own_sieve = own_sieve || ext == ".abcd";
    }
  }
  if (!own_sieve)
    dir.write("tvndata.txt", slurp(fs::path(cases_dir) / "base" / "tvndata.txt"));

  std::map<std::string, std::string> before;
  for (const auto &[ext, target] : placed_as)
    if (dir.exists(target))
      before[target] = dir.read(target);

  run_result r = run_tervin(dir, e.args);
  EXPECT_EQ(r.signal, 0) << "ended by a signal\n" << r.out << r.err;
  EXPECT_EQ(r.status, e.status) << r.out << r.err;

  std::vector<std::string> lines = screen_lines(r.out);
  for (const std::string &want : e.lines)
    EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end())
        << "missing line: " << want << "\noutput:\n" << r.out;

  for (const auto &[target, content] : before) {
    bool must_stay = target == "tvndata.txt" || target == "tvncache.bin" || r.status != 0;
    if (!must_stay)
      continue;
    EXPECT_TRUE(dir.exists(target)) << target << " was removed";
    EXPECT_TRUE(dir.read(target) == content) << target << " was changed";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MalformedInput, testing::ValuesIn(case_names()),
                         [](const testing::TestParamInfo<std::string> &param) { return param.param; });

}  // namespace
