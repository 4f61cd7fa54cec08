// One workload of one system, run as its own process so that the bench driver times the
// whole of it and reads its peak memory. Prints "result HASH COUNT" and
// "peak KIB" on success.
//
//   zephdbf_bench_worker SYSTEM ACTION DIR [ARG...]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "bench/generator.h"
#include "bench/system.h"

namespace bench {
namespace {

std::unique_ptr<System> makeSystem(const std::string& name) {
    if (name == "zephdbf") return makeZephdbf(false);
    if (name == "zdbf-wt") return makeZephdbf(true);
    if (name == "sqlite") return makeSqlite();
    if (name == "shapelib") return makeShapelib();
    if (name == "limit") return makeLimit();
    throw std::runtime_error("unknown system " + name);
}

uint32_t number(const std::vector<std::string>& args, size_t i) {
    require(i < args.size(), "missing a number argument");
    return uint32_t(std::stoul(args[i]));
}

void result(uint64_t hash, uint64_t count) {
    std::printf("result %016" PRIx64 " %" PRIu64 "\n", hash, count);
}

// The peak resident size of this process's own image (VmHWM), and of its children. The
// driver cannot take the child's ru_maxrss alone: that also counts the driver's own memory,
// which the child had before exec.
void reportPeak() {
    long kib = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f) != nullptr) {
            if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::atol(line + 6);
        }
        std::fclose(f);
    }
    struct rusage children {};
    getrusage(RUSAGE_CHILDREN, &children);
    std::printf("peak %ld\n", std::max(kib, children.ru_maxrss));
}

// The records of a table in order, hashed as one sequence.
void sequence(System& s, const std::string& dir, const std::string& table) {
    Hash h;
    uint64_t count = 0;
    s.scan(dir, table,
           [&](std::string_view name, std::string_view city, int64_t cents, int64_t born,
               bool active) {
               hashRecord(h, name, city, cents, born, active);
               ++count;
           });
    result(h.value(), count);
}

// The records of a table as a set: the order does not count, a repeated record does.
void set(System& s, const std::string& dir) {
    std::vector<uint64_t> hashes;
    std::vector<std::string> names;
    s.scan(dir, "t",
           [&](std::string_view name, std::string_view city, int64_t cents, int64_t born,
               bool active) {
               Hash h;
               hashRecord(h, name, city, cents, born, active);
               hashes.push_back(h.value());
               names.emplace_back(name);
           });
    std::sort(names.begin(), names.end());
    auto repeated = std::adjacent_find(names.begin(), names.end());
    require(repeated == names.end(),
            "record " + (repeated == names.end() ? "" : *repeated) + " is there more than once");
    std::sort(hashes.begin(), hashes.end());
    Hash h;
    for (uint64_t v : hashes) h.number(int64_t(v));
    result(h.value(), hashes.size());
}

// PROCS processes append PER records each at once; each makes its own system.
void shared(const std::string& system, const std::string& dir, uint32_t procs, uint32_t per) {
    std::fflush(stdout);
    std::vector<pid_t> children;
    for (uint32_t p = 0; p < procs; ++p) {
        pid_t pid = fork();
        require(pid >= 0, "cannot fork");
        if (pid == 0) {
            int rc = 0;
            try {
                makeSystem(system)->sharedAppend(dir, p * per, per);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "process %u: %s\n", p, e.what());
                rc = 1;
            }
            std::fflush(stderr);
            _exit(rc);
        }
        children.push_back(pid);
    }
    bool ok = true;
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    require(ok, "an appending process failed");
    result(0, uint64_t(procs) * per);
}

void run(const std::vector<std::string>& args) {
    require(args.size() >= 3, "usage: zephdbf_bench_worker SYSTEM ACTION DIR [ARG...]");
    const std::string& system = args[0];
    const std::string& action = args[1];
    const std::string& dir = args[2];
    if (action == "shared") return shared(system, dir, number(args, 3), number(args, 4));
    std::unique_ptr<System> s = makeSystem(system);
    if (action == "create") {
        s->create(dir, number(args, 3));
        result(0, number(args, 3));
    } else if (action == "scan") {
        sequence(*s, dir, args.size() > 3 ? args[3] : "t");
    } else if (action == "set") {
        set(*s, dir);
    } else if (action == "random") {
        result(s->randomNames(dir, number(args, 3)), number(args, 3));
    } else if (action == "update") {
        s->update(dir);
        result(0, 0);
    } else if (action == "mark") {
        s->markEveryOther(dir);
        result(0, 0);
    } else if (action == "pack") {
        s->pack(dir);
        result(0, 0);
    } else if (action == "sort") {
        s->sort(dir);
        result(0, 0);
    } else if (action == "memo") {
        result(s->memo(dir, number(args, 3)), number(args, 3));
    } else if (action == "shared-create") {
        s->sharedCreate(dir);
        result(0, 0);
    } else {
        throw std::runtime_error("unknown action " + action);
    }
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
    try {
        bench::run(std::vector<std::string>(argv + 1, argv + argc));
        bench::reportPeak();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
