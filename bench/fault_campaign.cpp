// The fault campaign: every fault of the virtual radio's table at each step
// where it applies, then random fault points from a seed, each followed by a
// second run without fault on the flash the first left. Prints the figures
// that back three claims: no run says "completed" unless every area equals
// the images, no run hangs, and every failure leaves a radio the next run
// repairs.
//
//   bench_fault_campaign [--seed N] [--runs N] [--only table|random|tK|rK]
//                        [--jobs N] [--verbose] [--simulated]
//
// --only runs the table, the random points, or one point (t12, r345: as
// printed); --jobs shares the points among that many processes (default 2),
// each with its own radio; --verbose prints every point, not only those that
// went wrong; --simulated runs the radio on simulated time in each process
// instead of on a pseudo-terminal on real time.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/campaign/CampaignRunner.h"
#include "sequence/SeqResult.h"

namespace {

using Clock = std::chrono::steady_clock;

// The lone process and worker 0 use this port; worker n uses 41 + n.
constexpr int kFirstPort = 41;

struct Options {
    uint64_t seed = 0;
    int runs = 1000;
    std::string only;  // "", "table", "random", "tK" or "rK"
    bool verbose = false;
    bool simulated = false;
    int jobs = 2;
    int part = -1;  // a worker's share: the points whose number modulo jobs is part
};

bool ParseOptions(int argc, char** argv, Options& options) {
    options.seed = static_cast<uint64_t>(std::time(nullptr));
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--verbose" || option == "--simulated") {
            (option == "--verbose" ? options.verbose : options.simulated) = true;
            continue;
        }
        if (i + 1 >= argc) return false;
        const char* value = argv[++i];
        if (option == "--seed") {
            options.seed = std::strtoull(value, nullptr, 10);
        } else if (option == "--runs") {
            options.runs = std::atoi(value);
        } else if (option == "--only") {
            options.only = value;
        } else if (option == "--jobs") {
            options.jobs = std::atoi(value);
        } else if (option == "--part") {
            options.part = std::atoi(value);
        } else {
            return false;
        }
    }
    return options.runs >= 0 && options.jobs >= 1 && options.part < options.jobs;
}

// Whether point `index` of the table (prefix 't') or of the random part ('r') is run.
bool Selected(const std::string& only, char part, int index) {
    if (only.empty()) return true;
    if (only == "table") return part == 't';
    if (only == "random") return part == 'r';
    // The empty string was dealt with above, so only[0] is a real character. The number is
    // compared as text: "t12" picks row 12, "t012" picks nothing.
    return only[0] == part && only.substr(1) == std::to_string(index);
}

// The tallies of one part of the campaign, the table or the random points. Judge fills them, Line
// and Read carry them from a worker to the coordinator, and Add sums them there; a new figure has
// to go into all of these.
struct Figures {
    int points = 0;
    int runs = 0;
    // Counts codes above 0 and below kFirstEventCode. The runner's negative results, such as
    // kHung, count neither here nor in firstCompleted, so the two need not add up to points.
    int firstFailed = 0;
    int firstCompleted = 0;
    int falseCompletions = 0;
    int wrongCodes = 0;
    int hangs = 0;
    int notRepaired = 0;

    void Add(const Figures& o) {
        points += o.points;
        runs += o.runs;
        firstFailed += o.firstFailed;
        firstCompleted += o.firstCompleted;
        falseCompletions += o.falseCompletions;
        wrongCodes += o.wrongCodes;
        hangs += o.hangs;
        notRepaired += o.notRepaired;
    }
    // One line a coordinator reads back from its workers.
    std::string Line(const char* part) const {
        // Eight ints of at most 11 characters, each with a space, make 96, and "figures random"
        // adds 14, so any values fit.
        char text[160];
        std::snprintf(text, sizeof text, "figures %s %d %d %d %d %d %d %d %d", part, points, runs,
                      firstFailed, firstCompleted, falseCompletions, wrongCodes, hangs,
                      notRepaired);
        return text;
    }
    // True only when the name and all eight counts were read. A line that fits partly may leave
    // some counts set, so each line needs a fresh object, as Coordinate gives it. The width 15
    // leaves room for the terminating zero in `name`.
    bool Read(const std::string& line, std::string& part) {
        char name[16] = {};
        const int n = std::sscanf(line.c_str(), "figures %15s %d %d %d %d %d %d %d %d", name,
                                  &points, &runs, &firstFailed, &firstCompleted, &falseCompletions,
                                  &wrongCodes, &hangs, &notRepaired);
        part = name;
        return n == 9;
    }
};

std::string CodeText(int code) {
    switch (code) {
        case campaign::kHung:
            return "hung";
        case campaign::kNotFoundAfterRestart:
            return "not found after restart";
        case campaign::kRadioAway:
            return "radio away";
        default:
            return std::to_string(code);
    }
}

std::string EqualText(bool equal) {
    return equal ? " (areas equal)" : " (areas differ)";
}

