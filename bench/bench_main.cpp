// The bench driver: runs each workload of each system as a worker process of its own, times
// the whole process, reads its peak memory, checks its result against the answer made from
// the generator, and prints a table and results.json.
//
//   zephdbf_bench [--quick] [--worker PATH] [--data DIR] [--json FILE]...
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "bench/generator.h"

namespace fs = std::filesystem;

namespace bench {
namespace {

// zdbf-wt: zephdbf writing each record through to the file at once (the durability setting).
const std::vector<std::string> kSystems = {"zephdbf", "zdbf-wt", "sqlite", "shapelib", "limit"};

// Sizes and paths for one bench run; the defaults are the full run, and --quick lowers them
// together. The shared workload's size is procs times perProc, so 4 x 25000 gives 100000 records.
struct Settings {
    uint32_t records = 1000000, memos = 100000, procs = 4, perProc = 25000;
    int runs = 5;
    bool warmUp = true;
    std::string worker, data;
    std::vector<std::string> jsonFiles;
};

// The outcome of one worker process. When ok is false, error holds the reason.
struct Exec {
    bool ok = false;
    double seconds = 0;
    double peakMib = 0;
    std::string out, error;
};

// A file that can't be opened gives an empty string, which callers treat as no output.
std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Trailing newlines go first, so "a\nb\n\n" gives "b"; empty text stays empty.
std::string lastLine(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    size_t nl = text.rfind('\n');
    return nl == std::string::npos ? text : text.substr(nl + 1);
}

// The worker's line that starts with this word.
std::string lineOf(const std::string& text, const std::string& word) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // The space belongs to the match, so "result" does not pick up a line starting "results".
        // The first match wins, and text without one gives an empty string.
        if (line.rfind(word + " ", 0) == 0) return line;
    }
    return {};
}

// Runs the worker with these arguments and waits for it.
Exec runWorker(const Settings& s, const std::vector<std::string>& args, const fs::path& scratch) {
    fs::path out = scratch / "worker.out", err = scratch / "worker.err";
    // The child inherits a copy of any unflushed stdout text, which its freopen would write out a
    // second time.
    std::fflush(stdout);
    // The clock starts before fork and stops once wait4 returns, so process start and exit count
    // in every system's time, but reading the output files does not.
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        FILE* o = std::freopen(out.c_str(), "w", stdout);
        FILE* e = std::freopen(err.c_str(), "w", stderr);
        // _exit leaves at once, without running the exit handlers or flushing the buffers
        // inherited from the parent.
        if (o == nullptr || e == nullptr) _exit(127);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(s.worker.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(s.worker.c_str(), argv.data());
        // Reached only when execv fails. The message goes to worker.err, where the parent picks it
        // up as the failure text.
        std::perror("exec");
        _exit(127);
    }
    Exec r;
    if (pid < 0) {
        r.error = "cannot fork";
        return r;
    }
    int status = 0;
    struct rusage usage {};
    // wait4 rather than waitpid, because it also returns the resource usage of just this child.
    wait4(pid, &status, 0, &usage);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.out = slurp(out);
    // The worker's own figure: ru_maxrss of a child also holds what it had before exec.
    std::string peak = lineOf(r.out, "peak");
    // Both figures are taken as KiB and divided into MiB: the line "peak 20480" is cut after its
    // first 5 characters and gives 20.0. A peak line without a number makes stol throw, which ends
    // the whole bench.
    r.peakMib = double(peak.empty() ? usage.ru_maxrss : std::stol(peak.substr(5))) / 1024.0;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!r.ok) {
        // The last line of the worker's stderr is the reason shown; a worker that died silently is
        // described by its signal or exit status instead.
        r.error = lastLine(slurp(err));
        if (r.error.empty()) {
            r.error = WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                          : "exit status " + std::to_string(WEXITSTATUS(status));
        }
    }
    return r;
}

