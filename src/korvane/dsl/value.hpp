// `Value`: the one dynamic value type of the expression language.
//
// Eight alternatives, in tag order: Null, Bool, I64, U64, F64, Str, List,
// Struct. A value is immutable once built; every operation builds new values.
// Because nothing can change a value, copies share their payload wherever that
// cannot be observed: a `Str` shares its text, and a `List` or `Struct` shares
// its item array (a copy is a reference-count increment, never a deep copy).
// Reference counts are atomic, so values are read by many pool threads at once.
//
// A `Value` is 16 bytes: a one-byte tag and an 8-byte payload (a scalar, or a
// pointer to a reference-counted immutable representation).
//
// Nesting: a list or struct is one level deeper than its deepest item (an
// empty one is one level deep, a scalar none), and knows its depth. Every
// walk over a value (comparison, equality, hashing, JSON text, casts, the
// debug form, freeing, conversion to Python) recurses once per level, so
// values that kernels and callers build are kept within `kMaxDepth` levels:
// `nested_list` and `nested_structure` refuse a deeper one. That bound keeps
// every walk well inside the smallest stack a value is walked on (a worker
// pool thread's).
//
// Thread safety: any number of threads may read and copy the same value.
#pragma once

#include <atomic>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "korvane/error.hpp"

namespace korvane::dsl::value {

namespace detail {
struct StrRep;
struct ListRep;
struct StructRep;
}  // namespace detail

// Immutable UTF-8 text behind a thread-safe reference count. Copies share the
// text. The empty handle views "".
class SharedStr {
 public:
  SharedStr() noexcept = default;
  explicit SharedStr(std::string_view text);
  SharedStr(const SharedStr& other) noexcept;
  SharedStr(SharedStr&& other) noexcept : rep_(std::exchange(other.rep_, nullptr)) {}
  SharedStr& operator=(SharedStr other) noexcept {
    std::swap(rep_, other.rep_);
    return *this;
  }
  ~SharedStr();

  std::string_view view() const noexcept;
  const char* data() const noexcept { return view().data(); }
  size_t size() const noexcept { return view().size(); }
  // True when both handles share one text (copies of each other).
  bool same_text(const SharedStr& other) const noexcept { return rep_ == other.rep_; }

 private:
  friend class Value;
  detail::StrRep* rep_ = nullptr;
};

// The deepest nesting of lists and structs that `nested_list` and
// `nested_structure` build.
inline constexpr uint32_t kMaxDepth = 1000;

class Value;
using ValueList = std::vector<Value>;
using StructField = std::pair<std::string, Value>;
using StructFields = std::vector<StructField>;

class Value {
 public:
  enum class Kind : uint8_t { Null = 0, Bool = 1, I64 = 2, U64 = 3, F64 = 4, Str = 5, List = 6, Struct = 7 };

  Value() noexcept : kind_(Kind::Null), u64_(0) {}
  static Value null() noexcept { return Value(); }
  static Value boolean(bool value) noexcept;
  static Value i64(int64_t value) noexcept;
  static Value u64(uint64_t value) noexcept;
  static Value f64(double value) noexcept;
  static Value str(std::string_view text);  // copies the text once
  static Value str(SharedStr text) noexcept;
  // A list or struct of any depth, for callers whose values are nested to a
  // bound of their own (an Arrow column's type, a C++ state type, an
  // operation whose result nests no deeper than its arguments).
  static Value list(ValueList items);
  static Value structure(StructFields fields);
  // A list or struct made from other values whose depth nothing else bounds
  // (kernel operations, values from Python): one deeper than `kMaxDepth`
  // fails with "value is nested deeper than 1000 levels".
  static Result<Value> nested_list(ValueList items);
  static Result<Value> nested_structure(StructFields fields);

  Value(const Value& other) noexcept;
  Value(Value&& other) noexcept : kind_(other.kind_), u64_(other.u64_) { other.kind_ = Kind::Null; }
  Value& operator=(Value other) noexcept {
    swap(other);
    return *this;
  }
  ~Value() {
    if (kind_ >= Kind::Str) release();
  }
  void swap(Value& other) noexcept {
    std::swap(kind_, other.kind_);
    std::swap(u64_, other.u64_);
  }

