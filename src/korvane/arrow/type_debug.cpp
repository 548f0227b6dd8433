// The debug spelling of Arrow data types in messages: a CamelCase name for
// every type, followed for parameterised types by their parameters in
// parentheses (element and value types spelled the same way, recursively).
// The full table is in type_debug.hpp.
#include "korvane/arrow/type_debug.hpp"

#include <string>

#include <arrow/extension_type.h>
#include <arrow/type.h>

#include "korvane/text.hpp"

namespace korvane::arrow {

namespace {

// The switch has no default, so a compiler that warns about unhandled enumerators can point at a
// unit added later; a value outside the four reaches the return after it. The results are string
// literals, so callers can append them without owning anything.
const char* time_unit_name(::arrow::TimeUnit::type unit) {
  switch (unit) {
    case ::arrow::TimeUnit::SECOND: return "Second";
    case ::arrow::TimeUnit::MILLI: return "Millisecond";
    case ::arrow::TimeUnit::MICRO: return "Microsecond";
    case ::arrow::TimeUnit::NANO: return "Nanosecond";
  }
  return "Unknown";
}

// Declared ahead because the recursion is mutual: the helpers below spell nested types through
// this function, and it calls them back for lists, structs and unions.
void append_type(std::string& out, const ::arrow::DataType& type);

// `Name(param)`: a parameterised type with one nested type.
void append_wrapped(std::string& out, const char* name, const ::arrow::DataType& inner) {
  // Everything goes into one string in reading order, so the name and bracket must be written
  // before the recursion. A list of lists of int64 grows as `List(`, `List(List(`,
  // `List(List(Int64`, and each return then adds its own closing bracket.
  out += name;
  out += '(';
  append_type(out, inner);
  out += ')';
}

// `Name("a": T, "b": U)`: the named fields of a struct or union.
void append_fields(std::string& out, const char* name, const ::arrow::DataType& type) {
  out += name;
  out += '(';
  for (int position = 0; position < type.num_fields(); ++position) {
    // The separator goes before every field except the first, so a type without fields gives
    // `Struct()` with no stray comma.
    if (position > 0) out += ", ";
    const ::arrow::Field& field = *type.field(position);
    // Quoting sets the name apart from the commas and colons of the spelling itself.
    text::append_quoted(out, field.name());
    out += ": ";
    append_type(out, *field.type());
  }
  out += ')';
}

// The cast is unchecked: callers may pass only types with one of the four decimal ids, whose
// classes all derive from DecimalType.
void append_decimal(std::string& out, const char* name, const ::arrow::DataType& type) {
  const auto& decimal = static_cast<const ::arrow::DecimalType&>(type);
  out += name;
  // The leading character joins as text only because its right operand is already a std::string;
  // added to a bare integer it would be arithmetic. Precision 10 and scale 2 give `(10, 2)`.
  out += '(' + std::to_string(decimal.precision()) + ", " + std::to_string(decimal.scale()) + ')';
}

// Appends to `out` and never clears it, which lets nested calls continue the text of their caller.
// The type id picks the branch and is also what justifies the unchecked downcast inside it, so id
// and class must be kept in step when a case is added.
void append_type(std::string& out, const ::arrow::DataType& type) {
  switch (type.id()) {
    case ::arrow::Type::NA: out += "Null"; return;
    case ::arrow::Type::BOOL: out += "Boolean"; return;
    case ::arrow::Type::INT8: out += "Int8"; return;
    case ::arrow::Type::INT16: out += "Int16"; return;
    case ::arrow::Type::INT32: out += "Int32"; return;
    case ::arrow::Type::INT64: out += "Int64"; return;
    case ::arrow::Type::UINT8: out += "UInt8"; return;
    case ::arrow::Type::UINT16: out += "UInt16"; return;
    case ::arrow::Type::UINT32: out += "UInt32"; return;
    case ::arrow::Type::UINT64: out += "UInt64"; return;
    case ::arrow::Type::HALF_FLOAT: out += "Float16"; return;
    case ::arrow::Type::FLOAT: out += "Float32"; return;
    case ::arrow::Type::DOUBLE: out += "Float64"; return;
    case ::arrow::Type::STRING: out += "Utf8"; return;
    case ::arrow::Type::LARGE_STRING: out += "LargeUtf8"; return;
    case ::arrow::Type::STRING_VIEW: out += "Utf8View"; return;
    case ::arrow::Type::BINARY: out += "Binary"; return;
    case ::arrow::Type::LARGE_BINARY: out += "LargeBinary"; return;
    case ::arrow::Type::BINARY_VIEW: out += "BinaryView"; return;
    // Decimal classes also derive from FixedSizeBinaryType, but they carry their own ids and so
    // never land here.
    case ::arrow::Type::FIXED_SIZE_BINARY:
      out += "FixedSizeBinary(" +
             std::to_string(static_cast<const ::arrow::FixedSizeBinaryType&>(type).byte_width()) + ')';
      return;
    case ::arrow::Type::DATE32: out += "Date32"; return;
    case ::arrow::Type::DATE64: out += "Date64"; return;
    case ::arrow::Type::TIMESTAMP: {
      const auto& timestamp = static_cast<const ::arrow::TimestampType&>(type);
      out += "Timestamp(";
      out += time_unit_name(timestamp.unit());
      // Arrow marks a timestamp without a zone by an empty string. A zone needs two closing
      // brackets, one for `Some` and one for `Timestamp`.
      if (timestamp.timezone().empty()) {
        out += ", None)";
      } else {
        out += ", Some(";
        text::append_quoted(out, timestamp.timezone());
        out += "))";
      }
      return;
    }
    case ::arrow::Type::TIME32:
      out += "Time32(";
      out += time_unit_name(static_cast<const ::arrow::Time32Type&>(type).unit());
      out += ')';
      return;
    case ::arrow::Type::TIME64:
      out += "Time64(";
      out += time_unit_name(static_cast<const ::arrow::Time64Type&>(type).unit());
      out += ')';
      return;
    case ::arrow::Type::DURATION:
      out += "Duration(";
      out += time_unit_name(static_cast<const ::arrow::DurationType&>(type).unit());
      out += ')';
      return;
    case ::arrow::Type::INTERVAL_MONTHS: out += "Interval(YearMonth)"; return;
    case ::arrow::Type::INTERVAL_DAY_TIME: out += "Interval(DayTime)"; return;
    case ::arrow::Type::INTERVAL_MONTH_DAY_NANO: out += "Interval(MonthDayNano)"; return;
    case ::arrow::Type::DECIMAL32: append_decimal(out, "Decimal32", type); return;
    case ::arrow::Type::DECIMAL64: append_decimal(out, "Decimal64", type); return;
    case ::arrow::Type::DECIMAL128: append_decimal(out, "Decimal128", type); return;
    case ::arrow::Type::DECIMAL256: append_decimal(out, "Decimal256", type); return;
    // Only the element's type is passed on, so lists that differ just in the child field's name or
    // nullability are spelled alike.
    case ::arrow::Type::LIST: append_wrapped(out, "List", *type.field(0)->type()); return;
    case ::arrow::Type::LARGE_LIST: append_wrapped(out, "LargeList", *type.field(0)->type()); return;
    case ::arrow::Type::LIST_VIEW: append_wrapped(out, "ListView", *type.field(0)->type()); return;
    case ::arrow::Type::LARGE_LIST_VIEW: append_wrapped(out, "LargeListView", *type.field(0)->type()); return;
    // Handled apart from the other lists because the length has to follow the element type inside
    // the same brackets.
    case ::arrow::Type::FIXED_SIZE_LIST: {
      const auto& list = static_cast<const ::arrow::FixedSizeListType&>(type);
      out += "FixedSizeList(";
      append_type(out, *list.value_type());
      out += ", " + std::to_string(list.list_size()) + ')';
      return;
    }
    // Shows the key and item types directly; the entries struct that Arrow stores them in, and the
    // sorted-keys flag, do not appear.
    case ::arrow::Type::MAP: {
      const auto& map = static_cast<const ::arrow::MapType&>(type);
      out += "Map(";
      append_type(out, *map.key_type());
      out += ", ";
      append_type(out, *map.item_type());
      out += ')';
      return;
    }
    case ::arrow::Type::STRUCT: append_fields(out, "Struct", type); return;
    // Union type codes are left out, so two unions with equal fields but different codes read the
    // same.
    case ::arrow::Type::SPARSE_UNION: append_fields(out, "SparseUnion", type); return;
    case ::arrow::Type::DENSE_UNION: append_fields(out, "DenseUnion", type); return;
    // Index type first, then value type; the ordered flag is not shown.
    case ::arrow::Type::DICTIONARY: {
      const auto& dictionary = static_cast<const ::arrow::DictionaryType&>(type);
      out += "Dictionary(";
      append_type(out, *dictionary.index_type());
      out += ", ";
      append_type(out, *dictionary.value_type());
      out += ')';
      return;
    }
    case ::arrow::Type::RUN_END_ENCODED: {
      const auto& encoded = static_cast<const ::arrow::RunEndEncodedType&>(type);
      out += "RunEndEncoded(";
      append_type(out, *encoded.run_end_type());
      out += ", ";
      append_type(out, *encoded.value_type());
      out += ')';
      return;
    }
    // Every extension type shares this id, so the registered name tells them apart, and the
    // storage type is spelled recursively.
    case ::arrow::Type::EXTENSION: {
      const auto& extension = static_cast<const ::arrow::ExtensionType&>(type);
      out += "Extension(";
      text::append_quoted(out, extension.extension_name());
      out += ", ";
      append_type(out, *extension.storage_type());
      out += ')';
      return;
    }
    default:
      // A type id newer than this spelling table: Arrow's own name for it.
      out += type.name();
      return;
  }
}

}  // namespace

std::string type_debug(const ::arrow::DataType& type) {
  std::string out;
  append_type(out, type);
  return out;
}

}  // namespace korvane::arrow
