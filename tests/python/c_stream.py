"""An Arrow C stream whose producer is written in Python (through ctypes).

`PythonStream(batches, fail_at=..., error=..., edit=...)` offers
`__arrow_c_stream__` like any table object, but every callback of its
ArrowArrayStream (get_schema, get_next, get_last_error, release) is Python
code. With `fail_at=k`, the k-th call of get_next (counting from 0) fails with
EIO, and get_last_error answers `error` (None: a NULL message). The schema and
the batches themselves are exported by pyarrow; `edit(address)` may then
change the exported ArrowArray of each batch in place (see
`set_child_null_count`), as a broken producer would hand it over, or hand
each batch's release to Python code (`PythonReleases`).

Such a producer only works while no Python exception is pending when the
consumer calls back into it; a release that cannot run leaves its release
pointer set, which Arrow treats as a fatal error.
"""

import ctypes
import errno


class ArrowArrayStream(ctypes.Structure):
    pass


_GET_SCHEMA = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.POINTER(ArrowArrayStream), ctypes.c_void_p)
_GET_NEXT = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.POINTER(ArrowArrayStream), ctypes.c_void_p)
_GET_LAST_ERROR = ctypes.CFUNCTYPE(ctypes.c_void_p, ctypes.POINTER(ArrowArrayStream))
_RELEASE = ctypes.CFUNCTYPE(None, ctypes.POINTER(ArrowArrayStream))

ArrowArrayStream._fields_ = [
    ("get_schema", _GET_SCHEMA),
    ("get_next", _GET_NEXT),
    ("get_last_error", _GET_LAST_ERROR),
    ("release", _RELEASE),
    ("private_data", ctypes.c_void_p),
]

_capsule_new = ctypes.pythonapi.PyCapsule_New
_capsule_new.restype = ctypes.py_object
_capsule_new.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p]


def set_child_null_count(array_address, child, null_count):
    """Overwrites the null_count of child `child` of an exported ArrowArray."""
    children = ctypes.c_void_p.from_address(array_address + _CHILDREN_OFFSET).value
    child_address = ctypes.c_void_p.from_address(children + child * ctypes.sizeof(ctypes.c_void_p)).value
    ctypes.c_int64.from_address(child_address + _NULL_COUNT_OFFSET).value = null_count


# ArrowArray: length, null_count, offset, n_buffers, n_children (int64 each),
# then the buffers, children, dictionary, release and private_data pointers.
_NULL_COUNT_OFFSET = 8
_CHILDREN_OFFSET = 48
_RELEASE_OFFSET = 64
_ARROW_ARRAY_SIZE = 80

_ARRAY_RELEASE = ctypes.CFUNCTYPE(None, ctypes.c_void_p)


class PythonReleases:
    """An `edit` that makes each exported batch's release callback Python code.

    The callback runs pyarrow's own release and counts it; `pending` is the
    number of batches handed over and not yet released."""

    def __init__(self):
        self.exported = 0
        self.released = 0
        self._callbacks = []

    @property
    def pending(self):
        return self.exported - self.released

    def __call__(self, array_address):
        slot = ctypes.c_void_p.from_address(array_address + _RELEASE_OFFSET)
        original = _ARRAY_RELEASE(slot.value)

        def release(array):
            original(array)  # clears the release pointer
            self.released += 1

        callback = _ARRAY_RELEASE(release)
        self._callbacks.append(callback)
        slot.value = ctypes.cast(callback, ctypes.c_void_p).value
        self.exported += 1


class PythonStream:
    def __init__(self, batches, fail_at=None, error=b"producer failed", edit=None):
        self.schema = batches[0].schema
        self.batches = list(batches)
        self.fail_at = fail_at
        self.edit = edit
        self.error = None if error is None else ctypes.create_string_buffer(error)
        self.next_calls = 0
        self.released = False
        # The callbacks and the struct must outlive the consumer's use.
        self._callbacks = (
            _GET_SCHEMA(self._get_schema),
            _GET_NEXT(self._get_next),
            _GET_LAST_ERROR(self._get_last_error),
            _RELEASE(self._release),
        )
        self._stream = ArrowArrayStream(*self._callbacks, None)

    def __arrow_c_stream__(self, requested_schema=None):
        return _capsule_new(ctypes.addressof(self._stream), b"arrow_array_stream", None)

    def _get_schema(self, stream, out):
        self.schema._export_to_c(out)
        return 0

    def _get_next(self, stream, out):
        call = self.next_calls
        self.next_calls += 1
        if call == self.fail_at:
            return errno.EIO
        if call < len(self.batches):
            self.batches[call]._export_to_c(out)
            if self.edit is not None:
                self.edit(out)
        else:
            ctypes.memset(out, 0, _ARROW_ARRAY_SIZE)  # an ArrowArray with release NULL ends the stream
        return 0

    def _get_last_error(self, stream):
        return None if self.error is None else ctypes.addressof(self.error)

    def _release(self, stream):
        self.released = True
        stream[0].release = _RELEASE()
