// Entry and run sequence: options, banner, the consistency checks, the
// processor settings and the sieve file; then one of the side modes (export
// or delete) or the preparation of the tables and the sieve of a
// command-line range or of the work file's ranges. Every end of the process
// after start-up goes through grid_finish, which on a volunteer-computing
// client also ends the task (elsewhere it is exit).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "arith/arith.h"
#include "common/append_file.h"
#include "common/globals.h"
#include "common/limits.h"
#include "common/grid.h"
#include "common/messages.h"
#include "common/process_lock.h"
#include "common/replace_file.h"
#include "engine/builds.h"
#include "engine/engine.h"
#include "engine/legendre.h"
#include "engine/subseq.h"
#ifdef TERVIN_OPENCL
#include "engine/opencl_device.h"
#endif
#include "run/checkpoint.h"
#include "run/clocks.h"
#include "run/cpu.h"
#include "run/events.h"
#include "run/method_names.h"
#include "run/cpu_count.h"
#include "run/names.h"
#include "run/options.h"
#include "run/run_state.h"
#include "run/sieve_range.h"
#include "run/status.h"
#include "run/workfile.h"
#include "sequences/export.h"
#include "sequences/abcd.h"
#include "sequences/seqs.h"


static bool file_readable(const char *path)
{
  FILE *f = xfopen(path, "rb", nullptr);
  if (f == nullptr)
    return false;
  xfclose(f, path);
  return true;
}

// The files a run may rewrite: temporaries that a killed run left beside
// them are removed once this run owns the folder's per-process files.
static void remove_stale_temporaries(const run_config &opts)
{
  remove_stale_replacements(opts.input_file);
  remove_stale_replacements(opts.cache_file);
  static const char *const rewritten[][2] = {{"checkpoint", "txt"}, {"tvnwork", "txt"}, {"tervin", "status"}};
  for (const auto &base : rewritten) {
    char *name = make_file_name(base[0], base[1], opts.uid);
    remove_stale_replacements(name);
    free(name);
  }
}

// The compiler as it names itself, the source revision when the build was
// configured from a git checkout (TERVIN_SOURCE_REVISION), and the SIMDe
// build's note that it is one.
static void print_build_line()
{
#if defined(__clang__)
  printf("Built on %s with clang %d.%d.%d.\n", __DATE__, __clang_major__, __clang_minor__, __clang_patchlevel__);
#else
  printf("Built on %s with gcc %s.\n", __DATE__, __VERSION__);
#endif
#ifdef TERVIN_SOURCE_REVISION
  printf("Source revision %s.\n", TERVIN_SOURCE_REVISION);
#endif
#ifdef TERVIN_SIMDE
  printf("AVX-512 code path on SIMDe's portable intrinsics: a test build.\n");
#endif
}

// Whether a file is known to be missing, without opening it: a sieve file
// given as a pipe must not lose what a test open would read.
static bool file_missing(const char *path)
{
  struct stat st;
  return stat(grid_file_name(path), &st) != 0 && errno == ENOENT;
}

// The worker threads: -t N, or one per processor the process may use with
// -t 0 (counted before -A pinned the process to one), or the client's grant.
// A count above the processors is allowed, but said to share them.
static void set_thread_count(run_state &rs, const run_config &opts, uint32_t usable)
{
  uint32_t granted = grid_cpu_count();
  if (opts.threads > 0)
    rs.threads = (uint32_t)opts.threads;
  else if (granted != 0)
    rs.threads = granted;
  else
    rs.threads = opts.threads == 0 ? usable : 1;
  if (opts.threads > 0 && rs.threads > usable && rs.first_cpu < 0 && granted == 0)
    warning("%u threads requested, but this process may run on %u processor(s): they will share them.",
            rs.threads, usable);
}

// The factors file is a client's output file: it must exist at the end of
// the task, empty when no factor was found, and be on disk.
static void make_output_file(const char *factors_file_name)
{
  if (append_line(factors_file_name, "", 0) != APPEND_OK)
    error("Failed to open %sput file `%s': %s.", "out", factors_file_name, strerror(errno));
  if (!sync_appended(factors_file_name))
    error("Could not write factor to file `%s': %s.", factors_file_name, strerror(errno));
}