  Kind kind() const noexcept { return kind_; }
  bool is_null() const noexcept { return kind_ == Kind::Null; }
  bool is_bool() const noexcept { return kind_ == Kind::Bool; }
  bool is_i64() const noexcept { return kind_ == Kind::I64; }
  bool is_u64() const noexcept { return kind_ == Kind::U64; }
  bool is_f64() const noexcept { return kind_ == Kind::F64; }
  bool is_number() const noexcept { return kind_ == Kind::I64 || kind_ == Kind::U64 || kind_ == Kind::F64; }
  bool is_str() const noexcept { return kind_ == Kind::Str; }
  bool is_list() const noexcept { return kind_ == Kind::List; }
  bool is_struct() const noexcept { return kind_ == Kind::Struct; }
  // Scalars are Null, Bool, the three numbers and Str.
  bool is_scalar() const noexcept { return kind_ <= Kind::Str; }
  // Plain values are the scalars without a shared payload: Null, Bool and the
  // three numbers. Copying one never touches a reference count.
  bool is_plain() const noexcept { return kind_ < Kind::Str; }

  // The 8 payload bytes of a plain value: 0 for Null, 0 or 1 for Bool, the
  // integer's bits, the double's bits. The kind must be plain (unchecked).
  uint64_t plain_bits() const noexcept { return kind_ == Kind::Bool ? uint64_t{bool_} : u64_; }
  // The plain value of `kind` (Null, Bool, I64, U64 or F64, unchecked) whose
  // payload bytes are `bits`, as `plain_bits` gives them.
  static Value from_plain(Kind kind, uint64_t bits) noexcept;
  // A copy of a plain value (unchecked), made without looking at its kind.
  static Value plain_copy(const Value& other) noexcept {
    Value v;
    v.kind_ = other.kind_;
    v.u64_ = other.u64_;
    return v;
  }

  // An I64, U64 or F64 as a double (integers rounded to nearest); the kind
  // must be a number (unchecked).
  double number_value() const noexcept {
    return kind_ == Kind::I64 ? static_cast<double>(i64_)
                              : (kind_ == Kind::U64 ? static_cast<double>(u64_) : f64_);
  }

  // Accessors; the kind must match (unchecked).
  bool bool_value() const noexcept { return bool_; }
  int64_t i64_value() const noexcept { return i64_; }
  uint64_t u64_value() const noexcept { return u64_; }
  double f64_value() const noexcept { return f64_; }
  std::string_view str_value() const noexcept;
  SharedStr shared_str() const noexcept;
  const ValueList& list_items() const noexcept;
  const StructFields& struct_fields() const noexcept;
  // Levels of list and struct nesting: 0 for a scalar, 1 + the deepest
  // item's for a list or struct (1 when it is empty).
  uint32_t depth() const noexcept;
  // True when both are lists (or structs) sharing one item array.
  bool shares_payload(const Value& other) const noexcept {
    return kind_ == other.kind_ && kind_ >= Kind::Str && ptr_ == other.ptr_;
  }

  // Null -> false; Bool -> its truth; anything else fails with
  // "expected boolean expression, got {:?}".
  Result<bool> truthy() const;
  // Null -> nullptr (no list); List -> its items; anything else fails with
  // "expected list, got {:?}". The items live as long as this value or any
  // copy of it.
  Result<const ValueList*> as_list() const;
  // Ordering; fails with "cannot compare values".
  static Result<std::weak_ordering> compare(const Value& left, const Value& right);
  // The ordering of `compare`, or none where `compare` fails; allocates
  // nothing, for callers that ignore incomparable pairs.
  static std::optional<std::weak_ordering> try_compare(const Value& left, const Value& right) noexcept;
  // Equality of values; never fails.
  static bool eq_value(const Value& left, const Value& right);
  // Conversion to a JSON value (structs sorted by name, last duplicate wins).
  nlohmann::json to_value() const;
  // The compact JSON text of to_value().
  std::string json_text() const;
  // The debug form: Null, Bool(true), I64(-5), F64(1.5), Str("a"), List([..]), Struct([("a", I64(1))]).
  std::string debug() const;
  void append_debug(std::string& out) const;

