# Arrow C++ and Parquet C++ come from the pyarrow wheel installed for the
# interpreter we build against: headers from pyarrow.get_include(), the
# versioned shared libraries from the pyarrow package folder.
execute_process(
  COMMAND "${Python_EXECUTABLE}" -c
    "import pyarrow, os; print(pyarrow.get_include()); print(os.path.dirname(pyarrow.__file__))"
  OUTPUT_VARIABLE _pyarrow_out
  RESULT_VARIABLE _pyarrow_rc
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT _pyarrow_rc EQUAL 0)
  message(FATAL_ERROR "pyarrow is not importable by ${Python_EXECUTABLE}")
endif()
string(REPLACE "\n" ";" _pyarrow_out "${_pyarrow_out}")
list(GET _pyarrow_out 0 KORVANE_PYARROW_INCLUDE)
list(GET _pyarrow_out 1 KORVANE_PYARROW_LIBDIR)

function(_korvane_find_versioned out name)
  file(GLOB _candidates "${KORVANE_PYARROW_LIBDIR}/lib${name}.so.[0-9]*")
  list(FILTER _candidates EXCLUDE REGEX "\\.so\\.[0-9]+\\.[0-9]")
  list(LENGTH _candidates _n)
  if(NOT _n EQUAL 1)
    message(FATAL_ERROR "expected one lib${name}.so.N in ${KORVANE_PYARROW_LIBDIR}, found: ${_candidates}")
  endif()
  set(${out} "${_candidates}" PARENT_SCOPE)
endfunction()

_korvane_find_versioned(KORVANE_LIBARROW arrow)
_korvane_find_versioned(KORVANE_LIBPARQUET parquet)

add_library(korvane_pyarrow_arrow SHARED IMPORTED GLOBAL)
set_target_properties(korvane_pyarrow_arrow PROPERTIES
  IMPORTED_LOCATION "${KORVANE_LIBARROW}"
  INTERFACE_INCLUDE_DIRECTORIES "${KORVANE_PYARROW_INCLUDE}")
add_library(korvane_pyarrow_parquet SHARED IMPORTED GLOBAL)
set_target_properties(korvane_pyarrow_parquet PROPERTIES
  IMPORTED_LOCATION "${KORVANE_LIBPARQUET}"
  INTERFACE_INCLUDE_DIRECTORIES "${KORVANE_PYARROW_INCLUDE}")

add_library(korvane::arrow INTERFACE IMPORTED)
target_link_libraries(korvane::arrow INTERFACE korvane_pyarrow_parquet korvane_pyarrow_arrow)
# Arrow headers are third-party: no warnings from them.
target_include_directories(korvane::arrow SYSTEM INTERFACE "${KORVANE_PYARROW_INCLUDE}")
message(STATUS "Arrow from pyarrow: ${KORVANE_LIBARROW}")
