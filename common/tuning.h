// The tuning constants of the sieve, each with the reason for its value.
// None of them changes a result: they decide sizes, batches and thresholds
// between equivalent ways of doing the same work. Relations that must hold
// are checked here or next to the code that relies on them.
#pragma once
#include <cstdint>

// --- Prime generator -------------------------------------------------------

// Table primes handed out between two timer checks, and bit positions of a
// segment walked between two: often enough that a minute is never overshot
// by much, rarely enough that the clock costs nothing per prime.
constexpr uint32_t PRIME_BATCH = 8192;
constexpr uint32_t CANDIDATE_CHUNK = 65536;

// On one thread a batch also ends once it has run this long: where primes
// are slow (thousands of factor lines a second to write) a batch can take
// seconds, and the timers, a save interval of 0 or 1 s included, would wait
// for it. A tenth of a second keeps every interval to within that and reads
// the clock rarely; the clock is read after every BATCH_CLOCK_PRIMES primes,
// which costs nothing beside their search.
constexpr double BATCH_SECONDS_MAX = 0.1;
constexpr uint32_t BATCH_CLOCK_PRIMES = 16;

// Past the table primes, batches fall within segments of 2 * sieve_bits
// numbers; sieve_bits is half the L2 cache in bits, at least 8 Kb and at
// most 2048 Kb, whole 4096-bit blocks. Progress lines and checkpoints fall
// at the batch ends, so these stay as they are for every run to be cut at
// the same primes.
constexpr uint32_t SIEVE_BITS_MIN = 65536;
constexpr uint32_t SIEVE_BITS_MAX = 16777216;
static_assert(SIEVE_BITS_MIN % 4096 == 0 && SIEVE_BITS_MAX % 4096 == 0);

// --- Device search (OpenCL) ----------------------------------------------

// The work-group sizes the start-up timing tries, powers of two: below 32
// a GPU's sub-group (32 or 64 lanes) would run part empty; above 256 the
// baby steps of small plans no longer fill the group.
constexpr uint32_t OPENCL_GROUP_MIN = 32;
constexpr uint32_t OPENCL_GROUP_MAX = 256;
// Primes with candidates collected before the timing: enough launches of
// work-groups to fill every compute unit of a large GPU (up to about a
// hundred) several times over, few enough to be ready within a second.
constexpr uint32_t OPENCL_TUNING_PRIMES = 1024;
// A launch is grown to about this long at the timed speed: launch and
// transfer overheads (tens of microseconds) vanish beside it, and a stop,
// a timer or a checkpoint still waits for at most two of them. It holds at
// most OPENCL_BATCH_MAX primes, whose records take 16 Mb a buffer.
constexpr double OPENCL_LAUNCH_SECONDS = 0.05;
constexpr uint32_t OPENCL_BATCH_MAX = 65536;
// At most this many keys in one launch buffer (32 Mb), unless one prime
// needs more: a larger launch would only hold more memory.
constexpr uint32_t OPENCL_KEYS_PER_LAUNCH_MAX = 1u << 22;

// --- Search ----------------------------------------------------------------

// A hit list that is full grows by this many entries and half its size: the
// first hits of a block cost one allocation, and a prime that divides many
// terms (a small p) grows its list a logarithmic number of times.
constexpr uint32_t HIT_GROWTH = 64;

// The class test looks its value up in the powers 1, y, ..., y^(r-1) by a
// straight scan while the order r of y is at most this, and through a small
// hashtable of them above: a scan of up to six values beats building a table.
constexpr uint32_t CLASS_SCAN_MAX = 6;

// The candidate selection locates and prefetches the Legendre-table word of
// the sequence this many places ahead of the one it tests: far enough for a
// miss to memory to arrive in time, near enough for the prefetches in flight
// to stay within the processor's line-fill buffers.
constexpr uint32_t LEGENDRE_LOOKAHEAD = 16;

