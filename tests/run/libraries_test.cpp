// The libraries each program of the build needs, read from its ELF file:
// the project's tool, tervin-grid, needs no BOINC library and holds no BOINC
// code in any build (a project's server has neither), while the BOINC
// build's program needs the library, which shows that the reading finds it
// where it is.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/grid.h"

namespace {

struct elf_names {
  std::string why;                   // "" when the file was read
  std::vector<std::string> needed;   // DT_NEEDED of the dynamic section
  std::vector<std::string> symbols;  // every name of the symbol tables
};

// The sections of a 64-bit ELF file, bounds-checked.
elf_names read_elf(const std::string &path)
{
  elf_names r;
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string data = ss.str();
  Elf64_Ehdr eh;
  if (data.size() < sizeof eh || memcmp(data.data(), ELFMAG, SELFMAG) != 0 || data[EI_CLASS] != ELFCLASS64) {
    r.why = "not a 64-bit ELF file";
    return r;
  }
  memcpy(&eh, data.data(), sizeof eh);
  auto section = [&](size_t i, Elf64_Shdr &sh) {
    size_t at = eh.e_shoff + i * eh.e_shentsize;
    if (i >= eh.e_shnum || eh.e_shentsize < sizeof sh || at + sizeof sh > data.size())
      return false;
    memcpy(&sh, data.data() + at, sizeof sh);
    return sh.sh_type == SHT_NOBITS || sh.sh_offset + sh.sh_size <= data.size();
  };
  auto string_at = [&](const Elf64_Shdr &strings, size_t offset) {
    if (offset >= strings.sh_size)
      return std::string();
    const char *s = data.data() + strings.sh_offset + offset;
    return std::string(s, strnlen(s, strings.sh_size - offset));
  };
  for (size_t i = 0; i < eh.e_shnum; i++) {
    Elf64_Shdr sh, strings;
    if (!section(i, sh) || !section(sh.sh_link, strings)) {
      r.why = "a section header out of the file";
      return r;
    }
    if (sh.sh_type == SHT_DYNAMIC) {
      for (size_t at = 0; at + sizeof(Elf64_Dyn) <= sh.sh_size; at += sizeof(Elf64_Dyn)) {
        Elf64_Dyn d;
        memcpy(&d, data.data() + sh.sh_offset + at, sizeof d);
        if (d.d_tag == DT_NEEDED)
          r.needed.push_back(string_at(strings, d.d_un.d_val));
      }
    } else if (sh.sh_type == SHT_SYMTAB || sh.sh_type == SHT_DYNSYM) {
      for (size_t at = 0; at + sizeof(Elf64_Sym) <= sh.sh_size; at += sizeof(Elf64_Sym)) {
        Elf64_Sym sym;
        memcpy(&sym, data.data() + sh.sh_offset + at, sizeof sym);
        r.symbols.push_back(string_at(strings, sym.st_name));
      }
    }
  }
  return r;
}

// The names among names that contain "boinc" (the libraries, the API's
// functions, its C++ names mangled).
std::vector<std::string> boinc_names(const std::vector<std::string> &names)
{
  std::vector<std::string> found;
  for (const std::string &n : names)
    if (n.find("boinc") != std::string::npos || n.find("BOINC") != std::string::npos)
      found.push_back(n);
  return found;
}

TEST(ProgramLibraries, TheProjectsToolHasNoBoincLibraryOrCode)
{
  struct row {
    const char *program;
    bool boinc;  // needs the BOINC library and calls it
  } rows[] = {
      {TERVIN_GRID_BINARY, false},
      {TERVIN_BINARY, grid_build},
  };
  for (const row &w : rows) {
    SCOPED_TRACE(w.program);
    elf_names e = read_elf(w.program);
    ASSERT_EQ(e.why, "");
    // The C library is needed by every dynamically linked program: the
    // dynamic section was found and read.
    bool libc = false;
    for (const std::string &n : e.needed)
      libc = libc || n.rfind("libc.so", 0) == 0;
    EXPECT_TRUE(libc) << testing::PrintToString(e.needed);
    EXPECT_FALSE(e.symbols.empty());
    EXPECT_EQ(!boinc_names(e.needed).empty(), w.boinc) << testing::PrintToString(e.needed);
    EXPECT_EQ(!boinc_names(e.symbols).empty(), w.boinc) << testing::PrintToString(boinc_names(e.symbols));
  }
}

}  // namespace
