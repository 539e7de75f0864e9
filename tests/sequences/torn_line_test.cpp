// The last line of a factors file that a write cut short: the beginning of
// a factor line (with the zero bytes a power cut leaves after it) is cut, a
// whole line without its line end gets one, however many zero bytes follow,
// and everything else stays: what the program never writes, and a tail too
// long to be a line of ours.
#include <gtest/gtest.h>

#include <string>

#include "common/messages.h"
#include "sequences/torn_line.h"
#include "test_util.h"

namespace {

// a followed by b (an operator+ of temporaries here trips a false warning
// of GCC 12).
std::string cat(std::string a, const std::string &b) { return a.append(b); }

TEST(TornLine, CutsTheBeginningOfALineAndEndsAWholeOne)
{
  const std::string whole = "751 | 6*5^3+1\n";
  // A power cut leaves as many zero bytes as it lost blocks of appends:
  // more than a line of ours, the tail of a shallow sieve's seconds.
  const std::string zeros(70000, '\0');
  const std::string long_note(70000, 'x');
  const struct {
    std::string before, after;
    const char *said;  // the start of the line printed, "" for none
  } cases[] = {
      {"", "", ""},
      {whole, whole, ""},
      {whole + "1499 | 4*5^3", whole, "WARNING: Cut the incomplete last line \"1499 | 4*5^3\" from"},
      {whole + "1499 | 4*5^3-", whole, "WARNING: Cut the incomplete last line"},
      {"1499 | 4", "", "WARNING: Cut the incomplete last line \"1499 | 4\" from"},
      {cat(whole + "1499 | 4*5^3", std::string(7, '\0')), whole,
       "WARNING: Cut the incomplete last line \"1499 | 4*5^3\" and 7 zero bytes after it from"},
      {cat(whole, std::string(4096, '\0')), whole, "WARNING: Cut an incomplete last line of 4096 zero bytes from"},
      {"751 | 6*5^3+1", whole, "Added the line end that the last line of"},
      {"751 | 6*5^3+1\r", "751 | 6*5^3+1\r\n", "Added the line end"},
      {cat("751 | 6*5^3+1", std::string(3, '\0')), whole, "WARNING: Cut 3 zero bytes after the last line of"},
      {whole + "# sent 2 May", whole + "# sent 2 May", ""},
      {whole + "1499 | 4*5^3x", whole + "1499 | 4*5^3x", ""},
      {cat(whole, std::string("1499 | 4*5^3\0x", 14)), cat(whole, std::string("1499 | 4*5^3\0x", 14)), ""},
      {cat(whole, zeros), whole, "WARNING: Cut an incomplete last line of 70000 zero bytes from"},
      {cat(whole + "1499 | 4*5^3", zeros), whole,
       "WARNING: Cut the incomplete last line \"1499 | 4*5^3\" and 70000 zero bytes after it from"},
      {cat("751 | 6*5^3+1", zeros), whole, "WARNING: Cut 70000 zero bytes after the last line of"},
      {zeros, "", "WARNING: Cut an incomplete last line of 70000 zero bytes from"},
      {whole + long_note, whole + long_note, ""},
      {cat(whole + "# sent 2 May", zeros), cat(whole + "# sent 2 May", zeros), ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "\"" << c.before.substr(0, 40) << "\" (" << c.before.size() << " bytes)");
    temp_dir dir;
    dir.write("factors.txt", c.before);
    std::string path = dir.file("factors.txt");
    run_error err;
    bool ok = false;
    std::string out = capture_stdout([&] { ok = mend_torn_line(path.c_str(), err); });
    EXPECT_TRUE(ok) << err.text;
    EXPECT_EQ(dir.read("factors.txt"), c.after);
    if (c.said[0] == '\0')
      EXPECT_EQ(out, "");
    else
      EXPECT_EQ(out.rfind(c.said, 0), 0u) << out;
  }
  // No file: none is made.
  temp_dir dir;
  run_error err;
  EXPECT_TRUE(mend_torn_line(dir.file("factors.txt").c_str(), err));
  EXPECT_FALSE(dir.exists("factors.txt"));
}

}  // namespace
