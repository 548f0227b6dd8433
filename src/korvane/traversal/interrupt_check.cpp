#include "korvane/traversal/interrupt_check.hpp"

namespace korvane::traversal {

Error interrupted() { return Error("search interrupted"); }

}  // namespace korvane::traversal
