// `interrupted` (see interrupt_check.hpp), out of line: the search loops
// only call it.
#include "korvane/traversal/interrupt_check.hpp"

namespace korvane::traversal {

Error interrupted() { return Error("search interrupted"); }

}  // namespace korvane::traversal
