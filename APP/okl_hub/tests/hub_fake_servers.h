// Stand-ins for the six control servers, installed as <root>/nandflash/bin/okl_seriald,
// okl_dgramd and okl_streamd: each records its start (pid and arguments) and every line
// it reads from its standard-input FIFO, per FIFO, under <root>/tmp/fake/. A file
// <root>/tmp/fake/<fifo>.exit makes the next start end at once with that status.
// SIGINT ends it with status 2 at once and SIGTERM is ignored, as the real servers do.
#ifndef HUB_FAKE_SERVERS_H
#define HUB_FAKE_SERVERS_H

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace hubtest {

inline const char *fake_server_script()
{
    return "#!/usr/bin/env bash\n"
           "in=$(readlink /proc/$$/fd/0)\n"
           "base=${in##*/}\n"
           "dir=$OKL_ROOT/tmp/fake\n"
           "mkdir -p \"$dir\"\n"
           "echo \"$$ $*\" >>\"$dir/$base.starts\"\n"
           "if [ -f \"$dir/$base.exit\" ]; then exit \"$(cat \"$dir/$base.exit\")\"; fi\n"
           "trap 'exit 2' INT\n"
           "trap '' TERM\n"
           // Reads with a short time-out: a read blocked on the FIFO would hold SIGINT's
           // trap back until a line came. A line cut by a time-out is joined up.
           "buf=\n"
           "while :; do\n"
           "  if IFS= read -r -t 0.5 -d $'\\r' part; then printf '%s\\n' \"$buf$part\" >>\"$dir/$base.lines\"; buf=\n"
           "  elif [ $? -gt 128 ]; then buf+=$part\n"
           "  else break; fi\n"
           "done\n"
           "while :; do sleep 0.2; done\n";
}

// The six FIFO names of the child table (standard input), row order.
inline const std::vector<std::string> &fifo_names()
{
    static const std::vector<std::string> names = {"okl_seriald_in",  "okl_seriald_usb_in",    "okl_dgramd_in",
                                                   "okl_streamd_in",  "okl_dgramd_client_in",  "okl_streamd_client_in"};
    return names;
}

// Replaces the three server programs under <root>/nandflash/bin with the stand-in.
inline void install_fake_servers(const std::string &root)
{
    const std::string bin = root + "/nandflash/bin";
    mkdir((root + "/nandflash").c_str(), 0755);
    mkdir(bin.c_str(), 0755);
    for (const char *prog : {"okl_seriald", "okl_dgramd", "okl_streamd"}) {
        const std::string path = bin + "/" + prog;
        unlink(path.c_str());
        std::ofstream(path) << fake_server_script();
        chmod(path.c_str(), 0755);
    }
    mkdir((root + "/tmp/fake").c_str(), 0755);
}

inline std::vector<std::string> fake_file_lines(const std::string &root, const std::string &fifo, const char *kind)
{
    std::ifstream in(root + "/tmp/fake/" + fifo + "." + kind);
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line))
        out.push_back(line);
    return out;
}

// "pid arguments..." of every start of the server on that FIFO.
inline std::vector<std::string> fake_starts(const std::string &root, const std::string &fifo)
{
    return fake_file_lines(root, fifo, "starts");
}

// Every line the server on that FIFO read (without its CR).
inline std::vector<std::string> fake_lines(const std::string &root, const std::string &fifo)
{
    return fake_file_lines(root, fifo, "lines");
}

inline void fake_exit_with(const std::string &root, const std::string &fifo, int status)
{
    std::ofstream(root + "/tmp/fake/" + fifo + ".exit") << status;
}

inline void fake_clear_exit(const std::string &root, const std::string &fifo)
{
    unlink((root + "/tmp/fake/" + fifo + ".exit").c_str());
}

// The arguments of the latest start ("" when none).
inline std::string fake_last_args(const std::string &root, const std::string &fifo)
{
    const auto starts = fake_starts(root, fifo);
    if (starts.empty())
        return "";
    const std::string &l = starts.back();
    const size_t sp = l.find(' ');
    return sp == std::string::npos ? "" : l.substr(sp + 1);
}

inline int fake_last_pid(const std::string &root, const std::string &fifo)
{
    const auto starts = fake_starts(root, fifo);
    return starts.empty() ? 0 : std::stoi(starts.back());
}

}  // namespace hubtest

#endif