// The first sequence with multiplier k; one the file does not hold ends the
// run.
static uint32_t find_sequence(const seq_table &t, uint32_t k, const char *file_name)
{
  uint32_t seq = 0;
  while (seq < t.count && t.seqs[seq].k != k)
    seq++;
  if (seq == t.count)
    error("%u*%u^n+/-1 not found in %s.", k, BASE, file_name);
  return seq;
}

// A command-line range once the sieve file is read: above its largest k (and
// 720: range_start_bound), and in order, with the start it may have taken
// from the file's depth.
static void check_range(const run_state &rs, const run_config &opts)
{
  uint32_t bound = range_start_bound(rs.tables->seqs.kmax);
  if (bound < rs.pmin && rs.pmin < rs.pmax && rs.pmax < P_LIMIT)
    return;
  const char *rule = "`-p --pmin P0' and `-P --pmax P1' must satisfy";
  if (opts.pmin != 0)
    error("%s %u < P0 < P1 < 2^62; here P0=%" PRIu64 " and P1=%" PRIu64 ".", rule, bound, rs.pmin, rs.pmax);
  if (rs.pmin != 0)
    error("%s %u < P0 < P1 < 2^62; here P0=%" PRIu64 " (the depth of `%.60s') and P1=%" PRIu64 ".", rule, bound,
          rs.pmin, opts.input_file, rs.pmax);
  error("%s %u < P0 < P1 < 2^62; here `%.60s' names no depth to start from and `-p --pmin P0' is not given.", rule,
        bound, opts.input_file);
}

