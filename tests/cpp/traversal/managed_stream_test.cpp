#include "korvane/traversal/stream/managed.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "korvane/traversal/stream/deferred.hpp"
#include "korvane_test.hpp"

namespace korvane::traversal::stream {
namespace {

// What a fake stream was asked to do; shared with the test, so it can be read
// after the stream is gone.
struct Log {
  int requests = 0;
  int closes = 0;
  int builds = 0;
};

// One scripted answer: a batch of that many paths, exhausted, an error, or a
// thrown programming error.
struct Exhausted {};
struct Fails {
  std::string message;
};
struct Throws {};
using Step = std::variant<uint64_t, Exhausted, Fails, Throws>;

// A stream that answers from a script; its statistics count the paths it
// has returned (stopped_paths) and the requests it has answered (start_nodes).
class FakeStream {
 public:
  FakeStream(std::shared_ptr<Log> log, std::vector<Step> script) : log_(std::move(log)), script_(std::move(script)) {}

  BatchOutcome next_batch(uint64_t) {
    ++log_->requests;
    ++stats_.start_nodes;
    const Step step = next_ < script_.size() ? script_[next_++] : Step(Exhausted{});
    if (std::holds_alternative<Throws>(step)) programming_error("fake stream broke");
    if (const auto* failure = std::get_if<Fails>(&step)) return Error(failure->message);
    if (std::holds_alternative<Exhausted>(step)) return std::optional<typed::OwnedSearchResult>();
    typed::OwnedSearchResult batch;
    batch.paths.resize(std::get<uint64_t>(step));
    stats_.stopped_paths += batch.paths.size();
    batch.stats = stats_;
    return std::optional<typed::OwnedSearchResult>(std::move(batch));
  }
  SearchStats stats() const { return stats_; }
  void close() { ++log_->closes; }