// Answers are compared as text, so the worker must print exactly this form: hash 255 over 3
// records is "result 00000000000000ff 3".
std::string resultText(uint64_t hash, uint64_t count) {
    char b[64];
    std::snprintf(b, sizeof b, "result %016" PRIx64 " %" PRIu64, hash, count);
    return b;
}

// ---- the expected answers, from the generator alone ----

std::string expectedTable(uint32_t n, bool updated, bool evenOnly) {
    Hash h;
    uint64_t count = 0;
    for (uint32_t i = 0; i < n; ++i) {
        // Indexes count from 0, so the even ones stay: n = 5 keeps 0, 2 and 4, and the count is 3.
        // This is the table expected after the "mark" and "pack" steps.
        if (evenOnly && i % 2 == 1) continue;
        Record r = record(i);
        if (updated) r.cents = updatedCents(i);
        hashRecord(h, r);
        ++count;
    }
    return resultText(h.value(), count);
}

std::string expectedSorted(uint32_t n) {
    std::vector<std::pair<std::string, uint32_t>> keys(n);
    for (uint32_t i = 0; i < n; ++i) {
        Record r = record(i);
        // Padding to fixed widths makes the joined key compare city first and name second.
        // Unpadded, "AB" + "C" and "A" + "BC" would be the same key.
        r.city.resize(30, ' ');
        r.name.resize(20, ' ');
        keys[i] = {r.city + r.name, i};
    }
    // Records with equal keys keep their index order, so a system's sort must be stable too for
    // its hash to match.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    Hash h;
    // The records are generated again here, because the padded copies served only as keys and the
    // hash takes the plain fields.
    for (const auto& k : keys) hashRecord(h, record(k.second));
    return resultText(h.value(), n);
}

std::string expectedRandom(uint32_t n, uint32_t lookups) {
    Hash h;
    // randomRecno gives record numbers counted from 1, while the generator's indexes count from 0.
    for (uint32_t k = 0; k < lookups; ++k) h.text(record(randomRecno(k, n) - 1).name);
    return resultText(h.value(), lookups);
}

std::string expectedMemo(uint32_t n) {
    Hash h;
    for (uint32_t i = 0; i < n; ++i) h.text(memoText(i));
    return resultText(h.value(), n);
}

// The processes of the shared workload append in an order that differs from run to run. Each
// record is therefore hashed alone, the hashes are sorted, and the sorted list is hashed: any
// interleaving gives the same answer, while a lost or doubled record changes it.
std::string expectedSet(uint32_t n) {
    std::vector<uint64_t> hashes;
    for (uint32_t i = 0; i < n; ++i) {
        Hash h;
        hashRecord(h, record(i));
        hashes.push_back(h.value());
    }
    std::sort(hashes.begin(), hashes.end());
    Hash h;
    for (uint64_t v : hashes) h.number(int64_t(v));
    return resultText(h.value(), n);
}

// ---- the workloads ----

using Args = std::vector<std::string>;

// One row of the report. With inBase and fromBase both false, the workload starts in an empty work
// folder. The Args hold the step's name first and its further arguments after it; runOnce puts the
// system and folder around them.
struct Workload {
    std::string key, title;
    uint64_t items;        // what records/s counts
    bool inBase;           // runs in the base folder that "create" left (read-only work)
    bool fromBase;         // runs on a fresh copy of the base folder
    Args prepare;          // an untimed step before each run (may be empty)
    Args timed;            // the timed step
    Args verify;           // an untimed check after each run; empty: the timed step's result
    std::string expected;  // the line the check must print
    bool memo = false, shared = false;
};