// A build of the baby-step hashtable uses the smallest power of two of head
// slots, from 1024 on, that keeps it at most this full. Denser slots chain
// more entries, and a giant step's lookup then mispredicts the walk of the
// chain more often; a sparser head only spreads the lookups wider. At 10^15
// with 50 sequences (count_steps_tool, avx2/32, Zen3): 0.1 to 0.3 within
// the noise, 0.5 about 4% slower, 1.0 about 45% slower.
constexpr double HASH_BUILD_DENSITY = 0.25;

// The head that the builds share is sized for the largest at that density,
// but kept within this many times the L1 data cache and this share of the
// L2: a head several times the L1 still measured faster than a denser one
// (the lookups' misses to L2 overlap, their mispredicted chain walks do
// not). At 10^15 with 200 sequences, baby-step counts up to 32667: a 64 Kb
// head 0.533 s, 128 Kb 0.420 s, 256 Kb no better again (0.41-0.50 s).
constexpr uint32_t HASH_HEAD_CACHE_SHARE = 4;

// build_hashtable takes the branch-free insert from this many entries per
// slot on. Below it the slots are mostly empty, the branch is well predicted
// and the extra store of the branch-free form costs more than it saves
// (bench/hashtable_bench.cpp on a Zen3: 0.1-0.6 ns per entry faster branchy
// at densities to 0.125 in 8192 and 32768 slots; 2.2 against 4.9 ns
// branch-free at 20417 entries in 32768 slots).
constexpr double HASH_BRANCH_FREE_DENSITY = 0.15;

// A build below this many entries per slot notes the slots it fills, and the
// next build empties only those; after a denser one the whole head is
// emptied by memset. Noting costs a store per entry and the emptying a
// scattered store per entry, against about 1 us for a memset of a 64 Kb
// head on a Zen3: at 32768 slots the two break even near 1000 entries
// (0.63 against 1.06 us at 300 entries, 1.76 against 1.71 us at 1000).
constexpr double HASH_SPARSE_CLEAR_DENSITY = 1.0 / 32;
static_assert(HASH_SPARSE_CLEAR_DENSITY < HASH_BRANCH_FREE_DENSITY);

// hash_keys[LADDER_BASE + e] holds 5^e for the ladder: above the class-test
// area (powers 0 .. 719 and the empty marker 721), and with LADDER_BASE + 1
// a multiple of 8, so that 5^1, where the vector methods start, is 64-byte
// aligned like hash_keys itself. 727 is the smallest such value.
constexpr uint32_t LADDER_BASE = 727;
static_assert((LADDER_BASE + 1) % 8 == 0);

// Elements per block of vec_powmod: scratch for a few arrays of this size
// lives on the stack, and it is a multiple of every kernel's step (32 at most).
constexpr uint32_t VEC_POWMOD_BLOCK = 256;
static_assert(VEC_POWMOD_BLOCK % 32 == 0);

// The scalar Montgomery vec_powmod of the wide AVX2 build takes this many
// elements of a block at a time: one product is a chain of three dependent
// multiplies (about 12 cycles), and independent chains overlap it. At
// 2^61 - 1 on a Zen 5 (bench/mulmod_bench.cpp, the best of 12 at 50 and 200
// elements): 4 at a time 92 ns an element, 8 85 ns, 16 84 ns, within the
// noise of 8; 8 keeps the unrolled loop small. The 64x64-bit multiply is
// the plain one: the BMI2 form (mulx) measured the same there.
constexpr uint32_t MONT64_INTERLEAVE = 8;

// --- Choice of Q -----------------------------------------------------------

// The cost model of Q per prime: baby and giant steps, plus Q_COST_LADDER
// multiplications per unit of Q (the ladder reaches 5^Q with about Q/2 of
// them) and Q_COST_CANDIDATE per candidate (its key, its lookups and its
// share of the class test, weighed against a giant step).
constexpr double Q_COST_LADDER = 0.5;
constexpr double Q_COST_CANDIDATE = 1.6;

// --- Balance of baby and giant steps ----------------------------------------

// The plan weighs a baby step against a giant step's key by the ratio F of
// their timed costs, in sixteenths: the cost of a prime, F*M/giant +
// giant*s, is flat near its least, and an F off by half a sixteenth moves
// it by about 0.01%, so a finer grain would only let timing noise move the
// plan. The ratio is kept within 1/2 and 2: the steps do much the same work
// (a product and a table access each), and a figure outside that means a
// disturbed timing; a factor of 2 off costs about 6%.
constexpr uint32_t BSGS_BALANCE_ONE = 16;
constexpr uint32_t BSGS_BALANCE_MIN = 8;
constexpr uint32_t BSGS_BALANCE_MAX = 32;