 private:
  // A list (struct) whose depth, as `depth()` defines it, is `depth`.
  static Value list_of_depth(ValueList&& items, uint32_t depth);
  static Value structure_of_depth(StructFields&& fields, uint32_t depth);
  void release() noexcept;

  Kind kind_;
  union {
    bool bool_;
    int64_t i64_;
    uint64_t u64_;
    double f64_;
    detail::StrRep* str_;
    detail::ListRep* list_;
    detail::StructRep* struct_;
    void* ptr_;
  };
};

namespace detail {

struct StrRep {
  std::atomic<uint64_t> refs;
  size_t size;
  // `size` bytes of text follow the header.
  const char* text() const noexcept { return reinterpret_cast<const char*>(this + 1); }
};

struct ListRep {
  std::atomic<uint64_t> refs{1};
  uint32_t depth = 1;
  ValueList items;
};

struct StructRep {
  std::atomic<uint64_t> refs{1};
  uint32_t depth = 1;
  StructFields fields;
};

void destroy(StrRep* rep) noexcept;
void destroy(ListRep* rep) noexcept;
void destroy(StructRep* rep) noexcept;

template <class Rep>
inline void retain(Rep* rep) noexcept {
  rep->refs.fetch_add(1, std::memory_order_relaxed);
}

template <class Rep>
inline void drop(Rep* rep) noexcept {
  if (rep->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    destroy(rep);
  }
}

}  // namespace detail

inline SharedStr::SharedStr(const SharedStr& other) noexcept : rep_(other.rep_) {
  if (rep_ != nullptr) detail::retain(rep_);
}

inline SharedStr::~SharedStr() {
  if (rep_ != nullptr) detail::drop(rep_);
}

inline std::string_view SharedStr::view() const noexcept {
  return rep_ == nullptr ? std::string_view() : std::string_view(rep_->text(), rep_->size);
}

inline Value Value::boolean(bool value) noexcept {
  Value v;
  v.kind_ = Kind::Bool;
  v.bool_ = value;
  return v;
}

inline Value Value::i64(int64_t value) noexcept {
  Value v;
  v.kind_ = Kind::I64;
  v.i64_ = value;
  return v;
}

inline Value Value::u64(uint64_t value) noexcept {
  Value v;
  v.kind_ = Kind::U64;
  v.u64_ = value;
  return v;
}

inline Value Value::f64(double value) noexcept {
  Value v;
  v.kind_ = Kind::F64;
  v.f64_ = value;
  return v;
}

inline Value Value::from_plain(Kind kind, uint64_t bits) noexcept {
  if (kind == Kind::Bool) return boolean(bits != 0);
  Value v;
  v.kind_ = kind;
  v.u64_ = kind == Kind::Null ? 0 : bits;
  return v;
}

inline Value::Value(const Value& other) noexcept : kind_(other.kind_), u64_(other.u64_) {
  switch (kind_) {
    case Kind::Str:
      if (str_ != nullptr) detail::retain(str_);
      break;
    case Kind::List:
      detail::retain(list_);
      break;
    case Kind::Struct:
      detail::retain(struct_);
      break;
    default:
      break;
  }
}

inline std::string_view Value::str_value() const noexcept {
  return str_ == nullptr ? std::string_view() : std::string_view(str_->text(), str_->size);
}

inline const ValueList& Value::list_items() const noexcept { return list_->items; }

inline uint32_t Value::depth() const noexcept {
  if (kind_ < Kind::List) return 0;
  return kind_ == Kind::List ? list_->depth : struct_->depth;
}

inline const StructFields& Value::struct_fields() const noexcept { return struct_->fields; }

}  // namespace korvane::dsl::value

namespace korvane::dsl {
using value::SharedStr;
using value::StructField;
using value::StructFields;
using value::Value;
using value::ValueList;
}  // namespace korvane::dsl
