// okl_sim with fake cards and without switch chips, for the simulator's own tests.
#include "fake_card.h"
#include "sim_main.h"

int main(int argc, char **argv)
{
    oklsim::Factories f;
    f.card = oklsimtest::make_fake_card;
    return oklsim::sim_main(argc, argv, f);
}