std::vector<Workload> workloads(const Settings& s) {
    std::string n = std::to_string(s.records), m = std::to_string(s.memos);
    uint32_t total = s.procs * s.perProc;
    std::vector<Workload> w;
    // This entry must stay first: it fills the base folder that read and random use in place and
    // that update, pack and sort copy. The tables of its last run are the ones left for them.
    w.push_back({"create",
                 "1 create + append",
                 s.records,
                 true,
                 false,
                 {},
                 {"create", n},
                 {"scan", "t"},
                 expectedTable(s.records, false, false)});
    w.push_back({"read",
                 "2 read all fields",
                 s.records,
                 true,
                 false,
                 {},
                 {"scan", "t"},
                 {},
                 expectedTable(s.records, false, false)});
    w.push_back({"random",
                 "3 random go-to + read",
                 s.records,
                 true,
                 false,
                 {},
                 {"random", n},
                 {},
                 expectedRandom(s.records, s.records)});
    w.push_back({"update",
                 "4 update a number",
                 s.records,
                 false,
                 true,
                 {},
                 {"update"},
                 {"scan", "t"},
                 expectedTable(s.records, true, false)});
    w.push_back({"pack",
                 "5 pack half deleted",
                 s.records,
                 false,
                 true,
                 {"mark"},
                 {"pack"},
                 {"scan", "t"},
                 expectedTable(s.records, false, true)});
    w.push_back({"sort",
                 "6 sort CITY, NAME",
                 s.records,
                 false,
                 true,
                 {},
                 {"sort"},
                 {"scan", "s"},
                 expectedSorted(s.records)});
    Workload memo{"memo", "7 memo write + read", s.memos, false, false, {}, {"memo", m},
                  {},     expectedMemo(s.memos)};
    // Set by name after the braces, which stop at expected; supports() uses this flag and shared
    // to leave shapelib out.
    memo.memo = true;
    w.push_back(memo);
    Workload shared{"shared",
                    "8 shared appends " + std::to_string(s.procs) + "x" + std::to_string(s.perProc),
                    total,
                    false,
                    false,
                    {"shared-create"},
                    {"shared", std::to_string(s.procs), std::to_string(s.perProc)},
                    {"set"},
                    expectedSet(total)};
    shared.shared = true;
    w.push_back(shared);
    return w;
}

// zdbf-wt runs only the two workloads named here, shapelib skips memo and shared, and the other
// systems run everything.
bool supports(const std::string& system, const Workload& w) {
    if (system == "zdbf-wt") return w.key == "create" || w.key == "update";
    return system != "shapelib" || (!w.memo && !w.shared);
}

// The figures mean something only when ran is true and failure is empty; report() tests both
// before printing them.
struct Outcome {
    bool ran = false;  // false: the system cannot do this workload
    std::string failure;
    double medianSeconds = 0, peakMib = 0;
};

void resetFolder(const fs::path& p) {
    fs::remove_all(p);
    fs::create_directories(p);
}

// One run: the untimed preparation, the timed step, the check. Returns the failure or "".
std::string runOnce(const Settings& s, const std::string& system, const Workload& w,
                    const fs::path& base, const fs::path& work, Exec& timed) {
    fs::path dir = w.inBase ? base : work;
    // Create is tested by key before the other cases because it is also inBase, and inBase
    // workloads otherwise get no reset. Read and random thus find the base folder as it was left.
    if (w.key == "create") {
        resetFolder(base);
    } else if (w.fromBase) {
        resetFolder(work);
        // A fresh copy for each run, since these workloads change the table: a second pack or
        // update on the same files would not start from the same data.
        for (const auto& e : fs::directory_iterator(base))
            fs::copy(e.path(), work / e.path().filename());
    } else if (!w.inBase) {
        resetFolder(work);
    }
    // The worker's output files lie beside base and work, not in them, so resetting or copying
    // those folders leaves them alone.
    fs::path scratch = fs::path(s.data) / system;
    auto call = [&](const Args& a) {
        // The order is system, step, folder, then the step's remaining arguments: {"create",
        // "1000000"} becomes "sqlite create DIR 1000000". The list must not be empty, which is why
        // prepare and verify are tested before the call.
        Args full = {system, a[0], dir.string()};
        full.insert(full.end(), a.begin() + 1, a.end());
        return runWorker(s, full, scratch);
    };
    if (!w.prepare.empty()) {
        Exec p = call(w.prepare);
        if (!p.ok) return "preparing: " + p.error;
    }
    timed = call(w.timed);
    if (!timed.ok) return timed.error;
    std::string got = lineOf(timed.out, "result");
    // With a verify step, its result replaces whatever the timed step printed, and its time is not
    // counted.
    if (!w.verify.empty()) {
        Exec v = call(w.verify);
        if (!v.ok) return "checking: " + v.error;
        got = lineOf(v.out, "result");
    }
    // A worker that exits with 0 but prints no result line fails here too, as got is then empty.
    if (got != w.expected) return "wrong result: " + got + ", expected " + w.expected;
    return {};
}

