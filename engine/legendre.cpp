// Legendre symbol tables. p divides k*5^n+c only if -c*k*5^n is a square
// mod p, which depends on n mod 2 and on the Legendre symbol of -c*s (or of
// -5*c*s), s the square-free part of k: a periodic function of (p-1)/2.
// Each sequence gets one period of it as a bitmap; the periods are merged
// into few combined moduli. A table of M bits is built from the primes of e
// and tables of squares (legendre_build.cpp), which for the largest M still
// takes a while, so the tables can be kept in a binary cache file (header,
// 28-byte index records, then the tables, all little-endian 32-bit words).
// A failure (a damaged cache, a table too large, memory, a failed write)
// comes back to the caller in a run_error, with the tables left to free.
#include "engine/legendre.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>

#include "common/globals.h"
#include "common/messages.h"
#include "common/replace_file.h"
#include "engine/subseq.h"
#include "sequences/xfile.h"

namespace {

constexpr uint32_t CACHE_MAGIC = 0x44332211u;
constexpr uint32_t CACHE_VERSION = 1;
constexpr uint32_t CACHE_WIDTH = 4;   // bytes per word
constexpr uint32_t RECORD_WORDS = 7;  // k, c, M, parity, W, offset, checksum
constexpr uint32_t RECORD_SIZE = RECORD_WORDS * 4;
constexpr uint32_t HEADER_WORDS = 6;

// 2147483647 / (square-free part of 5): keeps 10*s and 5*s within 32 bits.
constexpr uint32_t SQUAREFREE_LIMIT = 429496729u;
constexpr uint32_t MODULUS_FLOOR = 1u << 30;  // every combined modulus is at least this

struct cache_record {
  uint32_t k, c, M, parity, W, offset, checksum;
};

// The cache file while build_legendre_tables reads it, a local of that.
struct open_cache {
  FILE *file = nullptr;
  const char *path = nullptr;
  cache_record *records = nullptr;
  uint32_t record_count = 0;
  uint64_t data_start = 0;  // byte offset of the data area
  uint64_t data_words = 0;  // words in the data area
  uint32_t loaded = 0;
  bool unused = false;  // not a file this program wrote: none of its tables is taken
};

uint32_t isqrt(uint32_t x)
{
  uint32_t r = (uint32_t)std::sqrt((double)x);
  while ((uint64_t)r * r > x)
    r--;
  while ((uint64_t)(r + 1) * (r + 1) <= x)
    r++;
  return r;
}

// Jacobi symbol (a/b) for odd b > 0; b may exceed 32 bits, as 2j+1 does for
// tables of more than 2^31 bits.
int jacobi64(int64_t a, uint64_t b)
{
  int sign = 1;
  if (a < 0) {
    if (b % 4 == 3)
      sign = -sign;
    a = -a;
  }
  uint64_t x = (uint64_t)a % b, y = b;
  while (x != 0) {
    while (x % 2 == 0) {
      x /= 2;
      if (y % 8 == 3 || y % 8 == 5)
        sign = -sign;
    }
    uint64_t t = x;
    x = y;
    y = t;
    if (x % 4 == 3 && y % 4 == 3)
      sign = -sign;
    x %= y;
  }
  return y == 1 ? sign : 0;
}

bool read_words(open_cache &cache, uint32_t *dst, size_t count, run_error &err)
{
  if (fread(dst, 4, count, cache.file) == count)
    return true;
  set_error(err, "Failed read from cache file `%s'.", cache.path);
  return false;
}

// The header's fields, in the order they are checked; false with the error.
bool check_header(const uint32_t *header, const char *path, run_error &err)
{
  const char *wrong = header[1] != CACHE_VERSION ? "wrong version"
                      : header[2] != BASE        ? "wrong base"
                      : header[3] != CACHE_WIDTH ? "wrong width"
                      : header[4] != RECORD_SIZE ? "wrong alignment"
                                                 : nullptr;
  if (wrong != nullptr)
    set_error(err, "Incompatible (%s) cache file `%s'.", wrong, path);
  return wrong == nullptr;
}

// Opens the cache and reads its index; a file that cannot be opened is no
// cache (cache.file stays null). False with the error when the file is
// damaged or memory runs out; the caller closes what was opened.
bool open_cache_file(open_cache &cache, const char *path, run_error &err)
{
  FILE *f = xfopen(path, "rb", nullptr);
  if (f == nullptr)
    return true;
  cache.file = f;
  cache.path = path;
  struct stat st;
  uint64_t file_size = fstat(fileno(f), &st) == 0 ? (uint64_t)st.st_size : 0;

  uint32_t header[HEADER_WORDS];
  if (!read_words(cache, header, 1, err))
    return false;
  uint32_t magic = header[0];
  if (magic == 0x11223344u || magic == 0x22114433u || magic == 0x33441122u) {
    set_error(err, "Incompatible (%s) cache file `%s'.", "wrong byte order", path);
    return false;
  }
  if (magic != CACHE_MAGIC) {
    set_error(err, "Unrecognised cache file `%s'.", path);
    return false;
  }
  if (!read_words(cache, header + 1, HEADER_WORDS - 1, err) || !check_header(header, path, err))
    return false;

  report(0, "Opening version %u cache file `%s'...", CACHE_VERSION, path);
  uint32_t N = header[5];
  uint64_t index_end = HEADER_WORDS * 4 + (uint64_t)N * RECORD_SIZE;
  // A damaged count must not make us allocate more than the file holds.
  if (index_end > file_size) {
    set_error(err, "Failed read from cache file `%s'.", path);
    return false;
  }
  cache.records = (cache_record *)try_malloc((size_t)N * sizeof(cache_record), err);
  if (cache.records == nullptr)
    return false;
  for (uint32_t i = 0; i < N; i++) {
    uint32_t w[RECORD_WORDS];
    if (!read_words(cache, w, RECORD_WORDS, err))
      return false;
    cache.records[i] = {w[0], w[1], w[2], w[3], w[4], w[5], w[6]};
  }
  cache.record_count = N;
  cache.data_start = index_end;
  cache.data_words = (file_size - index_end) / 4;
  cache.loaded = 0;
  // The writer puts the tables, each as long as its modulus needs, right
  // after the index and nothing after them: bytes past the last table make
  // the file another one than this program wrote, and none of its tables is
  // taken (all are built again), which is said. A record's own length is
  // checked where its table is read.
  uint64_t data_end = 0;
  for (uint32_t i = 0; i < N; i++)
    data_end = std::max(data_end, (uint64_t)cache.records[i].offset + bitmap_words(cache.records[i].M));
  if (file_size > index_end + 4 * data_end) {
    uint64_t extra = file_size - (index_end + 4 * data_end);
    warning("Cache file `%s' has %" PRIu64 " byte%s past its last table, so it is not one this program wrote: none "
            "of its tables is used.",
            path, extra, extra == 1 ? "" : "s");
    cache.record_count = 0;
    cache.unused = true;
  }
  return true;
}

// With `loaded` the line that says how many tables came from the file.
void close_cache_file(open_cache &cache, bool loaded)
{
  if (cache.file == nullptr)
    return;
  fclose(cache.file);
  free(cache.records);
  if (loaded)
    report(1, "Loaded Legendre symbol lookup tables for %u sequences from `%s'.", cache.loaded, cache.path);
  cache = open_cache();
}

uint32_t table_checksum(const uint32_t *table, uint32_t words)
{
  uint32_t sum = 0;
  for (uint32_t i = 0; i < words; i++)
    sum += table[i];
  return sum;
}

// Merges every legendre_mod into few combined moduli and sets the slots;
// false when memory runs out.
bool combine_moduli(seq_table &t, legendre_moduli &lm, run_error &err)
{
  const uint32_t seq_count = t.count;
  sequence *sequences = t.seqs;
  uint32_t *moduli = (uint32_t *)try_malloc(((size_t)seq_count + 1) * sizeof(uint32_t), err);
  bool *taken = moduli != nullptr ? (bool *)try_malloc((size_t)seq_count + 1, err) : nullptr;
  if (taken == nullptr) {
    free(moduli);
    return false;
  }
  uint32_t count = 1;
  moduli[0] = 360;  // keeps (p>>1) % moduli[0] % 360 the prime-class index
  memset(taken, 0, (size_t)seq_count + 1);
  for (uint32_t round = 0; round < seq_count; round++) {
    uint32_t best = 0;
    bool any = false;
    for (uint32_t i = 0; i < seq_count; i++)
      if (!taken[i] && (!any || sequences[i].legendre_mod >= sequences[best].legendre_mod)) {
        best = i;
        any = true;
      }
    taken[best] = true;
    sequence &s = sequences[best];
    uint32_t M = s.legendre_mod, slot = count, slot_g = 0;
    for (uint32_t j = 0; j < count; j++) {
      uint32_t g = gcd(M, moduli[j]);
      if (M / g <= 0xFFFFFFFFu / moduli[j] && g > slot_g) {
        slot = j;
        slot_g = g;
      }
    }
    if (slot == count)
      moduli[count++] = M;
    else
      moduli[slot] = M / slot_g * moduli[slot];
    s.legendre_slot = slot;
  }
  free(taken);
  for (uint32_t j = 0; j < count; j++)
    while (moduli[j] < MODULUS_FLOOR)
      moduli[j] *= 2;
  lm.moduli = moduli;
  lm.count = count;
  return true;
}

// A failed write leaves the old cache (or none) and fails the run.
bool write_words(replacement &r, const uint32_t *words, size_t count, const char *path, run_error &err)
{
  if (fwrite(words, 4, count, r.file) == count)
    return true;
  int reason = errno;
  abandon_replacement(r);
  set_error(err, "Failed write to cache file `%s': %s.", path, strerror(reason));
  return false;
}

}  // namespace

