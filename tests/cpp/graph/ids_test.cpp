// External IDs: kinds never compare equal, strings (the empty one included)
// survive copies, moves and the loss of the text they came from.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "korvane/graph/ids.hpp"

namespace {

using korvane::graph::repo::GraphId;
using korvane::graph::repo::OwnedGraphId;

// Pins down how graph IDs compare, print and hold their text. One test puts pairs of IDs through
// equality, then wraps the same pairs in owned IDs and expects the same answers. The other builds
// owned IDs from text that is then overwritten and destroyed, and follows them through copies,
// moves and assignments.
TEST(GraphIds, KindsAndEquality) {
  const std::string five = "5";
  const std::string empty;
  struct Case {
    GraphId a;
    GraphId b;
    bool equal;
  };
  // The last two pairs look alike across kinds: the empty string is not the u64 0, and the u64 1
  // is not the one-byte string of value 1.
  const std::vector<Case> cases = {
      {GraphId(uint64_t{5}), GraphId(uint64_t{5}), true},
      {GraphId(uint64_t{5}), GraphId(std::string_view(five)), false},
      {GraphId(std::string_view(five)), GraphId(std::string_view("5")), true},
      {GraphId(std::string_view()), GraphId(std::string_view(empty)), true},
      {GraphId(std::string_view()), GraphId(uint64_t{0}), false},
      {GraphId(uint64_t{1}), GraphId(std::string_view("\x01")), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << c.a.display() << " vs " << c.b.display();
    EXPECT_EQ(OwnedGraphId(c.a) == OwnedGraphId(c.b), c.equal) << c.a.display() << " vs " << c.b.display();
    EXPECT_TRUE(OwnedGraphId(c.a).borrow() == c.a);
  }
  EXPECT_TRUE(GraphId(std::string_view()).is_str());
  EXPECT_EQ(GraphId(std::string_view()).display(), "\"\"");
  EXPECT_EQ(GraphId(uint64_t{18446744073709551615u}).display(), "18446744073709551615");
}

TEST(GraphIds, OwnedTextOutlivesItsSourceThroughCopiesAndMoves) {
  std::vector<OwnedGraphId> ids;
  {
    std::string text = "node-a";
    ids.emplace_back(GraphId(std::string_view(text)));
    ids.emplace_back(std::string());
    // Six characters replace six, so an ID still pointing at this text would no longer read
    // node-a; the block's end then destroys the string.
    text.assign("xxxxxx");
  }
  ids.emplace_back(uint64_t{7});
  std::vector<OwnedGraphId> copies = ids;
  // Moving a vector hands over its buffer without moving the elements one by one; the move of a
  // single ID is exercised further down, by the assignment from source.
  std::vector<OwnedGraphId> moved = std::move(ids);
  for (const std::vector<OwnedGraphId>* list : {&copies, &moved}) {
    EXPECT_EQ((*list)[0].as_str(), "node-a");
    EXPECT_TRUE((*list)[1].is_str());
    EXPECT_EQ((*list)[1].as_str(), "");
    EXPECT_EQ((*list)[2].as_u64(), 7u);
  }

  OwnedGraphId target("old");
  target = copies[0];
  EXPECT_EQ(target.as_str(), "node-a");
  target = target;  // NOLINT: self-assignment keeps the value
  EXPECT_EQ(target.as_str(), "node-a");
  OwnedGraphId source("taken");
  target = std::move(source);
  EXPECT_EQ(target.as_str(), "taken");
  EXPECT_TRUE(source.is_u64());  // NOLINT: a moved-from ID is the u64 0
  EXPECT_EQ(source.as_u64(), 0u);
}

}  // namespace