 private:
  std::shared_ptr<Log> log_;
  std::vector<Step> script_;
  size_t next_ = 0;
  SearchStats stats_;
};

SearchStats counted(uint64_t requests, uint64_t paths) {
  SearchStats stats;
  stats.start_nodes = requests;
  stats.stopped_paths = paths;
  return stats;
}

// One request: the batch length, "none" when the stream answers nothing, or
// "error: ..."; checks that a batch carries the statistics that `stats`
// reports right after it.
std::string pull(NativeBatchStream& stream, uint64_t size) {
  BatchOutcome outcome = stream.next_batch(size);
  if (!outcome.ok()) return "error: " + outcome.error().to_string();
  if (!outcome->has_value()) return "none";
  EXPECT_EQ((*outcome)->stats, stream.stats());
  return std::to_string((*outcome)->paths.size());
}

// `count` requests of `size`.
std::vector<std::string> pulls(NativeBatchStream& stream, uint64_t size, int count) {
  std::vector<std::string> seen;
  for (int request = 0; request < count; ++request) seen.push_back(pull(stream, size));
  return seen;
}

using Answers = std::vector<std::string>;

TEST(ManagedStream, ClosesOnExhaustionAndKeepsItsLastStatistics) {
  auto log = std::make_shared<Log>();
  std::unique_ptr<NativeBatchStream> stream = managed(FakeStream(log, {uint64_t{2}, uint64_t{2}, uint64_t{1}}));
  EXPECT_EQ(stream->stats(), SearchStats{});
  EXPECT_EQ(pulls(*stream, 2, 5), (Answers{"2", "2", "1", "none", "none"}));
  // Closed at the first "none": the inner stream is asked nothing more.
  EXPECT_EQ(log->requests, 4);
  EXPECT_EQ(log->closes, 1);
  EXPECT_EQ(stream->stats(), counted(4, 5));
  stream->close();
  stream.reset();
  EXPECT_EQ(log->closes, 1);
}

TEST(ManagedStream, ClosesOnErrorOnCloseAndOnReleaseExactlyOnce) {
  auto log = std::make_shared<Log>();
  std::unique_ptr<NativeBatchStream> failing = managed(FakeStream(log, {uint64_t{3}, Fails{"kernel failed"}}));
  EXPECT_EQ(pulls(*failing, 5, 3), (Answers{"3", "error: kernel failed", "none"}));
  EXPECT_EQ(log->requests, 2);
  EXPECT_EQ(log->closes, 1);
  EXPECT_EQ(failing->stats(), counted(2, 3));

  auto closed_log = std::make_shared<Log>();
  std::unique_ptr<NativeBatchStream> closed = managed(FakeStream(closed_log, {uint64_t{1}, uint64_t{1}}));
  EXPECT_EQ(pull(*closed, 1), "1");
  closed->close();
  closed->close();
  EXPECT_EQ(pull(*closed, 1), "none");
  EXPECT_EQ(closed->stats(), counted(1, 1));
  closed.reset();
  EXPECT_EQ(closed_log->closes, 1);

  auto released_log = std::make_shared<Log>();
  managed(FakeStream(released_log, {})).reset();
  EXPECT_EQ(released_log->closes, 1);
}

TEST(ManagedStream, AProgrammingErrorOfTheInnerStreamClosesIt) {
  auto log = std::make_shared<Log>();
  std::unique_ptr<NativeBatchStream> stream = managed(FakeStream(log, {uint64_t{1}, Throws{}}));
  EXPECT_EQ(pull(*stream, 1), "1");
  EXPECT_THROW((void)stream->next_batch(1), ProgrammingError);
  EXPECT_EQ(log->closes, 1);
  EXPECT_EQ(stream->stats(), counted(2, 1));
  EXPECT_EQ(pull(*stream, 1), "none");
}

// A deferred stream whose builder (move-only, like the real ones that hold a
// cursor) makes a managed fake stream, or fails when `script` is absent.
std::unique_ptr<NativeBatchStream> deferred_fake(std::shared_ptr<Log> log, std::optional<std::vector<Step>> script) {
  auto token = std::make_unique<int>(0);
  return managed(deferred([log, script = std::move(script), token = std::move(token)]() mutable
                          -> Result<std::unique_ptr<NativeBatchStream>> {
    ++log->builds;
    if (!script.has_value()) return Error("cannot build");
    return managed(FakeStream(log, std::move(*script)));
  }));
}

TEST(DeferredStream, BuildsOnTheFirstBatchOfAtLeastOne) {
  auto log = std::make_shared<Log>();
  std::unique_ptr<NativeBatchStream> stream = deferred_fake(log, std::vector<Step>{uint64_t{2}, uint64_t{1}});
  EXPECT_EQ(log->builds, 0);
  EXPECT_EQ(pulls(*stream, 2, 4), (Answers{"2", "1", "none", "none"}));
  EXPECT_EQ(log->builds, 1);
  EXPECT_EQ(log->closes, 1);
  EXPECT_EQ(stream->stats(), counted(3, 3));
}

TEST(DeferredStream, BatchSizeZeroCloseAndBuilderErrorsBuildNothing) {
  auto zero_log = std::make_shared<Log>();
  std::unique_ptr<NativeBatchStream> zero = deferred_fake(zero_log, std::vector<Step>{uint64_t{1}});
  EXPECT_EQ(pulls(*zero, 0, 1), (Answers{"error: batch_size must be at least 1"}));
  EXPECT_EQ(pulls(*zero, 1, 1), (Answers{"none"}));  // closed by the error
  EXPECT_EQ(zero_log->builds, 0);
  EXPECT_EQ(zero->stats(), SearchStats{});

  auto closed_log = std::make_shared<Log>();
  std::unique_ptr<NativeBatchStream> closed = deferred_fake(closed_log, std::vector<Step>{uint64_t{1}});
  closed->close();
  closed->close();
  EXPECT_EQ(pull(*closed, 1), "none");
  EXPECT_EQ(closed_log->builds, 0);
  EXPECT_EQ(closed_log->closes, 0);
  EXPECT_EQ(closed->stats(), SearchStats{});

  auto failing_log = std::make_shared<Log>();
  std::unique_ptr<NativeBatchStream> failing = deferred_fake(failing_log, std::nullopt);
  EXPECT_EQ(pulls(*failing, 3, 2), (Answers{"error: cannot build", "none"}));
  EXPECT_EQ(failing_log->builds, 1);
  EXPECT_EQ(failing->stats(), SearchStats{});
}

}  // namespace
}  // namespace korvane::traversal::stream
