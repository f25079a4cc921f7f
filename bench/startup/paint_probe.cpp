// Starts a program, watches the screen until a colour appears where it expects
// it (first paint as a person would see it), lets it settle, then sums the
// proportional set size (PSS) of the program's whole process tree.
//
//   paint_probe [--region W H MIN] [--first X Y RRGGBB] [--then PROGRAM [ARGS...] --]
//               X Y RRGGBB SETTLE_MS PROGRAM [ARGS...]
//
// Without --region the one pixel at X,Y must show the colour. With it, at least
// MIN pixels of the W x H rectangle whose top-left corner is X,Y must: a thin
// column through a table, for example, shows the colour of the rows' bottom
// borders once several rows are painted, and never before.
// --first also times when one other pixel first shows its colour (the page's
// background, say: the first paint of anything, while X Y waits for content).
// --then runs a second program once the paint is seen and waits for it to end
// before the settle (a second window handed to the running program, say); only
// the first program's process tree is measured.
//
// Prints one line: {"paint_ms": N, "first_ms": N, "pss_kb": N, "uss_kb": N,
// "processes": N, "by_process": {"NAME": KB, ...}} (first_ms only with --first;
// -1 for what never appeared within 30 s; by_process sums the PSS of processes
// by name). PSS divides a shared page among every process mapping it, other
// programs' too, so it moves with whatever else runs on the machine; the
// unique set size (USS, private pages only) does not, and is printed beside it.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Watch {
    int x = 0;
    int y = 0;
    unsigned width = 1;
    unsigned height = 1;
    long min_pixels = 1;
    unsigned long colour = 0;
};

struct Options {
    Watch watch;
    Watch first;
    bool timing_first = false;
    int settle_ms = 0;
    std::vector<char*> then; // null-terminated when present
    char** program = nullptr;
};

bool parse(int argc, char** argv, Options& options)
{
    int i = 1;
    while (i < argc && std::strncmp(argv[i], "--", 2) == 0) {
        if (std::strcmp(argv[i], "--region") == 0 && i + 3 < argc) {
            options.watch.width = static_cast<unsigned>(std::atoi(argv[i + 1]));
            options.watch.height = static_cast<unsigned>(std::atoi(argv[i + 2]));
            options.watch.min_pixels = std::atol(argv[i + 3]);
            i += 4;
        } else if (std::strcmp(argv[i], "--first") == 0 && i + 3 < argc) {
            options.timing_first = true;
            options.first.x = std::atoi(argv[i + 1]);
            options.first.y = std::atoi(argv[i + 2]);
            options.first.colour = std::strtoul(argv[i + 3], nullptr, 16);
            i += 4;
        } else if (std::strcmp(argv[i], "--then") == 0) {
            for (++i; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
                options.then.push_back(argv[i]);
            if (i == argc || options.then.empty())
                return false;
            options.then.push_back(nullptr);
            ++i;
        } else {
            return false;
        }
    }
    if (argc - i < 5 || options.watch.width == 0 || options.watch.height == 0 || options.watch.min_pixels < 1)
        return false;
    options.watch.x = std::atoi(argv[i]);
    options.watch.y = std::atoi(argv[i + 1]);
    options.watch.colour = std::strtoul(argv[i + 2], nullptr, 16);
    options.settle_ms = std::atoi(argv[i + 3]);
    options.program = argv + i + 4;
    return true;
}

bool painted(Display* display, Window root, Watch const& watch)
{
    XImage* image = XGetImage(display, root, watch.x, watch.y, watch.width, watch.height, AllPlanes, ZPixmap);
    if (!image)
        return false;
    long seen = 0;
    for (unsigned row = 0; row < watch.height && seen < watch.min_pixels; ++row)
        for (unsigned column = 0; column < watch.width && seen < watch.min_pixels; ++column)
            if ((XGetPixel(image, static_cast<int>(column), static_cast<int>(row)) & 0xffffff) == watch.colour)
                ++seen;
    XDestroyImage(image);
    return seen >= watch.min_pixels;
}

pid_t start(char** argv)
{
    pid_t child = fork();
    if (child == 0) {
        // Only the probe's own line may reach its standard output.
        dup2(STDERR_FILENO, STDOUT_FILENO);
        execvp(argv[0], argv);
        _exit(127);
    }
    return child;
}

std::set<pid_t> process_tree(pid_t root)
{
    std::set<pid_t> tree { root };
    bool grew = true;
    while (grew) {
        grew = false;
        for (auto const& entry : std::filesystem::directory_iterator("/proc")) {
            std::string name = entry.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            std::ifstream stat(entry.path() / "stat");
            std::string line;
            std::getline(stat, line);
            auto close = line.rfind(')');
            if (close == std::string::npos)
                continue;
            char state = 0;
            int parent = 0;
            if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) != 2)
                continue;
            pid_t pid = std::stoi(name);
            if (tree.count(parent) && !tree.count(pid)) {
                tree.insert(pid);
                grew = true;
            }
        }
    }
    return tree;
}

