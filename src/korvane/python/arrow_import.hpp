// Import of Arrow tables handed in from Python through the Arrow PyCapsule
// stream protocol: the object's `__arrow_c_stream__()` returns a capsule named
// "arrow_array_stream" holding an ArrowArrayStream, which Arrow C++ imports as
// a record batch reader; the whole stream is read into a schema and a list of
// record batches. Batches are never concatenated.
//
// Thread safety: call while attached to the interpreter (the producer of the
// stream may call back into Python while it is read; no Python exception is
// pending while it does).
#pragma once

#include "korvane/python/py.hpp"

#include <memory>
#include <vector>

#include <arrow/record_batch.h>
#include <arrow/type_fwd.h>

namespace korvane::python {

// A table read from an Arrow C stream.
struct ImportedTable {
  std::shared_ptr<arrow::Schema> schema;
  std::vector<std::shared_ptr<arrow::RecordBatch>> batches;
};

// Imports `object`, the argument named `name`. Failures, with the Python
// exception set:
// - no `__arrow_c_stream__`: ValueError
//   "Expected an object with dunder __arrow_c_stream__";
// - a TypeError while converting (the dunder raising one, a result that is not
//   a capsule): TypeError "argument '{name}': {message}";
// - a capsule of another name, or Arrow refusing the stream or one of its
//   batches: ValueError with the reason ("Arrow stream failed without a
//   message ({code})" when a failing producer gives none);
// - any other exception raised by the dunder passes unchanged.
bool import_arrow_table(PyObject* object, const char* name, ImportedTable& out);

// The table's only record batch (which carries its own schema), moved out of
// the table, or nullptr with ValueError "{name} must be a single Arrow record
// batch" when the table holds no batch or several (the table keeps them).
std::shared_ptr<arrow::RecordBatch> one_batch(ImportedTable& table, const char* name);

}  // namespace korvane::python
