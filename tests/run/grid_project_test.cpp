// The project's side of a BOINC project as docs/boinc.md sets it up, played
// from the server's side: the files of docs/boinc/ (which the docs show as
// they are) in a project folder, the daemons' command lines read as BOINC's
// server 1.6.2 reads them, and the scripts run with the arguments its
// validator and assimilator pass, on results of the test's sieve file, from
// validation to a renewed sieve file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "grid_fixture.h"
#include "test_util.h"

namespace {

using namespace grid_fixture;

const std::string DOCS = std::string(TERVIN_SOURCE_DIR) + "/docs/boinc";

std::string read_file(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The contents of the fenced blocks of a Markdown text, each with its last
// line end.
std::vector<std::string> fenced_blocks(const std::string &markdown)
{
  std::vector<std::string> blocks;
  std::istringstream in(markdown);
  std::string line, block;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line.rfind("```", 0) == 0) {
      if (inside)
        blocks.push_back(block);
      block.clear();
      inside = !inside;
    } else if (inside) {
      block += line + "\n";
    }
  }
  return blocks;
}

TEST(BoincProject, TheDocsShowEveryFileOfTheProjectAsItIs)
{
  const std::string markdown = read_file(std::string(TERVIN_SOURCE_DIR) + "/docs/boinc.md");
  std::vector<std::string> blocks = fenced_blocks(markdown);
  std::vector<std::string> files = list_folder(DOCS);
  ASSERT_FALSE(files.empty());
  for (const std::string &name : files) {
    SCOPED_TRACE(name);
    const std::string content = read_file(DOCS + "/" + name);
    EXPECT_NE(std::find(blocks.begin(), blocks.end(), content), blocks.end()) << "shown otherwise, or not at all";
    EXPECT_TRUE(has(markdown, "`docs/boinc/" + name + "`")) << "not named";
  }
}

// The <cmd> of each <daemon> of docs/boinc/daemons.xml.
std::vector<std::string> daemon_commands()
{
  std::vector<std::string> commands;
  const std::string xml = read_file(DOCS + "/daemons.xml");
  std::regex cmd("<cmd>([^<]*)</cmd>");
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), cmd); it != std::sregex_iterator(); ++it)
    commands.push_back((*it)[1]);
  return commands;
}

// The value of `option` in the daemon's command line whose program is
// `daemon`: the word after it. Server 1.6.2 takes a script option's value as
// the script's name, run as PROJ/bin/NAME with the daemon's default
// arguments; a value of more than a name ("tvn_check files") it splits so
// that no word matches a macro. So "" unless the value is one plain word.
std::string option_of(const std::string &daemon, const std::string &option)
{
  for (const std::string &cmd : daemon_commands()) {
    std::istringstream in(cmd);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
      words.push_back(w);
    if (words.empty() || words[0] != daemon)
      continue;
    for (size_t i = 1; i + 1 < words.size(); i++)
      if (words[i] == option)
        return std::regex_match(words[i + 1], std::regex("[A-Za-z0-9_.-]+")) ? words[i + 1] : "";
  }
  return "";
}

void copy_file(const std::string &from, const std::string &to, mode_t mode)
{
  std::ofstream(to, std::ios::binary) << read_file(from);
  ASSERT_EQ(chmod(to.c_str(), mode), 0) << to;
}

// A project folder laid out as docs/boinc.md's steps leave it: the tool and
// the scripts in bin/, the first sieve file and the store in tvn/, results
// in the upload folder's fan-out.
struct project : temp_dir {
  project()
  {
    for (const char *folder : {"bin", "tvn", "tvn/store", "upload", "upload/1a"})
      EXPECT_EQ(mkdir(file(folder).c_str(), 0755), 0) << folder;
    copy_file(TERVIN_GRID_BINARY, file("bin/tervin-grid"), 0755);
    for (const char *script : {"tvn_check", "tvn_compare", "tvn_merge"})
      copy_file(DOCS + "/" + script, file(std::string("bin/") + script), 0755);
    write("tvn/tvndata_0.txt", fixture().sieve_file());
  }
  // A result's output file as the upload handler stores it.
  std::string result(const std::string &name, const std::string &content) const
  {
    write("upload/1a/" + name, content);
    return file("upload/1a/" + name);
  }
  // The script `name` run by a daemon: from the daemon's folder beside
  // bin/, as ../bin/NAME, with the arguments of BOINC's macros.
  run_result daemon_runs(const std::string &name, const std::vector<std::string> &args) const
  {
    run_setup s;
    s.program = "/bin/sh";
    std::vector<std::string> words = {"-c", "cd bin && exec ../bin/\"$0\" \"$@\"", name};
    words.insert(words.end(), args.begin(), args.end());
    return run_tervin(*this, words, s);
  }
};

