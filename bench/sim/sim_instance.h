// An okl_sim of its own for a benchmark: a fresh root under /tmp, the simulator started
// on a one-card chassis, stopped and the root removed at the end.
#ifndef OKL_BENCH_SIM_INSTANCE_H
#define OKL_BENCH_SIM_INSTANCE_H

#include <sys/types.h>

#include <string>
#include <vector>

class SimInstance {
public:
    explicit SimInstance(const std::vector<std::string> &sim_args = {});
    ~SimInstance();
    SimInstance(const SimInstance &) = delete;
    SimInstance &operator=(const SimInstance &) = delete;

    bool ok() const { return pid_ > 0; }
    // Points this process's root mapping (OKL_ROOT) at the instance.
    void select() const;
    const std::string &root() const { return root_; }

private:
    std::string root_;
    pid_t pid_ = -1;
};

#endif