uint32_t squarefree_part(uint32_t x)
{
  uint32_t r = 1;
  if (x == 0)
    return 0;
  const uint32_t small[2] = {2, 3};
  for (uint32_t t : small) {
    while (x % (t * t) == 0)
      x /= t * t;
    if (x % t == 0) {
      x /= t;
      r *= t;
    }
  }
  uint32_t root = isqrt(x);
  if (root * root == x)
    return r;
  for (uint32_t t = 5, step = 2; t <= root; t += step, step = 6 - step) {
    if (x % t != 0)
      continue;
    while (x % (t * t) == 0)
      x /= t * t;
    if (x % t == 0) {
      x /= t;
      r *= t;
    }
    root = isqrt(x);
    if (root * root == x)
      return r;
  }
  return r * x;
}

int jacobi(int32_t a, uint32_t b) { return jacobi64(a, b); }

uint32_t seq_parity(const sequence &s, const subseq_table &split)
{
  bool even = false, odd = false;
  for (uint32_t t = s.first_subseq; t <= s.last_subseq; t++)
    (split.subs[t].d % 2 ? odd : even) = true;
  return even && odd ? 2 : odd ? 1 : 0;
}

namespace {

// The table of s with M bits from the cache, or nullptr when the cache holds
// none for it, or when it is damaged (then with the error in err).
uint32_t *find_cached_table(open_cache &cache, const sequence &s, uint32_t parity, uint32_t M, run_error &err)
{
  if (cache.file == nullptr)
    return nullptr;
  const cache_record *rec = nullptr;
  for (uint32_t i = 0; i < cache.record_count && rec == nullptr; i++) {
    const cache_record &r = cache.records[i];
    if (r.k == s.k && (int32_t)r.c == s.c && r.parity == parity)
      rec = &r;
  }
  if (rec == nullptr)
    return nullptr;
  // A table shorter than its M, or lying past the end of the file, would
  // make later lookups read beyond it.
  if (rec->M != M || rec->W != bitmap_words(M) || (uint64_t)rec->offset + rec->W > cache.data_words) {
    set_error(err, "Invalid record for %s in `%s'.", seq_str(s).text, cache.path);
    return nullptr;
  }
  if (fseeko(cache.file, (off_t)(cache.data_start + 4 * (uint64_t)rec->offset), SEEK_SET) != 0) {
    set_error(err, "Seek failed in cache file `%s'.", cache.path);
    return nullptr;
  }
  uint32_t *table = (uint32_t *)try_malloc((size_t)rec->W * 4, err);
  if (table == nullptr)
    return nullptr;
  if (!read_words(cache, table, rec->W, err)) {
    free(table);
    return nullptr;
  }
  if (table_checksum(table, rec->W) != rec->checksum) {
    free(table);
    set_error(err, "Bad checksum for %s in `%s'.", seq_str(s).text, cache.path);
    return nullptr;
  }
  cache.loaded++;
  return table;
}

}  // namespace

