// A shared library without the protocol object: what okl_seriald must refuse.
extern "C" int okl_srv_nosym_marker(void) { return 1; }
