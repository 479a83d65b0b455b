// The floor for one wake-up a second at a given size: a process that holds that many MiB
// resident and does nothing but sleep a second at a time. On some virtual machines a
// wake-up costs time in proportion to the resident memory; the peer benchmark runs this
// at Kestrune's resident size so that its idle figure can be read against it.
//   kestrune_wake_floor MIB
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

int main(int argc, char **argv)
{
    const std::size_t mib = argc > 1 ? std::size_t(std::atol(argv[1])) : 64;
    std::vector<char> held(mib << 20);
    std::memset(held.data(), 1, held.size()); // resident, not just reserved
    for (;;) {
        timespec second { 1, 0 };
        nanosleep(&second, nullptr);
    }
}