// Adds one point's outcome to the tallies and prints it if something went wrong or --verbose is
// set. The checks overlap: a table point whose first run hangs counts both as a hang and as a
// wrong code. Random points expect kAnyCode, so they cannot have a wrong code.
void Judge(const campaign::FaultPoint& point, const std::string& id, const Options& options,
           const campaign::Outcome& outcome, Figures& figures) {
    ++figures.points;
    figures.runs += 2;
    if (outcome.first.code == kEventFinished) ++figures.firstCompleted;
    if (outcome.first.code > 0 && outcome.first.code < kFirstEventCode) ++figures.firstFailed;
    const bool falseCompletion = outcome.FalseCompletion();
    const bool wrongCode = outcome.WrongCode(point);
    const bool hung = outcome.Hung();
    const bool notRepaired = !outcome.Repaired();
    figures.falseCompletions += falseCompletion;
    figures.wrongCodes += wrongCode;
    figures.hangs += hung;
    figures.notRepaired += notRepaired;
    if (!falseCompletion && !wrongCode && !hung && !notRepaired && !options.verbose) return;
    std::string text = id + "  " + point.name + "\n      first run " +
                       CodeText(outcome.first.code) + EqualText(outcome.first.allEqual) +
                       ", second run " + CodeText(outcome.second.code) +
                       EqualText(outcome.second.allEqual);
    if (wrongCode) text += "; expected " + std::to_string(point.expected);
    if (wrongCode && point.expectedToo != campaign::kAnyCode)
        text += " or " + std::to_string(point.expectedToo);
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, " [%.1f s]", outcome.seconds);
    text += seconds;
    if (falseCompletion) text += "\n      FALSE COMPLETION";
    if (hung) text += "\n      HANG";
    // A random point is rebuilt from its seed and index; a table row is found by its index alone.
    if (falseCompletion || hung)
        text += ": replay with --seed " + std::to_string(options.seed) + " --only " + id;
    std::printf("%s\n", text.c_str());
    // A worker's standard output is a pipe and so fully buffered; the flush lets the coordinator
    // pass the report on at once.
    std::fflush(stdout);
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

void PrintFigures(const Figures& table, const Figures& random, double wallSeconds) {
    auto print = [](const char* part, const Figures& f) {
        std::printf("%-7s points %5d  runs %5d  first runs failed %4d / completed %4d\n", part,
                    f.points, f.runs, f.firstFailed, f.firstCompleted);
        std::printf(
            "        false completions %d  wrong codes %d  hangs %d  "
            "second runs not repairing %d\n",
            f.falseCompletions, f.wrongCodes, f.hangs, f.notRepaired);
    };
    std::printf("\n");
    print("table", table);
    print("random", random);
    std::printf(
        "total runs %d, false completions %d, wrong codes against the table %d, "
        "hangs %d, second runs that did not repair %d\n",
        table.runs + random.runs, table.falseCompletions + random.falseCompletions,
        table.wrongCodes, table.hangs + random.hangs, table.notRepaired + random.notRepaired);
    std::printf("wall time %.0f s\n", wallSeconds);
}

// No tally is negative, so the sum is 0 only if each one is. The random points' wrong codes are
// left out because no code is predicted for them.
bool AllGood(const Figures& table, const Figures& random) {
    return table.falseCompletions + random.falseCompletions + table.wrongCodes + table.hangs +
               random.hangs + table.notRepaired + random.notRepaired ==
           0;
}

// One process's share of the points, against its own radio on its own port.
int Work(int argc, char** argv, const Options& options) {
    QCoreApplication app(argc, argv);
    // Ports and any state the updater keeps stay in private folders.
    QTemporaryDir ports;
    QTemporaryDir state;
    if (!ports.isValid() || !state.isValid()) return 1;
    setenv("XDG_STATE_HOME", state.path().toUtf8().constData(), 1);
    setenv("HOME", state.path().toUtf8().constData(), 1);  // the record is also kept under HOME
    setenv("ZQ5310_PORTS", ports.path().toUtf8().constData(), 1);
    const int part = std::max(options.part, 0);
    campaign::RunnerSettings settings;
    settings.simulated = options.simulated;
    settings.portsFolder = ports.path().toStdString();
    settings.port = kFirstPort + part;
    campaign::CampaignRunner runner(settings);

    const auto begin = Clock::now();
    campaign::AreaShapes shapes;
    std::string why;
    if (!runner.Calibrate(shapes, why)) {
        std::printf("calibration failed: %s\n", why.c_str());
        return 1;
    }
    if (part == 0) {
        for (int area = 1; area <= kAreaCount; ++area) {
            const campaign::AreaShape& s = shapes[static_cast<size_t>(area - 1)];
            std::printf("area %d: %d compare frames, %d write frames, %ld bytes of writing\n", area,
                        s.compareFrames, s.writeFrames, s.writingBytes);
        }
        std::fflush(stdout);
    }
    const int jobs = options.part < 0 ? 1 : options.jobs;
    auto mine = [&](int number) { return number % jobs == part; };

    Figures table;
    const std::vector<campaign::FaultPoint> rows = campaign::FaultTable(shapes);
    const int rowCount = static_cast<int>(rows.size());
    for (int i = 0; i < rowCount; ++i) {
        if (!mine(i) || !Selected(options.only, 't', i)) continue;
        const campaign::FaultPoint& point = rows[static_cast<size_t>(i)];
        Judge(point, "t" + std::to_string(i), options, runner.Run(point), table);
    }
    Figures random;
    for (int i = 0; i < options.runs; ++i) {
        if (!mine(rowCount + i) || !Selected(options.only, 'r', i)) continue;
        const campaign::FaultPoint point = campaign::RandomPoint(options.seed, i, shapes);
        Judge(point, "r" + std::to_string(i), options, runner.Run(point), random);
        if (part == 0 && (i + 1) % 100 < jobs) {
            std::printf("... %d random points, %.0f s\n", i + 1, Seconds(Clock::now() - begin));
            std::fflush(stdout);
        }
    }
    if (options.part >= 0) {
        std::printf("%s\n%s\n", table.Line("table").c_str(), random.Line("random").c_str());
    } else {
        PrintFigures(table, random, Seconds(Clock::now() - begin));
    }
    return AllGood(table, random) ? 0 : 1;
}