Outcome measure(const Settings& s, const std::string& system, const Workload& w) {
    Outcome o;
    if (!supports(system, w)) return o;
    o.ran = true;
    fs::path base = fs::path(s.data) / system / "base", work = fs::path(s.data) / system / "work";
    if (!w.inBase && !w.fromBase) work = fs::path(s.data) / system / "work";
    std::vector<double> times, peaks;
    // The defaults make 6 runs, of which the first is left out of the figures.
    int total = s.runs + (s.warmUp ? 1 : 0);
    for (int run = 0; run < total; ++run) {
        Exec timed;
        std::string failure = runOnce(s, system, w, base, work, timed);
        // The first failure ends this workload for the system, and no figures are kept. A failed
        // warm-up counts as well, since its result is checked like the others.
        if (!failure.empty()) {
            o.failure = failure;
            return o;
        }
        if (s.warmUp && run == 0) continue;
        times.push_back(timed.seconds);
        peaks.push_back(timed.peakMib);
    }
    // Times and peaks are sorted separately, so the two medians may come from different runs. With
    // 5 runs the middle is index 2, with 3 it is index 1.
    std::sort(times.begin(), times.end());
    std::sort(peaks.begin(), peaks.end());
    o.medianSeconds = times[times.size() / 2];
    o.peakMib = peaks[peaks.size() / 2];
    return o;
}

std::string jsonText(const std::string& t) {
    std::string out = "\"";
    for (char c : t) {
        if (c == '"' || c == '\\') out += '\\';
        // The cast keeps bytes from 0x80 up, such as those of UTF-8 text, from comparing as
        // negative and being blanked. Control characters, which a JSON string may not hold raw,
        // become spaces.
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
        out += c;
    }
    return out + "\"";
}

// Prints the table and builds the JSON in the same pass. It needs an entry for every pair of
// workload and system, even one that did not run, because at() throws on a missing key.
void report(const Settings& s, const std::vector<Workload>& ws,
            const std::map<std::string, std::map<std::string, Outcome>>& results) {
    std::printf("\n%-30s %-9s %10s %13s %9s %11s\n", "workload", "system", "median s", "records/s",
                "peak MiB", "vs zephdbf");
    std::string json = "{";
    for (const Workload& w : ws) {
        const auto& row = results.at(w.key);
        const Outcome& z = row.at("zephdbf");
        // At the first workload the text is still just "{", so a size above 1 means an earlier
        // entry needs a comma.
        json += (json.size() > 1 ? ",\n " : "\n ") + jsonText(w.key) + ": {";
        bool firstSystem = true;
        for (const std::string& system : kSystems) {
            const Outcome& o = row.at(system);
            if (!o.ran) continue;
            json += std::string(firstSystem ? "" : ", ") + jsonText(system) + ": ";
            firstSystem = false;
            if (!o.failure.empty()) {
                std::printf("%-30s %-9s FAILED: %s\n", w.title.c_str(), system.c_str(),
                            o.failure.c_str());
                json += "{\"failed\": " + jsonText(o.failure) + "}";
                continue;
            }
            char ratio[32] = "-";
            // The ratio stays "-" when zephdbf has no usable time to divide by. Otherwise 3.0 s
            // against its 1.5 s prints 2.00.
            if (z.ran && z.failure.empty() && z.medianSeconds > 0) {
                std::snprintf(ratio, sizeof ratio, "%.2f", o.medianSeconds / z.medianSeconds);
            }
            std::printf("%-30s %-9s %10.3f %13.0f %9.1f %11s\n", w.title.c_str(), system.c_str(),
                        o.medianSeconds, double(w.items) / o.medianSeconds, o.peakMib, ratio);
            char b[128];
            std::snprintf(b, sizeof b, "{\"median_s\": %.4f, \"peak_mib\": %.1f}", o.medianSeconds,
                          o.peakMib);
            json += b;
        }
        json += "}";
    }
    json += "\n}\n";
    std::printf(
        "\nvs zephdbf: the system's median time over zephdbf's (above 1: zephdbf is "
        "faster). %s\n",
        s.warmUp ? "Median of 5 runs after a warm-up." : "Median of the runs.");
    for (const std::string& file : s.jsonFiles) {
        fs::create_directories(fs::path(file).parent_path());
        std::ofstream(file) << json;
        std::printf("results: %s\n", file.c_str());
    }
}

