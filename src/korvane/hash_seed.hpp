// `process_hash_seed`: one random value per process, drawn on first use, for
// the hash tables of the system's own making that are keyed by user data.
// Their keys are hashed through the seed, so that IDs chosen to collide
// under a known hash function do not collide in this process.
//
// Thread safety: any thread may call it; the first call draws the value once.
#pragma once

#include <cstdint>

namespace korvane {

uint64_t process_hash_seed();

}  // namespace korvane
