// The ABCD reader and writer in-process: what lands in the sequence table,
// the depth rule, the reports, and the writer's layout. The reader's error
// messages are checked end to end in cli_test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/globals.h"
#include "sequences/abcd.h"
#include "sequences/seqs.h"
#include "table_fixture.h"
#include "test_util.h"

namespace {

// Sieve files go through the reader and writer in this process, and the resulting table, the
// captured stdout and the rewritten file are compared with exact expected values. read_file writes
// the text to a temporary folder, reads it into a table and returns a read_result made of copies,
// with entries() turning the table's arrays into comparable seq_entry values. rewrite builds on
// read_file: it loads a table, then writes it back over the same path. Stdout captures must follow
// one another, since GoogleTest allows one at a time, and tables are freed once their contents
// have been copied.
struct seq_entry {
  uint32_t k;
  int32_t c;
  std::vector<uint32_t> n;
  bool operator==(const seq_entry &) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print both lists when an
// EXPECT_EQ on entries fails. Only the sign of c is shown, so any positive c prints as +1 and any
// other as -1.
std::ostream &operator<<(std::ostream &os, const seq_entry &s)
{
  os << s.k << "*5^n" << (s.c > 0 ? "+1" : "-1") << " [";
  for (uint32_t n : s.n)
    os << " " << n;
  return os << " ]";
}

std::vector<seq_entry> entries(const seq_table &t)
{
  std::vector<seq_entry> list;
  // The pointer pair n_list, n_list + n_count picks the vector's range constructor, so the
  // exponents are copied and stay valid after free_seqs.
  for (uint32_t i = 0; i < t.count; i++)
    list.push_back({t.seqs[i].k, t.seqs[i].c, {t.seqs[i].n_list, t.seqs[i].n_list + t.seqs[i].n_count}});
  return list;
}


// Holds no pointer into the table, so a result may outlive the table it was read from.
struct read_result {
  uint32_t terms;
  std::string error;  // the reader's error, "" when none
  std::string out;
  std::vector<seq_entry> seqs;
  uint64_t pmin;   // afterwards
  uint64_t depth;  // the table's
};

// Reads `content` as the sieve file `name` with pmin set to `start` into t
// (emptied first).
read_result read_file(seq_table &t, const temp_dir &dir, const std::string &content, uint64_t start = 0,
                      const std::string &name = "tvndata.txt")
{
  dir.write(name, content);
  // Sequences left from an earlier read would otherwise mix with the new ones when a caller reuses
  // its table.
  free_seqs(t);
  std::string path = dir.file(name);
  testing::internal::CaptureStdout();
  // The reader may change this variable: a start of 0 can come back as the depth named in a
  // header.
  uint64_t pmin = start;
  run_error err;
  uint32_t terms = read_abcd_file(path.c_str(), pmin, t, err);
  std::string out = testing::internal::GetCapturedStdout();
  return {terms, err.text, out, entries(t), pmin, t.depth};
}

// The same into a table of its own, freed afterwards.
read_result read_file(const temp_dir &dir, const std::string &content, uint64_t start = 0,
                      const std::string &name = "tvndata.txt")
{
  seq_table t;
  read_result r = read_file(t, dir, content, start, name);
  free_seqs(t);
  return r;
}

// The bracket holds the first exponent and each later line the step to the next: 10, 10+4=14,
// 14+16=30, 30+0=30. A zero step thus repeats an exponent, and the repeat counts as a term, giving
// 4 + 2 = 6 terms.
TEST(AbcdReader, SkipsCommentsAndBlankLinesAndIgnoresTrailingText)
{
  temp_dir dir;
  read_result r = read_file(dir,
                            "# made by hand\n"
                            "\n"
                            "  ABCD 4*5^$a-1 [10] // Sieved to 1000000000 with kolmar\r\n"
                            "4\r\n"
                            "   \t\n"
                            "\t16 trailing words\n"
                            "  # 99\n"
                            "0\n"
                            "ABCD 6*5^$a+1 [3]\n"
                            "+2\n");
  EXPECT_EQ(r.terms, 6u);
  EXPECT_EQ(r.seqs, (std::vector<seq_entry>{{4, -1, {10, 14, 30, 30}}, {6, 1, {3, 5}}}));
  EXPECT_EQ(r.pmin, 1000000000u);
  EXPECT_EQ(r.out, "Read 6 terms for 2 sequences from ABCD format file `" + dir.file("tvndata.txt") + "'.\n");
}

TEST(AbcdReader, CountsWithoutPluralWhenOne)
{
  temp_dir dir;
  read_result r = read_file(dir, "ABCD 4*5^$a-1 [10]\n", 0, "one.txt");
  EXPECT_EQ(r.terms, 1u);
  EXPECT_EQ(r.out, "Read 1 term for 1 sequence from ABCD format file `" + dir.file("one.txt") + "'.\n");
}

// 4294967290 + 5 = 4294967295, which is 2^32 - 1, the last value that fits the 32-bit exponent.
TEST(AbcdReader, ExponentMayReachTheLargest32BitValue)
{
  temp_dir dir;
  read_result r = read_file(dir, "ABCD 4*5^$a-1 [4294967290]\n5\n");
  EXPECT_EQ(r.seqs, (std::vector<seq_entry>{{4, -1, {4294967290u, 4294967295u}}}));
}

TEST(AbcdReader, FilesThatAreNoSieveFilesGiveZeroTerms)
{
  // The first case has a good header after a stray number, and still nothing is read: the first
  // line that is neither blank nor a comment decides.
  for (std::string content : {"123\nABCD 4*5^$a-1 [10]\n", "# a comment\n\n-5\n", "ABC 4*5^$a-1\n10\n",
                              "ABCD 4*5^$a-1\n", "ABCD\n", "# only a comment\n", ""}) {
    temp_dir dir;
    read_result r = read_file(dir, content);
    EXPECT_EQ(r.terms, 0u) << content;
    EXPECT_TRUE(r.seqs.empty() || content.empty()) << content;
  }
}

TEST(AbcdReader, DepthRule)
{
  // A start of 0 means no pmin yet, so the first depth found is taken over. A nonzero pmin stays,
  // with a warning only if the header's depth differs. In the sixth case the first header sets
  // pmin to 5000, so the second header's 6000 is compared with that and warns although the start
  // was 0. The table's depth ignores the start value.
  struct {
    const char *content;
    uint64_t start, pmin_after;
    const char *warning;  // depth printed in the warning, or nullptr
    uint64_t depth;       // the table's: the first header's that names one
  } cases[] = {
      {"ABCD 4*5^$a-1 [10]\n", 0, 0, nullptr, 0},
      {"ABCD 4*5^$a-1 [10]\n", 77, 77, nullptr, 0},
      {"ABCD 4*5^$a-1 [10] // Sieved to 5000\n", 0, 5000, nullptr, 5000},
      {"ABCD 4*5^$a-1 [10] // Sieved to 5000\n", 5000, 5000, nullptr, 5000},
      {"ABCD 4*5^$a-1 [10] // Sieved to 5000\n", 77, 77, "--pmin=77 from command line overrides pmin=5000", 5000},
      {"ABCD 4*5^$a-1 [10] // Sieved to 5000\nABCD 6*5^$a+1 [3] // Sieved to 6000\n", 0, 5000,
       "--pmin=5000 from command line overrides pmin=6000", 5000},
      {"ABCD 4*5^$a-1 [10]\nABCD 6*5^$a+1 [3] // Sieved to 6000\n", 0, 6000, nullptr, 6000},
  };
  for (const auto &c : cases) {
    temp_dir dir;
    read_result r = read_file(dir, c.content, c.start);
    EXPECT_EQ(r.pmin, c.pmin_after) << c.content;
    EXPECT_EQ(r.depth, c.depth) << c.content;
    std::string warning = c.warning == nullptr
                              ? ""
                              : std::string("WARNING: ") + c.warning + " from `" + dir.file("tvndata.txt") + "'\n";
    // Whatever precedes the "Read " report must be exactly the warning, or nothing.
    EXPECT_EQ(r.out.substr(0, r.out.find("Read ")), warning) << c.content;
  }
}

// Reads `input`, writes it back with k_delete and returns what was written.
std::string rewrite(const temp_dir &dir, const std::string &input, uint64_t depth, uint32_t k_delete,
                    std::string *out = nullptr)
{
  seq_table t;
  // This read finishes its own capture, so the one started below holds only what the writer
  // prints.
  read_file(t, dir, input);
  std::string path = dir.file("tvndata.txt");
  testing::internal::CaptureStdout();
  write_abcd_file(t, depth, path.c_str(), k_delete);
  std::string printed = testing::internal::GetCapturedStdout();
  free_seqs(t);
  if (out != nullptr)
    *out = printed;
  return dir.read("tvndata.txt");
}


// Deleting k=4 removes the sequence whose header came first, so the new depth moves to the k=6
// header and replaces the old 7 there. The three terms left are 3 for k=6, and 1 and 1+2=3 for
// k=8.
TEST(AbcdWriter, PutsTheDepthOnTheFirstWrittenHeaderOnly)
{
  temp_dir dir;
  std::string out;
  std::string written = rewrite(dir,
                                "ABCD 4*5^$a-1 [10] // Sieved to 7 with someone\n4\n16\n0\n"
                                "ABCD 6*5^$a+1 [3] // Sieved to 7\n"
                                "# comment\nABCD 8*5^$a+1 [1]\n2\n",
                                1000000000, 4, &out);
  EXPECT_EQ(written,
            "ABCD 6*5^$a+1 [3] // Sieved to 1000000000 with kolmar\n"
            "ABCD 8*5^$a+1 [1]\n"
            "2\n");
  std::string path = dir.file("tvndata.txt");
  EXPECT_EQ(out, "Removed all 4 terms for sequence 4*5^n-1 from the sieve.\n"
                 "Wrote 3 terms for 2 sequences to ABCD format file `" +
                     path + "'.\n");
  EXPECT_EQ(dir.list(), std::vector<std::string>{"tvndata.txt"});  // no temporary left
}

// A depth of 0 writes no "Sieved to" text, and k_delete 2 matches no sequence, so the file must
// come back byte for byte, zero step included.
TEST(AbcdWriter, RoundTripsWhenNothingIsDeleted)
{
  temp_dir dir;
  std::string input = "ABCD 4*5^$a-1 [10]\n4\n16\n0\nABCD 4*5^$a+1 [3]\n";
  std::vector<seq_entry> before = read_file(dir, input).seqs;
  EXPECT_EQ(rewrite(dir, input, 0, 2), input);
  EXPECT_EQ(read_file(dir, dir.read("tvndata.txt")).seqs, before);
}

// Deletion goes by k alone, so both the -1 and the +1 sequence go, and the file remains but is
// empty.
TEST(AbcdWriter, DeletesEverySequenceOfTheMultiplier)
{
  temp_dir dir;
  std::string out;
  EXPECT_EQ(rewrite(dir, "ABCD 4*5^$a-1 [10]\n4\nABCD 4*5^$a+1 [3]\n", 0, 4, &out), "");
  EXPECT_EQ(out, "Removed all 2 terms for sequence 4*5^n-1 from the sieve.\n"
                 "Removed all 1 terms for sequence 4*5^n+1 from the sieve.\n"
                 "Wrote 0 terms for 0 sequences to ABCD format file `" +
                     dir.file("tvndata.txt") + "'.\n");
}

TEST(AbcdWriter, KeepsThePermissionsOfTheFileItReplaces)
{
  temp_dir dir;
  // The file must exist before its mode can be set. 0640 differs from the 0644 a newly created
  // file commonly gets under umask 022, so a lost mode would show.
  dir.write("tvndata.txt", "");
  std::filesystem::permissions(dir.file("tvndata.txt"), std::filesystem::perms(0640));
  rewrite(dir, "ABCD 4*5^$a-1 [10]\n", 0, 2);
  EXPECT_EQ(std::filesystem::status(dir.file("tvndata.txt")).permissions(), std::filesystem::perms(0640));
}

TEST(AbcdWriter, UncreatableFileGivesAWarningAndNoReport)
{
  temp_dir dir;
  seq_table t;
  read_file(t, dir, "ABCD 4*5^$a-1 [10]\n");
  // The parent folder does not exist, so creating the file fails. The writer is called directly
  // because rewrite uses a path that can be written. It returns after the warning instead of
  // ending the process, and the exact comparison rules out a "Wrote" line.
  std::string path = dir.file("missing/tvndata.txt");
  testing::internal::CaptureStdout();
  write_abcd_file(t, 0, path.c_str(), 0);
  std::string out = testing::internal::GetCapturedStdout();
  free_seqs(t);
  EXPECT_EQ(out, "WARNING: Failed to open output file `" + path + "': No such file or directory.\n");
}

}  // namespace
