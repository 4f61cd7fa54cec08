// The storage tests' helpers, built into this test program too.
#include "../storage/storage_test_util.cpp"