// --- Method timing ---------------------------------------------------------

// Each timed figure is the least of this many runs per timing modulus: one
// run is easily disturbed (an interrupt, another process, a cold cache),
// and the choice must come out the same from run to run.
constexpr int TIMING_REPEATS = 3;
// Runs of the timed operation between two reads of the cycle source. The
// time-stamp counter of x86-64 counts every cycle, so one run is enough. The
// portable build reads a coarser source: aarch64's cntvct_el0 often ticks at
// 1 to 50 MHz, dozens of cycles per tick, and clock_gettime costs a system
// call's worth where it is not in the vDSO; 16 runs make the shortest timed
// operation (a ladder, about 30 products) last hundreds of ticks.
#ifdef TERVIN_X86
constexpr int TIMING_RUNS = 1;
#else
constexpr int TIMING_RUNS = 16;
#endif

// The start-up check of the arithmetic (engine/method_check.h) compares, on
// every timing modulus, this many products of each multiply-mod method in
// place and as a recurrence with exact ones: a whole chunk of the widest
// method (64) and part of a second, so that every method runs whole chunks
// and one cut short, and each narrower one's recurrence reads values it
// wrote itself (the recurrence on the first timing modulus only: its order
// of reads and writes is the same for every p). Its cost, like that of the
// power routines' check below, is the same for every sieve file: some
// hundred thousand cycles, a few per cent of the timing that follows it.
constexpr int32_t METHOD_CHECK_VALUES = 72;
// ... and this many powers of each power routine at the timing's exponent:
// a whole step of the eight-lane kernels and one more (the AVX2 kernel pads
// a shorter count to its step of 16).
constexpr uint32_t POWER_CHECK_VALUES = 9;

// --- Threads ---------------------------------------------------------------

// A block of primes for a worker takes about this long: long enough to make
// the hand-over between threads negligible, short enough that progress
// lines, checkpoints and stops stay prompt.
constexpr double PARALLEL_BLOCK_SECONDS = 0.02;
// The first blocks of a range are this small, so that every worker has work
// at once and the cost estimate is there after a few milliseconds.
constexpr uint32_t BLOCK_MIN_PRIMES = 16;
// Large enough for PARALLEL_BLOCK_SECONDS even where a prime costs a
// microsecond (few sequences, shallow p); 128 Kb of primes per block.
constexpr uint32_t BLOCK_MAX_PRIMES = 16384;
static_assert(BLOCK_MIN_PRIMES <= BLOCK_MAX_PRIMES);
// Blocks in flight per worker: while the oldest block is still searched,
// the others keep every worker busy.
constexpr uint32_t BLOCKS_PER_WORKER = 3;
static_assert(BLOCKS_PER_WORKER >= 2);

// --- Status file and estimate ----------------------------------------------

// While a range runs, the status file is replaced this often (seconds), and
// no more often: each replacement syncs the file and its folder (some
// milliseconds on a disk), and every found factor brings a progress report
// forward, so a factor-rich range would otherwise spend much of its time
// rewriting it; a monitoring script that checks the file's age needs no
// finer grain. Stops, range ends and the end of the work are written at
// once, and so is a range's first rate.
constexpr uint32_t STATUS_MIN_SECONDS = 10;

// A checkpoint that cannot be written (a full disk, a read-only folder) is
// warned of at once, and again at most this often (seconds) while it lasts:
// often enough to be seen in a log read now and then, rarely enough that
// `-S 0' or a short interval does not bury the other lines.
constexpr uint32_t CHECKPOINT_WARNING_SECONDS = 300;

// The estimate line comes this many seconds into a range: long enough for
// the start-up of the search (and of the threads' blocks) to be behind it,
// short enough to be seen before a participant walks away.
constexpr uint32_t ESTIMATE_DELAY_SECONDS = 5;
