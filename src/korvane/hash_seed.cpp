// The per-process hash seed, from the operating system's random source.
#include "korvane/hash_seed.hpp"

#include <random>

namespace korvane {

uint64_t process_hash_seed() {
  static const uint64_t seed = [] {
    std::random_device source;
    return (uint64_t{source()} << 32) ^ uint64_t{source()};
  }();
  return seed;
}

}  // namespace korvane
