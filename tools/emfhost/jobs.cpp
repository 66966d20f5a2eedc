// emfhost COMMAND --jobs N FILE...: the command once per file, on N worker
// threads.  Each file gets its own context, host file, sink and filter
// instance; the only thing the workers share is the loaded module, which
// keeps no state of its own.  Larger files are started first, so one big
// file does not end the run alone.
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <thread>
#include <vector>

#include "commands.h"

namespace emfhost::tool {

namespace fs = std::filesystem;

uint32_t AllCores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return uint32_t(CPU_COUNT(&set));
    const unsigned n = std::thread::hardware_concurrency();
    return n != 0 ? n : 1;
}

namespace {

// FILE.emf -> DIR/FILE.ext, DIR being the input's own folder without -o.
std::string OutputOf(const std::string &input, const std::string &dir, const std::string &ext) {
    fs::path name = fs::path(input).filename();
    name.replace_extension(ext);
    return ((dir.empty() ? fs::path(input).parent_path() : fs::path(dir)) / name).string();
}

// The same file whatever the spelling, as far as can be told before writing.
std::string Identity(const std::string &path) {
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(path, ec);
    return ec ? fs::path(path).lexically_normal().string() : p.string();
}

} // namespace

int RunJobs(const Options &o, const std::vector<std::string> &files, int (*run)(Context &),
            const std::string &ext) {
    // Every output must be new to the run: two inputs of the same name
    // under one -o folder, or an output that is an input, are refused
    // before anything is written.
    std::vector<std::string> outputs;
    std::map<std::string, size_t> claimed; // identity -> index of its input, or SIZE_MAX
    for (const std::string &f : files)
        claimed.emplace(Identity(f), SIZE_MAX);
    for (size_t i = 0; i < files.size(); ++i) {
        outputs.push_back(OutputOf(files[i], o.outPath, ext));
        auto [it, fresh] = claimed.emplace(Identity(outputs.back()), i);
        if (!fresh) {
            if (it->second == SIZE_MAX)
                std::fprintf(stderr, "emfhost: %s: the output would overwrite an input\n",
                             outputs.back().c_str());
            else
                std::fprintf(stderr, "emfhost: %s and %s would both write %s\n",
                             files[it->second].c_str(), files[i].c_str(), outputs.back().c_str());
            return kExitUsage;
        }
    }

    if (!o.outPath.empty()) {
        std::error_code ec;
        fs::create_directories(o.outPath, ec);
        if (!fs::is_directory(o.outPath)) {
            std::fprintf(stderr, "emfhost: %s: not a folder for the outputs%s%s\n",
                         o.outPath.c_str(), ec ? ": " : "", ec ? ec.message().c_str() : "");
            return kExitCannotOpen;
        }
    }
    std::string error;
    const std::unique_ptr<Module> module = Module::Load(nullptr, &error);
    if (module == nullptr) {
        std::fprintf(stderr, "emfhost: %s\n", error.c_str());
        return kExitCannotOpen;
    }

    std::vector<size_t> order(files.size());
    std::vector<uintmax_t> sizes(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        order[i] = i;
        std::error_code ec;
        sizes[i] = fs::file_size(files[i], ec);
        if (ec) sizes[i] = 0; // the worker reports why it cannot open it
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return sizes[a] > sizes[b]; });

    std::vector<int> status(files.size(), kExitOk);
    std::atomic<size_t> next{0};
    auto worker = [&] {
        for (size_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < order.size();) {
            const size_t i = order[k];
            Options one = o;
            one.file = files[i];
            one.outPath = outputs[i];
            Context c(one);
            c.ShareModule(module.get());
            status[i] = run(c);
        }
    };
    const size_t n = std::min<size_t>(o.jobs, files.size());
    std::vector<std::thread> threads;
    for (size_t t = 1; t < n; ++t)
        threads.emplace_back(worker);
    worker(); // the main thread is worker 0
    for (std::thread &t : threads)
        t.join();

    // The first failure in the order of the arguments decides the status.
    for (int s : status)
        if (s != kExitOk) return s;
    return kExitOk;
}

} // namespace emfhost::tool
