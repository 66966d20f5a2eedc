// Running the emfhost tool from tests: as a child process with its
// arguments, standard input, and whatever the test sets up in the child
// (limits, signal dispositions, descriptors) before it starts.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace emfhost_test {

namespace fs = std::filesystem;

// emfhost sits beside the tests in the build's bin folder.
inline fs::path Tool() { return fs::read_symlink("/proc/self/exe").parent_path() / "emfhost"; }

inline std::string Slurp(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void Write(const fs::path &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

inline void Write(const fs::path &path, const std::vector<uint8_t> &bytes) {
    Write(path, std::string(bytes.begin(), bytes.end()));
}

struct Result {
    int status = -1; // the exit status, or -1 when killed by a signal
    int signal = 0;  // the signal that ended it
    bool timedOut = false;
    std::string out, err;
};

// One run of emfhost.  The constructor starts it; Wait collects it.
class Child {
  public:
    // `setup` runs in the child just before exec (only async-signal-safe
    // calls there); `cwd` is its working folder ("" for this one's).
    Child(const std::vector<std::string> &args, std::string input = {},
          const std::function<void()> &setup = {}, const fs::path &cwd = {}) {
        int in[2], out[2], err[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
            std::abort();
        std::vector<std::string> all{Tool().string()};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (std::string &a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(err[1], 2);
            signal(SIGPIPE, SIG_DFL);
            if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
            if (setup) setup();
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        close(err[1]);
        out_ = out[0];
        err_ = err[0];
        // The input is written beside the reading, so neither side waits
        // for the other.
        writer_ = std::thread([fd = in[1], data = std::move(input)] {
            signal(SIGPIPE, SIG_IGN);
            for (size_t done = 0; done < data.size();) {
                const ssize_t n = write(fd, data.data() + done, data.size() - done);
                if (n <= 0) break;
                done += size_t(n);
            }
            close(fd);
        });
    }
    ~Child() {
        if (pid_ > 0 && !waited_) Wait(0);
    }
    pid_t pid() const { return pid_; }
    void Kill(int sig) { kill(pid_, sig); }

    // Reads the child's output to its end and waits for it; past
    // `timeoutSeconds` it is killed and the result says so.
    Result Wait(int timeoutSeconds = 60) {
        Result r;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
        bool open[2] = {true, true};
        while (open[0] || open[1]) {
            pollfd p[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0 || poll(p, 2, int(left)) == 0) {
                r.timedOut = true;
                kill(pid_, SIGKILL);
                break;
            }
            for (int i = 0; i < 2; ++i) {
                if (!open[i] || p[i].revents == 0) continue;
                char buf[65536];
                const ssize_t n = read(p[i].fd, buf, sizeof buf);
                if (n <= 0)
                    open[i] = false;
                else
                    (i == 0 ? r.out : r.err).append(buf, size_t(n));
            }
        }
        int status = 0;
        waitpid(pid_, &status, 0);
        waited_ = true;
        writer_.join();
        close(out_);
        close(err_);
        if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
        return r;
    }

  private:
    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
    bool waited_ = false;
    std::thread writer_;
};

inline Result Emfhost(const std::vector<std::string> &args, const std::string &input = {},
                      const std::function<void()> &setup = {}, const fs::path &cwd = {}) {
    return Child(args, input, setup, cwd).Wait();
}

// The names in a folder (dot files included), sorted.
inline std::vector<std::string> Names(const fs::path &dir) {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A scratch folder of its own per test, removed afterwards.
class ScratchDir {
  public:
    explicit ScratchDir(const std::string &tag) {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = fs::temp_directory_path() /
                ("emfhost-" + tag + "-" + std::to_string(getpid()) + "-" + info->name());
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~ScratchDir() { fs::remove_all(path_); }
    const fs::path &path() const { return path_; }
    fs::path operator/(const std::string &name) const { return path_ / name; }

  private:
    fs::path path_;
};

} // namespace emfhost_test