bool build_legendre_tables(seq_table &tab, const subseq_table &split, legendre_moduli &lm, const char *cache_path,
                           run_error &err, bool *cache_unused)
{
  open_cache cache;
  if (cache_path != nullptr && !open_cache_file(cache, cache_path, err)) {
    close_cache_file(cache, false);
    return false;
  }
  if (cache_unused != nullptr)
    *cache_unused = cache.unused;

  for (uint32_t i = 0; i < tab.count; i++) {
    sequence &s = tab.seqs[i];
    uint32_t sf = squarefree_part(s.k);
    if (sf >= SQUAREFREE_LIMIT) {
      close_cache_file(cache, false);
      set_error(err, "%s: Square-free part of k or c is too large in k*b^n+c.", seq_str(s).text);
      return false;
    }
    int32_t e = s.c > 0 ? -(int32_t)sf : (int32_t)sf;
    uint32_t parity = seq_parity(s, split), M;
    if (parity == 2) {
      M = 10 * sf;
    } else {
      uint32_t base = sf;
      if (parity == 1) {
        base *= 5;
        e *= 5;
      }
      // (e/b) has period |e| in (b-1)/2 when e = 1 mod 4, else 2|e|.
      bool one_mod_4 = e > 0 ? e % 4 == 1 : (-e) % 4 == 3;
      M = one_mod_4 ? base : 2 * base;
    }
    uint32_t *table = find_cached_table(cache, s, parity, M, err);
    if (table == nullptr && !err.set) {
      report(0, "Building Legendre symbol lookup table for %s ...", seq_str(s).text);
      table = build_legendre_bitmap(e, M, parity == 2, err);
    }
    if (table == nullptr) {
      close_cache_file(cache, false);
      return false;
    }
    s.legendre_table = table;
    s.legendre_mod = M;
  }
  close_cache_file(cache, true);
  return combine_moduli(tab, lm, err);
}