std::string process_name(pid_t pid)
{
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    // Kernel names are short plain words; keep the JSON text plain whatever comes.
    for (char& c : name)
        if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20)
            c = '_';
    return name;
}

struct Footprint {
    long pss_kb = 0;
    long uss_kb = 0;
};

Footprint footprint(pid_t pid)
{
    Footprint result;
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string line; std::getline(rollup, line);) {
        auto value
            = [&](char const* key) { return line.rfind(key, 0) == 0 ? std::atol(line.c_str() + std::strlen(key)) : 0; };
        result.pss_kb += value("Pss:");
        result.uss_kb += value("Private_Clean:") + value("Private_Dirty:");
    }
    return result;
}

}

int main(int argc, char** argv)
{
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr,
            "usage: paint_probe [--region W H MIN] [--first X Y RRGGBB] [--then PROGRAM [ARGS...] --] X Y RRGGBB "
            "SETTLE_MS PROGRAM [ARGS...]\n");
        return 2;
    }

    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "paint_probe: no display\n");
        return 1;
    }
    Window root = DefaultRootWindow(display);

    auto begin = std::chrono::steady_clock::now();
    pid_t child = start(options.program);
    long paint_ms = -1;
    long first_ms = -1;
    auto since_begin = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin).count();
    };
    while (std::chrono::steady_clock::now() - begin < std::chrono::seconds(30)) {
        if (options.timing_first && first_ms < 0 && painted(display, root, options.first))
            first_ms = since_begin();
        if (painted(display, root, options.watch)) {
            paint_ms = since_begin();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // What paints the content paints the page too.
    if (options.timing_first && first_ms < 0)
        first_ms = paint_ms;
    if (paint_ms >= 0 && !options.then.empty()) {
        // A hand-over that hangs must not hang the round: it gets 15 s.
        pid_t then = start(options.then.data());
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (waitpid(then, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(then, SIGKILL);
                waitpid(then, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(options.settle_ms));
    auto tree = process_tree(child);
    Footprint total;
    std::map<std::string, long> by_name;
    for (pid_t pid : tree) {
        auto one = footprint(pid);
        total.pss_kb += one.pss_kb;
        total.uss_kb += one.uss_kb;
        by_name[process_name(pid)] += one.pss_kb;
    }
    std::string by_process;
    for (auto const& [name, kb] : by_name)
        by_process += (by_process.empty() ? "\"" : ", \"") + name + "\": " + std::to_string(kb);
    std::printf("{\"paint_ms\": %ld, ", paint_ms);
    if (options.timing_first)
        std::printf("\"first_ms\": %ld, ", first_ms);
    std::printf("\"pss_kb\": %ld, \"uss_kb\": %ld, \"processes\": %zu, \"by_process\": {%s}}\n", total.pss_kb,
        total.uss_kb, tree.size(), by_process.c_str());
    std::fflush(stdout);

    for (pid_t pid : tree)
        kill(pid, SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (pid_t pid : tree)
        kill(pid, SIGKILL);
    waitpid(child, nullptr, 0);
    XCloseDisplay(display);
    return paint_ms < 0 ? 1 : 0;
}
