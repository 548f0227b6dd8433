#include "korvane/python/arrow_import.hpp"

#include <cstring>
#include <string>

#include <arrow/c/abi.h>
#include <arrow/c/bridge.h>

#include "korvane/python/py_args.hpp"

namespace korvane::python {

namespace {

constexpr const char* kStreamCapsuleName = "arrow_array_stream";

bool raise_arrow_error(const arrow::Status& status) {
  // A producer may fail without a message (get_last_error answering NULL).
  raise(PyExc_ValueError, status.message().empty()
                              ? concat({"Arrow stream failed without a message (", status.CodeAsString(), ")"})
                              : status.message());
  return false;
}

// The import proper; `import_arrow_table` adds the argument context.
bool import_stream(PyObject* object, ImportedTable& out) {
  PyObject* dunder_raw = nullptr;
  const int found = PyObject_GetOptionalAttrString(object, "__arrow_c_stream__", &dunder_raw);
  Ref dunder = Ref::steal(dunder_raw);
  if (found < 0) {
    return false;
  }
  if (found == 0) {
    raise(PyExc_ValueError, "Expected an object with dunder __arrow_c_stream__");
    return false;
  }
  Ref capsule = Ref::steal(PyObject_CallNoArgs(dunder.get()));
  if (!capsule) {
    return false;
  }
  if (!PyCapsule_CheckExact(capsule.get())) {
    raise_conversion_error(capsule.get(), "PyCapsule");
    return false;
  }
  const char* capsule_name = PyCapsule_GetName(capsule.get());
  if (capsule_name == nullptr || std::strcmp(capsule_name, kStreamCapsuleName) != 0) {
    PyErr_Clear();
    const std::string got = capsule_name == nullptr ? "None" : concat({"'", capsule_name, "'"});
    raise(PyExc_ValueError, concat({"Expected name '", kStreamCapsuleName, "' in PyCapsule, instead got ", got}));
    return false;
  }
  auto* stream = static_cast<ArrowArrayStream*>(PyCapsule_GetPointer(capsule.get(), kStreamCapsuleName));
  if (stream == nullptr) {
    return false;
  }
  // The import moves the stream out of the capsule (marking the capsule's
  // copy released), so the capsule's destructor does not release it again.
  // A failed import has released the stream already.
  auto imported = arrow::ImportRecordBatchReader(stream);
  if (!imported.ok()) {
    return raise_arrow_error(imported.status());
  }
  std::shared_ptr<arrow::RecordBatchReader> reader = std::move(imported).ValueUnsafe();
  // The producer's callbacks may be Python code, which cannot run while an
  // exception is pending: the reader (whose end releases the stream) and the
  // batches read so far are dropped before a failure is raised.
  const auto fail = [&](const arrow::Status& status) {
    reader.reset();
    out.batches.clear();
    out.schema.reset();
    return raise_arrow_error(status);
  };
  out.schema = reader->schema();
  out.batches.clear();
  while (true) {
    std::shared_ptr<arrow::RecordBatch> batch;
    const arrow::Status status = reader->ReadNext(&batch);
    if (!status.ok()) {
      return fail(status);
    }
    if (batch == nullptr) {
      break;
    }
    out.batches.push_back(std::move(batch));
  }
  const arrow::Status closed = reader->Close();
  if (!closed.ok()) {
    return fail(closed);
  }
  return true;
}

}  // namespace

bool import_arrow_table(PyObject* object, const char* name, ImportedTable& out) {
  return import_stream(object, out) || argument_error(name);
}

std::shared_ptr<arrow::RecordBatch> one_batch(ImportedTable& table, const char* name) {
  if (table.batches.size() != 1) {
    raise(PyExc_ValueError, concat({name, " must be a single Arrow record batch"}));
    return nullptr;
  }
  return std::move(table.batches.front());
}

}  // namespace korvane::python
