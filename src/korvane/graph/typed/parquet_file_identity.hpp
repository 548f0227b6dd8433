// `ParquetFileIdentity`: what one Parquet file was when it was opened: its
// size and modification time, and a hash of its footer (the file metadata
// and the eight bytes that end the file). A file replaced or rewritten since
// differs in one of them (a rewrite with the same rows in another order or
// other values included), short of one that keeps all three.
//
// The footer hash is seeded per process: identities are compared within one
// process only.
//
// A plain value; safe to copy between threads.
#pragma once

#include <cstdint>

namespace korvane::traversal::typed {

struct ParquetFileIdentity {
  uint64_t size = 0;
  int64_t modified_ns = 0;  // since the epoch
  uint64_t footer_hash = 0;

  friend bool operator==(const ParquetFileIdentity&, const ParquetFileIdentity&) = default;
};

}  // namespace korvane::traversal::typed