TEST(BoincProject, TheDaemonsScriptsTakeResultsFromValidationToTheRenewedSieveFile)
{
  const sieve_fixture &f = fixture();
  const std::string init = option_of("script_validator", "--init_script");
  const std::string compare = option_of("script_validator", "--compare_script");
  const std::string assimilate = option_of("script_assimilator", "--script");
  ASSERT_NE(init, "") << "the validator's init script is not given by name alone";
  ASSERT_NE(compare, "") << "the validator's compare script is not given by name alone";
  ASSERT_NE(assimilate, "") << "the assimilator's script is not given by name alone";
  // Both daemons serve the application of docs/boinc/project_app.xml.
  std::smatch app;
  const std::string app_xml = read_file(DOCS + "/project_app.xml");
  ASSERT_TRUE(std::regex_search(app_xml, app, std::regex("<name>([^<]*)</name>")));
  EXPECT_EQ(option_of("script_validator", "--app"), app[1]);
  EXPECT_EQ(option_of("script_assimilator", "--app"), app[1]);

  project proj;
  // Four results of the unit tvn_1001_9000, named as the output template
  // names them: one plain, one of a run that was resumed (a larger factor of
  // a term found before its checkpoint, lines repeated), one with a false
  // line, one that lacks a term's smallest factor.
  const std::string plain = f.result(1001, 9000);
  auto [twice, ps] = f.twice_factored(1001, 9000);
  std::string without = plain;
  without.erase(without.find(line_of(ps.first, twice)), line_of(ps.first, twice).size());
  const std::string r0 = proj.result("tvn_1001_9000_0_r1804289383_0", plain);
  const std::string r1 =
      proj.result("tvn_1001_9000_1_r846930886_0", plain + line_of(ps.second, twice) + plain.substr(0, plain.find('\n') + 1));
  const std::string false_line = proj.result("tvn_1001_9000_2_r1681692777_0", plain + "1009 | 2*5^7+1\n");
  const std::string short_one = proj.result("tvn_1001_9000_3_r1714636915_0", without + line_of(ps.second, twice));

  // The validator: the init script on each result's files, the compare
  // script on two results' files.
  struct call {
    std::string script;
    std::vector<std::string> args;
    int status;
  } validation[] = {
      {init, {r0}, 0},           {init, {r1}, 0},           {init, {false_line}, 1},
      {init, {short_one}, 0},    {compare, {r0, r1}, 0},    {compare, {r1, r0}, 0},
      {compare, {r0, short_one}, 1},
  };
  for (const call &c : validation) {
    SCOPED_TRACE(c.script + " " + testing::PrintToString(c.args));
    run_result r = proj.daemon_runs(c.script, c.args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
  }
  EXPECT_FALSE(proj.exists("tvn/store/factors.txt"));

  // The assimilator: WU_ID FILES for the canonical result; --error MASK
  // WU_NAME WU_ID BATCH for a unit without one.
  run_result merged = proj.daemon_runs(assimilate, {"57", r1});
  ASSERT_EQ(merged.status, 0) << merged.out << merged.err;
  EXPECT_EQ(proj.read("tvn/store/factors.txt"), plain + line_of(ps.second, twice));
  EXPECT_EQ(proj.read("tvn/store/done.txt"), "1001 9000\n");
  run_result failed = proj.daemon_runs(assimilate, {"--error", "6", "tvn_9001_20000", "58", "0"});
  EXPECT_EQ(failed.status, 0) << failed.out << failed.err;
  EXPECT_TRUE(has(proj.read("tvn/store/tervin-grid.log"), "its range 9001..20000 is not done"))
      << proj.read("tvn/store/tervin-grid.log");
  EXPECT_EQ(proj.read("tvn/store/done.txt"), "1001 9000\n");
  // The same range cut again as one unit, and its result merged.
  const std::string again = proj.result("tvn_9001_20000_0_r424238335_0", f.result(9001, 20000));
  ASSERT_EQ(proj.daemon_runs(assimilate, {"59", again}).status, 0);
  EXPECT_EQ(proj.read("tvn/store/done.txt"), "1001 9000\n9001 20000\n");

  // The next sieve file, from the project folder as in the docs.
  run_result renewed =
      grid(proj, {"renew", "-i", "tvn/tvndata_0.txt", "--store", "tvn/store", "-o", "tvn/tvndata_1.txt"});
  ASSERT_EQ(renewed.status, 0) << renewed.err;
  EXPECT_TRUE(has(proj.read("tvn/tvndata_1.txt"), "// Sieved to 20000 by the test\n"))
      << proj.read("tvn/tvndata_1.txt");
}

TEST(BoincProject, TheInputTemplateOverridesNoneOfTheUnitsOwnSettings)
{
  // create_work reads the template after its command line, so an element
  // of the template would beat the option of the same name that split
  // writes for each unit (its estimate above all).
  project proj;
  run_result r =
      grid(proj, {"split", "-i", "tvn/tvndata_0.txt", "-p", "1001", "-P", "30000", "-n", "2", "--rate", "1000"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::regex option("--([a-z_]+) ");
  std::vector<std::string> names;
  for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), option); it != std::sregex_iterator(); ++it)
    names.push_back((*it)[1]);
  EXPECT_NE(std::find(names.begin(), names.end(), "rsc_fpops_est"), names.end()) << r.out;
  const std::string input = read_file(DOCS + "/tervin_in");
  for (const std::string &name : names)
    EXPECT_FALSE(has(input, "<" + name + ">")) << name;
  // The templates the commands name are the docs' own.
  std::smatch templates;
  ASSERT_TRUE(std::regex_search(r.out, templates,
                                std::regex("--wu_template templates/([a-z_]+) --result_template templates/([a-z_]+) ")));
  EXPECT_FALSE(read_file(DOCS + "/" + templates[1].str()).empty()) << templates[1];
  EXPECT_FALSE(read_file(DOCS + "/" + templates[2].str()).empty()) << templates[2];
}

}  // namespace