int main(int argc, char **argv)
{
  // Before any file is opened: on a client, names may stand for other files.
  grid_init();
  run_state rs;
  sieve_tables tables;
  rs.tables = &tables;
  // Off a terminal (nohup, a pipe, a service's journal) each line goes out
  // whole as it is finished, and status lines do not overwrite each other.
  console.status_in_place = isatty(STDOUT_FILENO) == 1;
  if (!console.status_in_place)
    setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  // Before the options: -A narrows the process to one processor.
  uint32_t usable_cpus = usable_cpu_count();
  start_clocks(rs);
  // Past a file-size limit a write fails with EFBIG and takes the file's
  // ordinary failure path, instead of SIGXFSZ ending the run silently.
  signal(SIGXFSZ, SIG_IGN);

  // The words of the argument file, which the options point into: kept
  // here, in main's own frame, for the whole run (every end of the process
  // is an exit from within main, so a leak checker finds them reachable).
  argument_file arguments;
  if (argc == 1)
    read_argument_file(&argc, &argv, ARGUMENT_FILE_NAME, arguments);
  run_config opts;
  option_error bad;
  int parsed = parse_options(argc, argv, opts, bad);
  if (parsed == OPTIONS_BAD_ARGUMENT)
    error("%s", bad.message);
  if (parsed == OPTIONS_REJECTED)
    grid_finish(1);
  configure_console(opts);
  // Affinity takes effect at once; with -t, worker i runs on CPU N + i when
  // N is at most 31.
  if (opts.affinity >= 0) {
    set_affinity(opts.affinity);
    if (opts.affinity <= 31)
      rs.first_cpu = opts.affinity;
  }
  rs.pmin = opts.pmin;
  rs.pmax = opts.pmax;
  rs.save_interval = opts.save_interval;
  rs.methods = method_names{opts.baby_method, opts.giant_method, opts.ladder_method};
  rs.settings = engine_settings_from(opts);
  rs.out.factors_file = opts.factors_file;
  rs.factors_file_given = opts.factors_file != nullptr;
  rs.out.duplicates_file = opts.duplicates_file;
  rs.out.quiet = opts.quiet;
  rs.uid = opts.uid;
  rs.sieve_file = opts.input_file;

  printf("%s -- A sieve for the Quillon projects.\n", PROGRAM_NAME_VERSION);
  if (opts.verbose >= 1 || opts.version)
    print_build_line();
  if (opts.help) {
    print_usage();
    grid_finish(0);
  }
  if (opts.version)
    grid_finish(0);
#ifdef TERVIN_OPENCL
  if (opts.list_devices) {
    run_error listed;
    if (!list_opencl_devices(opts.opencl.library, listed))
      report_error(listed);
    grid_finish(0);
  }
  rs.opencl = opts.opencl;
  // Under a grid client, plain --opencl takes the GPU the client gives the
  // task: by maker and index from its init data, else its --device number.
  if (rs.opencl.enabled && !rs.opencl.choice.numbered) {
    opencl_choice &c = rs.opencl.choice;
    int index = -1;
    if (grid_gpu(c.client_maker, index))
      c.client_index = index;
    else if (rs.opencl.client_device >= 0)
      c.client_index = rs.opencl.client_device;
  }
#endif

  console.log_file_name = make_file_name("tervin", "log", opts.uid);
  // A command line whose parts do not go together ends here, before any
  // file is touched but the log.
  if (parsed == OPTIONS_BAD_COMMAND) {
    error_hint(bad.hint);
    error("%s", bad.message);
  }
  // One sieving copy per folder and uid. A second one changes nothing, not
  // even the log, which belongs to the copy that runs. An export or a
  // deletion touches no per-process file but the log, which takes whole
  // lines from any number of writers, so it may run beside a sieve.
  if (opts.export_k == 0 && opts.delete_k == 0) {
    char *lock_name = make_file_name("tervin", "lock", opts.uid);
    if (lock_process_files(lock_name) == LOCK_BUSY) {
      console.log_file_name = nullptr;
      error("Another copy of tervin is using the files of this folder (`%s' is locked): give each copy its own "
            "`-u STRING'.",
            lock_name);
    }
    free(lock_name);
  }
  remove_stale_temporaries(opts);

  code_path_choice chosen = choose_code_path(opts.paths);
  build_table table = builds();
  for (uint32_t i = 0; i < table.count; i++)
    if ((chosen.refused & (1u << i)) != 0)
      warning("This processor has no %s: --%s is ignored.", table.rows[i].needs_text,
              path_option_word(table.rows[i].option));
  // A command-line range that reaches a build's bound runs on its wide
  // build (a work file's ranges are checked one by one).
  rs.code_path = range_code_path(chosen.path, rs.pmax);
  // A command-line range knows its code path now: a method named for
  // another build ends the run before the sieve file is read.
  char why[MESSAGE_MAX + 1];
  if (opts.export_k == 0 && opts.delete_k == 0 && rs.pmax != 0 &&
      !method_names_serve(rs.methods, rs.code_path, rs.pmax, why, sizeof why))
    error("%s", why);
  if (opts.verbose >= 1)
    printf("%s code path, ", build_for(rs.code_path).path_name);  // the cache-size line completes it
  set_cache_sizes(rs.settings, opts.l1_option, opts.l2_option);
  if (opts.priority_level != 0)
    set_priority(opts.priority_level);
  // On a client, the processors it gives the task are the default, and
  // what "one per processor" counts.
  set_thread_count(rs, opts, usable_cpus);
#ifdef TERVIN_OPENCL
  // The device search prepares its primes on the calling thread alone.
  if (rs.opencl.enabled && rs.threads > 1) {
    if (opts.threads > 1)
      warning("With --opencl the primes are prepared on one thread: -t %u is not used.", rs.threads);
    rs.threads = 1;
  }
#endif

  rs.sieve_start = rs.pmin;
  report(0, "Reading `%s' ...", opts.input_file);
  if (file_missing(opts.input_file))
    error_hint("Name the sieve file with `-i FILE' (without it, `tvndata.txt' in this folder is read).");
  // What fails below the run control comes back here, to be reported as
  // the error that ends the run.
  run_error failure;
  rs.term_count = read_abcd_file(opts.input_file, rs.pmin, tables.seqs, failure);
  if (failure.set)
    report_error(failure);
  error_hint(nullptr);
  if (rs.term_count == 0)
    error("Invalid or unrecognised file `%s'.", opts.input_file);

  if (opts.export_k != 0) {
    uint32_t seq = find_sequence(tables.seqs, opts.export_k, opts.input_file);
    const sequence &s = tables.seqs.seqs[seq];
    if (!(opts.newpgen ? write_newpgen_file(s, opts.n0, opts.n1, rs.pmin, failure)
                       : write_abc_file(s, opts.n0, opts.n1, failure)))
      report_error(failure);
    grid_finish(0);
  }
  if (opts.delete_k != 0) {
    // A K the file does not hold leaves the file as it is.
    find_sequence(tables.seqs, opts.delete_k, opts.input_file);
    grid_finish(write_abcd_file(tables.seqs, rs.pmin, opts.input_file, opts.delete_k) ? 0 : 1);
  }

  // Without a range on the command line the work file must be there; better
  // said now than after the tables are built.
  bool from_work_file = rs.sieve_start == 0 && rs.pmax == 0;
  if (from_work_file && !grid_build) {
    char *name = make_file_name("tvnwork", "txt", opts.uid);
    if (file_missing(name)) {
      char hint[256];  // error() below ends the run within its scope
      snprintf(hint, sizeof hint,
               "Without `-p' and `-P' the ranges come from the work file `%s', one line A,B for A*10^9 <= p <= "
               "B*10^9: put the project's work file here, or give a range with `-p P0 -P P1'.",
               name);
      error_hint(hint);
      error("Failed to open %sput file `%s': %s.", "in", name, strerror(ENOENT));
    }
    free(name);
  }
  char *status_name = nullptr;
  if (!grid_build)  // a client shows the task's progress itself
    status_name = make_file_name("tervin", "status", opts.uid);
  status_init(rs, status_name, opts.input_file);

  if (!finish_seqs(tables.seqs, failure))
    report_error(failure);
  // The range's lower bound comes with the multipliers: checked before the
  // tables are built.
  if (!from_work_file)
    check_range(rs, opts);
  if (rs.threads > 1)
    logger("Using %u threads.", rs.threads);
  // One thread by default, and no word of it in a run of weeks: said once
  // where more processors are there, as -t 0 would count them.
  else if (!grid_build && opts.threads < 0 && usable_cpus > 1)
    logger("Using 1 thread of the %u processors this process may run on: `-t 0' uses them all.", usable_cpus);
  if (!make_subseqs(tables.seqs, tables.split, opts.subseq_Q, failure))
    report_error(failure);
  bool built;
  if (opts.cache_flag) {
    built = build_legendre_tables(tables.seqs, tables.split, tables.legendre, nullptr, failure) &&
            write_legendre_cache(tables.seqs, tables.split, opts.cache_file, failure);
  } else {
    // -C FILE writes the file when there is none, and over one that was not
    // this program's (whose tables were all built again).
    bool unused = false;
    built = build_legendre_tables(tables.seqs, tables.split, tables.legendre, opts.cache_file, failure, &unused);
    if (built && opts.cache_file_given && (unused || !file_readable(opts.cache_file)))
      built = write_legendre_cache(tables.seqs, tables.split, opts.cache_file, failure);
  }
  if (!built)
    report_error(failure);

  char *checkpoint_name = make_file_name("checkpoint", "txt", opts.uid);
  rs.checkpoint_file_name = checkpoint_name;

  if (from_work_file) {
    sieve_result r = work_file_loop(rs, sieve_current_range);
    free_engines(rs.engines);
    rs.engines = nullptr;
    if (r.outcome != SIEVE_COMPLETE)
      end_interrupted_run(rs, r);
    free_run_state(rs);
    free_tables(tables);
    free(checkpoint_name);
    free(status_name);
    grid_finish(0);
  }

  rs.sieve_start = rs.pmin;
  char *factors_name = nullptr;
  if (!rs.factors_file_given)
    rs.out.factors_file = factors_name = make_file_name("factors", "txt", opts.uid);
  warn_if_below_depth(rs.pmin, tables.seqs.depth, opts.input_file);
  char label[48];
  snprintf(label, sizeof label, "%" PRIu64 ",%" PRIu64, rs.pmin, rs.pmax);
  status_range(rs, label, nullptr);
  rs.pmin = read_checkpoint(rs, rs.pmin, rs.pmax);
  grid_fraction_done(fraction_done(rs, rs.pmin));  // a resumed task shows its progress at once
  // A checkpoint past the end: the range was complete, only the finish is left.
  sieve_result r;
  if (rs.pmin <= rs.pmax)
    r = sieve_current_range(rs);
  free_engines(rs.engines);
  rs.engines = nullptr;
  if (r.outcome != SIEVE_COMPLETE)
    end_interrupted_run(rs, r);
  // A task's checkpoint at the range's end stays until the task is finished.
  if (!grid_build)
    remove_checkpoint(rs);
  if (grid_build) {
    make_output_file(rs.out.factors_file);
    grid_fraction_done(1.0);
  }
  free_run_state(rs);
  free_tables(tables);
  free(factors_name);
  free(checkpoint_name);
  free(status_name);
  grid_finish(0);
}