// Starts this program again with `args` (no shell in between, so an option's
// text stays one argument) and returns the read end of its standard output.
FILE* SpawnReading(const std::vector<std::string>& args, pid_t& child) {
    int pipeFds[2];
    // Several threads of Coordinate fork at about the same time. Without O_CLOEXEC a worker could
    // keep the write end of another's pipe, and that pipe's reader would not see the end of file
    // until both had ended.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return nullptr;
    // Built before the fork, because the child of a threaded process may make only
    // async-signal-safe calls until it execs. The pointers lead into `args`, which must stay
    // unchanged until then.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    child = fork();
    if (child == 0) {
        // The copy made by dup2 does not close on exec, so standard output survives while the
        // pipe's original descriptors go.
        dup2(pipeFds[1], STDOUT_FILENO);
        execv("/proc/self/exe", argv.data());
        // Reached only if execv failed. 127 is above 1, so Coordinate counts the worker as failed,
        // and _exit does not write out buffered text copied from the parent.
        _exit(127);
    }
    // The parent must give up its write end, or the reader would wait for an end of file that
    // never comes.
    close(pipeFds[1]);
    if (child < 0) {
        close(pipeFds[0]);
        return nullptr;
    }
    return fdopen(pipeFds[0], "r");
}

// Runs the workers, passes their lines on and adds up their figures.
int Coordinate(const char* self, const Options& options) {
    const auto begin = Clock::now();
    std::printf("fault campaign, seed %llu, %d random points, %d processes\n",
                static_cast<unsigned long long>(options.seed), options.runs, options.jobs);
    std::fflush(stdout);
    std::mutex lock;
    Figures table;
    Figures random;
    bool workersOk = true;
    std::vector<std::thread> workers;
    for (int part = 0; part < options.jobs; ++part) {
        std::vector<std::string> args = {self,
                                         "--seed",
                                         std::to_string(options.seed),
                                         "--runs",
                                         std::to_string(options.runs),
                                         "--jobs",
                                         std::to_string(options.jobs),
                                         "--part",
                                         std::to_string(part)};
        if (!options.only.empty()) args.insert(args.end(), {"--only", options.only});
        if (options.verbose) args.emplace_back("--verbose");
        if (options.simulated) args.emplace_back("--simulated");
        workers.emplace_back([&, args] {
            pid_t child = -1;
            FILE* out = SpawnReading(args, child);
            if (out == nullptr) {
                std::lock_guard<std::mutex> guard(lock);
                workersOk = false;
                return;
            }
            char line[4096];
            while (std::fgets(line, sizeof line, out)) {
                std::lock_guard<std::mutex> guard(lock);
                std::string name;
                Figures f;
                if (f.Read(line, name)) {
                    (name == "table" ? table : random).Add(f);
                } else {
                    std::fputs(line, stdout);
                    std::fflush(stdout);
                }
            }
            std::fclose(out);
            int status = -1;
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            // Exit 1 only tells of points that went wrong, which the figures carry.
            if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) > 1) {
                std::lock_guard<std::mutex> guard(lock);
                workersOk = false;
            }
        });
    }
    for (auto& w : workers) w.join();
    PrintFigures(table, random, Seconds(Clock::now() - begin));
    if (!workersOk) std::printf("a worker process failed\n");
    return workersOk && AllGood(table, random) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: %s [--seed N] [--runs N] [--only table|random|tK|rK] [--jobs N] "
                     "[--verbose]\n",
                     argv[0]);
        return 2;
    }
    // Only a process without --part may become the coordinator; otherwise each worker would start
    // workers of its own.
    if (options.part < 0 && options.jobs > 1) return Coordinate(argv[0], options);
    // A worker prints no heading, since the coordinator has printed one for all.
    if (options.part < 0) {
        std::printf("fault campaign, seed %llu, %d random points\n",
                    static_cast<unsigned long long>(options.seed), options.runs);
    }
    return Work(argc, argv, options);
}
