// Starts a program, watches one screen pixel until the page's background colour
// appears there (first paint as a person would see it), lets it settle, then
// sums the proportional set size (PSS) of the program's whole process tree.
//
//   paint_probe X Y RRGGBB SETTLE_MS PROGRAM [ARGS...]
//
// Prints one line: {"paint_ms": N, "pss_kb": N, "processes": N}

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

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

long pss_kb(pid_t pid)
{
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string line; std::getline(rollup, line);)
        if (line.rfind("Pss:", 0) == 0)
            return std::atol(line.c_str() + 4);
    return 0;
}

}

int main(int argc, char** argv)
{
    if (argc < 6) {
        std::fprintf(stderr, "usage: paint_probe X Y RRGGBB SETTLE_MS PROGRAM [ARGS...]\n");
        return 2;
    }
    int x = std::atoi(argv[1]);
    int y = std::atoi(argv[2]);
    unsigned long colour = std::strtoul(argv[3], nullptr, 16);
    int settle_ms = std::atoi(argv[4]);

    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "paint_probe: no display\n");
        return 1;
    }
    Window root = DefaultRootWindow(display);

    auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child == 0) {
        execvp(argv[5], argv + 5);
        _exit(127);
    }
    long paint_ms = -1;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
        XImage* image = XGetImage(display, root, x, y, 1, 1, AllPlanes, ZPixmap);
        unsigned long pixel = image ? XGetPixel(image, 0, 0) & 0xffffff : 0;
        if (image)
            XDestroyImage(image);
        if (pixel == colour) {
            paint_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(settle_ms));
    auto tree = process_tree(child);
    long total = 0;
    for (pid_t pid : tree)
        total += pss_kb(pid);
    std::printf("{\"paint_ms\": %ld, \"pss_kb\": %ld, \"processes\": %zu}\n", paint_ms, total, tree.size());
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