void free_legendre_moduli(legendre_moduli &lm)
{
  free(lm.moduli);
  lm = legendre_moduli();
}

bool write_legendre_cache(const seq_table &tab, const subseq_table &split, const char *path, run_error &err)
{
  const uint32_t seq_count = tab.count;
  const sequence *sequences = tab.seqs;
  // Written beside the target and renamed over it only when complete, so a
  // run stopped part way leaves the old cache (or none), never half of one;
  // two copies writing at once each rename a whole file of their own.
  replacement r;
  if (!open_replacement(r, path)) {
    warning("Cannot create cache file `%s'.", path);
    return true;
  }
  uint32_t header[HEADER_WORDS] = {CACHE_MAGIC, CACHE_VERSION, BASE, CACHE_WIDTH, RECORD_SIZE, seq_count};
  if (!write_words(r, header, HEADER_WORDS, path, err))
    return false;
  uint32_t offset = 0;
  for (uint32_t i = 0; i < seq_count; i++) {
    const sequence &s = sequences[i];
    uint32_t W = bitmap_words(s.legendre_mod);
    uint32_t rec[RECORD_WORDS] = {s.k, (uint32_t)s.c, s.legendre_mod, seq_parity(s, split), W, offset,
                                  table_checksum(s.legendre_table, W)};
    if (!write_words(r, rec, RECORD_WORDS, path, err))
      return false;
    offset += W;
  }
  for (uint32_t i = 0; i < seq_count; i++)
    if (!write_words(r, sequences[i].legendre_table, bitmap_words(sequences[i].legendre_mod), path, err))
      return false;
  // A write that fails only when the buffer is flushed or synced is still a
  // failed write; the close and rename after it are what may merely warn.
  if (fflush(r.file) != 0 || fsync(fileno(r.file)) != 0) {
    int reason = errno;
    abandon_replacement(r);
    set_error(err, "Failed write to cache file `%s': %s.", path, strerror(reason));
    return false;
  }
  if (!commit_replacement(r, path)) {
    warning("Problem closing cache file `%s': %s.", path, strerror(errno));
    return true;
  }
  report(1, "Wrote %u Legendre symbol lookup tables to version %u cache file `%s'.", seq_count,
         CACHE_VERSION, path);
  return true;
}
