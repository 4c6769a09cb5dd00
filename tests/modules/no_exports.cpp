// Test fixture: a shared library that is not a gauge module.
extern "C" __attribute__((visibility("default"))) int not_a_gauge() { return 42; }
