// A range resumed from a checkpoint writes what one run of the whole range
// writes, factors and duplicates file byte for byte, and counts each term
// once, whatever an earlier run left in those files: the lines below the
// checkpoint (their terms were factored before it), lines past it (written
// before a kill, found again), a last line cut short or without its line
// end, lines converted to CRLF. Each case lays the files a stop or a kill
// leaves, from one run of the whole range, and a checkpoint of an older
// version (the prime and the count only), and resumes.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "build_list.h"
#include "test_util.h"

namespace {

// The bundled example from its depth: factors, and in the duplicates file
// terms factored again later in the range (as at P = 300007) among the many
// outside the sieve.
const std::vector<std::string> RANGE = {"-P", "600000", "-D", "dups.txt", "-q"};
constexpr uint64_t CHECKPOINT = 300007, KILLED_AT = 450000;  // the run went on to KILLED_AT

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string> &more)
{
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

// The lines of a factors file with p below `below`, and the others.
std::string lines_below(const std::string &text, uint64_t below, bool want_below = true)
{
  std::string out;
  for (size_t at = 0, end; at < text.size(); at = end + 1) {
    end = text.find('\n', at);
    if ((std::stoull(text.substr(at)) < below) == want_below)
      out += text.substr(at, end + 1 - at);
  }
  return out;
}

std::string crlf(const std::string &text)
{
  std::string out;
  for (char ch : text)
    out += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  return out;
}

size_t line_count(const std::string &text) { return (size_t)std::count(text.begin(), text.end(), '\n'); }

struct ResumedRange : testing::Test {
  static inline std::string example, factors, dups, failure;
  static inline std::vector<std::string> methods;

  static void SetUpTestSuite()
  {
    // Named methods: the order of the hits of one prime does not depend on
    // the start-up timing.
    methods = test_code_paths()[0].named;
    std::ifstream in(source_path("examples/tvndata.txt"), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    example = text.str();
    temp_dir dir;
    dir.write("tvndata.txt", example);
    run_result r = run_tervin(dir, with(RANGE, methods));
    factors = dir.read("factors.txt");
    dups = dir.read("dups.txt");
    if (r.status != 0)
      failure = "the uninterrupted run failed:\n" + r.out;
  }

  void SetUp() override { ASSERT_EQ(failure, ""); }
};

// The fixture must hold what the cases are about: a term with its factor
// below the checkpoint and another between the checkpoint and the kill,
// and lines of both files in that stretch.
TEST_F(ResumedRange, FixtureHoldsSecondFactorsAfterTheCheckpoint)
{
  std::map<std::string, uint64_t> first = smallest_factors(factors);
  size_t second_factors = 0;
  std::string after = lines_below(lines_below(dups, KILLED_AT), CHECKPOINT, false);
  for (const auto &[term, p] : smallest_factors(after))
    second_factors += first.count(term) != 0 && first[term] < CHECKPOINT;
  EXPECT_GE(second_factors, 2u);
  EXPECT_GE(line_count(lines_below(lines_below(factors, KILLED_AT), CHECKPOINT, false)), 2u);
}

TEST_F(ResumedRange, WritesWhatOneRunOfTheWholeRangeWrites)
{
  const std::string f_stop = lines_below(factors, CHECKPOINT), d_stop = lines_below(dups, CHECKPOINT);
  const std::string f_kill = lines_below(factors, KILLED_AT), d_kill = lines_below(dups, KILLED_AT);
  const std::string f_next = lines_below(factors, KILLED_AT, false), d_next = lines_below(dups, KILLED_AT, false);
  const std::string f_torn = f_next.substr(0, f_next.find('|') + 5), d_torn = d_next.substr(0, 9);
  const size_t f_last_at = f_kill.rfind('\n', f_kill.size() - 2) + 1;
  const std::string f_last = f_kill.substr(f_last_at, f_kill.size() - 1 - f_last_at);
  const struct {
    const char *name;
    std::string factors_before, dups_before;
    std::vector<std::string> threads;
    std::string line;  // printed by the resumed run
    std::string factors_after = factors, dups_after = dups;
  } cases[] = {
      {"stopped at the checkpoint", f_stop, d_stop, {}, ""},
      {"stopped, resumed with threads", f_stop, d_stop, {"-t", "3"}, ""},
      {"killed past the checkpoint", f_kill, d_kill, {}, ""},
      {"killed past the checkpoint, resumed with threads", f_kill, d_kill, {"-t", "4"}, ""},
      {"killed in a factor line", f_kill + f_torn, d_kill, {}, "WARNING: Cut the incomplete last line \"" + f_torn +
                                                                   "\" from `factors.txt'."},
      {"killed in a duplicate line", f_kill, d_kill + d_torn, {"-t", "2"},
       "WARNING: Cut the incomplete last line \"" + d_torn + "\" from `dups.txt'."},
      {"a power cut after a factor line began", f_kill + f_torn + std::string(3, '\0'), d_kill, {},
       "WARNING: Cut the incomplete last line \"" + f_torn + "\" and 3 zero bytes after it from `factors.txt'."},
      {"a power cut before a factor line was written", f_kill + std::string(4096, '\0'), d_kill, {},
       "WARNING: Cut an incomplete last line of 4096 zero bytes from `factors.txt'."},
      {"killed before the line end", f_kill.substr(0, f_kill.size() - 1), d_kill, {},
       "Added the line end that the last line of `factors.txt' had lost: \"" + f_last + "\"."},
      // Converted to CRLF: its lines are still the range's own, and stay as
      // they are.
      {"a factors file with CRLF line ends", crlf(f_kill), d_kill, {}, "", crlf(f_kill) + f_next},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    dir.write("tvndata.txt", example);
    dir.write("factors.txt", c.factors_before);
    dir.write("dups.txt", c.dups_before);
    dir.write("checkpoint.txt", "pmin=" + std::to_string(CHECKPOINT) + ",factor_count=" +
                                    std::to_string(line_count(f_stop)) + "\n");
    run_result r = run_tervin(dir, with(with(RANGE, methods), c.threads));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Resuming from checkpoint pmin=" + std::to_string(CHECKPOINT)), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
    EXPECT_EQ(dir.read("factors.txt"), c.factors_after);
    EXPECT_EQ(dir.read("dups.txt"), c.dups_after);
    // Each term once: the count the whole range's run ends with.
    EXPECT_NE(r.out.find("Found factors for " + std::to_string(line_count(factors)) + " terms in "),
              std::string::npos)
        << r.out;
  }
}

}  // namespace
