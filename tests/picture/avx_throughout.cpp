// Compiled with -mavx2: every double operation here is VEX-encoded, outside
// any of Highway's AVX targets, which the baseline check must report.
int main(int argc, char** /*argv*/) {
    volatile double scaled = static_cast<double>(argc) * 2.5;
    return static_cast<int>(scaled) == 2 ? 0 : 1;
}
