// okl_hub: the matrix application.
#include "okl_hub.h"

int main() { return okl_hub_main(); }
