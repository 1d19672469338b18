// The fields of /proc/<pid>/stat that tell whether a process lives and which one it is.
#include "okl_proc.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

bool okl_proc_stat(pid_t pid, OKL_PROC_STAT *out)
{
    if (pid <= 0 || out == nullptr)
        return false;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!in || !std::getline(in, text))
        return false;
    // The name may hold blanks and parentheses: the fields follow its last ')'.
    const size_t lp = text.find('(');
    const size_t rp = text.rfind(')');
    if (lp == std::string::npos || rp == std::string::npos || rp < lp)
        return false;
    out->name = text.substr(lp + 1, rp - lp - 1);
    out->state = '?';
    out->start = 0;
    std::istringstream f(text.substr(rp + 1));
    std::string field;
    for (int i = 3; i <= 22 && f >> field; ++i) {
        if (i == 3)
            out->state = field.empty() ? '?' : field[0];
        if (i == 22)
            out->start = std::strtoull(field.c_str(), nullptr, 10);
    }
    return true;
}

bool okl_proc_running_state(char state) { return state != 'Z' && state != 'X' && state != 'x'; }
