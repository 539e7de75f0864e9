// The lines a range finds in its factor files: only a line written exactly
// as save_factor writes it, with p in the range, counts as present (its line
// end converted to CRLF or not); a cut, reformatted or out-of-range line
// does not, so its factor is written again.
#include <gtest/gtest.h>

#include <string>

#include "common/messages.h"
#include "sequences/present_lines.h"
#include "test_util.h"

namespace {

TEST(PresentLines, only_identical_lines_of_the_range_count)
{
  present_lines lines;
  const struct {
    const char *line;
    uint64_t p;
    uint32_t k;
    int32_t c;
    uint32_t n;
    bool present;
  } cases[] = {
      {"1103 | 6*5^5+1", 1103, 6, 1, 5, true},
      {"1499 | 4*5^30-1", 1499, 4, -1, 30, true},
      {"1499 | 4*5^30-1", 1499, 4, 1, 30, false},   // other sign
      {"1499 | 4*5^30-1", 1499, 4, -1, 3, false},   // other n
      {"1499 | 4*5^3", 1499, 4, -1, 3, false},      // cut short by a crash
      {"1499 | 4*5^30+", 1499, 4, 1, 30, false},    // cut short by a crash
      {"01103 | 6*5^5+1", 1103, 6, 1, 5, false},    // written otherwise
      {"1103 |  6*5^5+1", 1103, 6, 1, 5, false},
      {"1103 | 6*5^05+1", 1103, 6, 1, 5, false},
      {"1103 | 6*5^5+1 ", 1103, 6, 1, 5, false},
      {"1103 | 6*5^5+1\r", 1103, 6, 1, 5, true},    // a CRLF line end
      {"1103 | 6*5^5+1\r\r", 1103, 6, 1, 5, false},
      {"1103 | 6*5^5\r+1", 1103, 6, 1, 5, false},
      {"1103 | 7*5^5+1", 1103, 7, 1, 5, false},      // odd k: no term of a sieve file
      {"999 | 6*5^5+1", 999, 6, 1, 5, false},       // below the range
      {"2003 | 6*5^5+1", 2003, 6, 1, 5, false},     // above it
      {"2000 | 6*5^0+1", 2000, 6, 1, 0, true},      // its last prime, n = 0
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    temp_dir dir;
    std::string path = dir.file("factors.txt");
    dir.write("factors.txt", std::string("751 | 6*5^3+1\n") + c.line + "\n");
    run_error err;
    EXPECT_TRUE(note_present_lines(lines, path.c_str(), 1000, 2000, err));
    EXPECT_EQ(line_present(lines, path.c_str(), c.k, c.c, c.n, c.p), c.present);
    EXPECT_FALSE(line_present(lines, path.c_str(), 6, 1, 3, 751));  // outside the range
    EXPECT_FALSE(line_present(lines, dir.file("dups.txt").c_str(), c.k, c.c, c.n, c.p));  // another file
    forget_present_lines(lines);
    EXPECT_FALSE(line_present(lines, path.c_str(), c.k, c.c, c.n, c.p));
  }
}

TEST(PresentLines, a_file_without_lines_to_read_notes_nothing)
{
  present_lines lines;
  temp_dir dir;
  run_error err;
  EXPECT_TRUE(note_present_lines(lines, dir.file("missing.txt").c_str(), 1000, 2000, err));
  EXPECT_TRUE(note_present_lines(lines, "/dev/null", 1000, 2000, err));
  EXPECT_FALSE(line_present(lines, "/dev/null", 6, 1, 5, 1103));
  EXPECT_FALSE(err.set);
  forget_present_lines(lines);
}

// A file that cannot be opened for another reason than being missing comes
// back as the range's error instead of ending the run.
TEST(PresentLines, a_file_that_cannot_be_opened_is_an_error)
{
  present_lines lines;
  temp_dir dir;
  dir.write("factors.txt", "1103 | 6*5^5+1\n");
  std::string path = dir.file("factors.txt/inside.txt");
  run_error err;
  EXPECT_FALSE(note_present_lines(lines, path.c_str(), 1000, 2000, err));
  EXPECT_STREQ(err.text, ("Failed to open input file `" + path + "': Not a directory.").c_str());
  forget_present_lines(lines);
}

}  // namespace