int run(int argc, char** argv) {
    Settings s;
    // The defaults are found from the program's own location, so the bench can be started from any
    // current folder.
    fs::path self = fs::canonical("/proc/self/exe");
    s.worker = (self.parent_path() / "zephdbf_bench_worker").string();
    s.data = (self.parent_path() / "bench" / "data").string();
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the next argument and moves i past it, so the loop does not read the value as an
        // option.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::runtime_error(a + " needs a value");
            return argv[++i];
        };
        if (a == "--quick") {
            s.records = 100000, s.memos = 10000, s.perProc = 2500, s.runs = 3, s.warmUp = false;
        } else if (a == "--worker") {
            s.worker = value();
        } else if (a == "--data") {
            s.data = value();
        } else if (a == "--json") {
            s.jsonFiles.push_back(value());
        } else {
            std::fprintf(stderr,
                         "usage: zephdbf_bench [--quick] [--worker PATH] [--data DIR] "
                         "[--json FILE]...\n");
            return 2;
        }
    }
    std::printf("records %u, memos %u, shared %ux%u, %d runs%s\n", s.records, s.memos, s.procs,
                s.perProc, s.runs, s.warmUp ? " after a warm-up" : "");
    std::vector<Workload> ws = workloads(s);
    std::map<std::string, std::map<std::string, Outcome>> results;
    bool anyFailed = false;
    for (const Workload& w : ws) {
        for (const std::string& system : kSystems) {
            // Progress goes to stderr, which keeps stdout for the settings line and the table.
            std::fprintf(stderr, "%-30s %-9s ...\n", w.title.c_str(), system.c_str());
            // The folder must exist before measure(), because the worker's output files are opened
            // in it.
            fs::create_directories(fs::path(s.data) / system);
            Outcome o = measure(s, system, w);
            if (!o.failure.empty()) {
                std::fprintf(stderr, "  failed: %s\n", o.failure.c_str());
                // A failure is noted and the remaining pairs still run, so the report covers all
                // of them.
                anyFailed = true;
            }
            results[w.key][system] = o;
        }
    }
    report(s, ws, results);
    // The whole data folder is deleted with everything in it, including one named by --data, so
    // that option needs a folder of its own. An exception earlier on skips this and leaves the
    // folder in place.
    fs::remove_all(s.data);
    // A run whose results disagree, or a system that failed a workload, fails the harness.
    return anyFailed ? 1 : 0;
}

}  // namespace
}  // namespace bench

// Errors thrown on the way, such as a missing option value or a failed folder operation, end here
// with status 1, the same as a failed workload; an unknown option gives 2.
int main(int argc, char** argv) {
    try {
        return bench::run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zephdbf_bench: %s\n", e.what());
        return 1;
    }
}
