/*
 * Drives the progress reporter with a hand-set clock and a recording sink, then compares the exact
 * text that comes out. The first tests call tick() and finish() directly and move FakeIo::now
 * between calls to land on either side of the write interval. The later ones run real searches:
 * their fixture installs the same fake through ScopedIo, so output produced inside a cursor ends
 * up in `writes`. Time stands still unless a test moves it, which is why the cursor tests expect
 * 0.0s and at most one tick line before the final one.
 */
#include "korvane/traversal/progress.hpp"

#include <chrono>
#include <string>
#include <vector>

#include "engine_fixture.hpp"
#include "korvane/pool.hpp"
#include "korvane/traversal/engine/cursor.hpp"
#include "korvane/traversal/engine/graph_cursor.hpp"
#include "korvane_test.hpp"

namespace korvane::traversal::progress {
namespace {

using namespace std::chrono_literals;
using Clock = Progress::Clock;

// A fake clock and a sink that keeps every write.
struct FakeIo {
  // Both callbacks made by io() capture `this`, so a FakeIo must outlive the reporter that uses it
  // and must stay at the same address. Starting at 1000 s leaves room to move the clock backwards.
  Clock::time_point now = Clock::time_point(1000s);
  std::vector<std::string> writes;

  Progress::Io io(bool terminal) {
    Progress::Io io;
    io.terminal = terminal;
    io.now = [this] { return now; };
    io.write = [this](std::string_view text) { writes.emplace_back(text); };
    return io;
  }
};

// Sets just the three counters that the status line prints; the others keep their defaults.
SearchStats counters(uint64_t edges, uint64_t accepted, uint64_t paths) {
  SearchStats stats;
  stats.evaluated_edges = edges;
  stats.accepted_edges = accepted;
  stats.stopped_paths = paths;
  return stats;
}

TEST(Progress, FirstTickWritesAtOnceWithZeroSeconds) {
  FakeIo fake;
  Progress progress = Progress::enabled(fake.io(false));
  progress.tick(counters(10, 4, 2));
  EXPECT_EQ(fake.writes, (std::vector<std::string>{"korvane search: 0.0s  edges 10  accepted 4  paths 2\n"}));
}

// The four ticks happen at 0, 1, 5 and 2 s. The interval is measured from the last write, not the
// last tick, so the skipped tick at 1 s does not delay the one at 5 s.
TEST(Progress, PlainLinesAreWrittenAtMostOncePerFiveSeconds) {
  FakeIo fake;
  Progress progress = Progress::enabled(fake.io(false));
  progress.tick(counters(1, 0, 0));  // written at 0 s
  fake.now += 1s;
  progress.tick(counters(2, 0, 0));  // 1 s after the last: nothing
  fake.now += 4s;
  progress.tick(counters(3, 0, 0));  // 5 s after the last: written
  fake.now -= 3s;
  progress.tick(counters(4, 0, 0));  // a clock reading before the last counts as no time
  ASSERT_EQ(fake.writes.size(), 2u);
  EXPECT_EQ(fake.writes[1], "korvane search: 5.0s  edges 3  accepted 0  paths 0\n");
}

TEST(Progress, TerminalLinesOverwriteInPlaceAndCycleTheSpinner) {
  FakeIo fake;
  Progress progress = Progress::enabled(fake.io(true));
  const std::vector<std::string> spinner = {"\u28FE", "\u28FD", "\u28FB", "\u28BF",
                                            "\u287F", "\u28DF", "\u28EF", "\u28F7"};
  // Round i starts at i * 100 ms, exactly one interval after the previous write, so the limit
  // itself already allows a write. The second tick comes 50 ms later and must neither write nor
  // advance the spinner, or the frames checked below would be shifted.
  for (int i = 0; i < 9; ++i) {
    progress.tick(counters(i, 0, 0));
    fake.now += 50ms;
    progress.tick(counters(i, 0, 0));  // within 100 ms: nothing
    fake.now += 50ms;
  }
  ASSERT_EQ(fake.writes.size(), 9u);
  for (int i = 0; i < 9; ++i) {
    const std::string status =
        Progress::status_line(0.1 * i, counters(i, 0, 0));
    EXPECT_EQ(fake.writes[i], "\r" + spinner[i % 8] + " " + status) << i;
  }
  // Four bytes are the carriage return plus the three UTF-8 bytes of one braille character. The
  // ninth write (i = 8) is back at the first of the eight frames.
  EXPECT_EQ(fake.writes[8].substr(0, 4), "\r\u28FE");
}

TEST(Progress, FinalLineIsAlwaysWrittenOnce) {
  FakeIo plain;
  Progress early = Progress::enabled(plain.io(false));
  early.tick(counters(1, 1, 1));
  plain.now += 10ms;  // far less than the interval
  // finish() is called on an rvalue, so the reporter is used up here. The final line ignores the
  // interval: 10 ms after the tick it is still written.
  std::move(early).finish(counters(7, 3, 1));
  EXPECT_EQ(plain.writes.back(), "korvane search done: 0.0s  edges 7  accepted 3  paths 1\n");

  FakeIo terminal;
  Progress never_ticked = Progress::enabled(terminal.io(true));
  // 12345 ms must show as 12.3s even though no tick came before. On a terminal the line starts
  // with a carriage return and the erase-line sequence, so no tail of a longer status line is left
  // behind, and it ends with a newline.
  terminal.now += 12345ms;
  std::move(never_ticked).finish(counters(1234567, 89, 0));
  EXPECT_EQ(terminal.writes,
            (std::vector<std::string>{"\r\x1b[2K\u2713 12.3s  edges 1234567  accepted 89  paths 0\n"}));
}

TEST(Progress, DisabledReporterWritesNothing) {
  FakeIo fake;
  // The fake is installed although reporting is off, so a stray write would be caught in `writes`
  // and not go unnoticed.
  ScopedIo scoped([&] { return fake.io(false); });
  Progress progress = Progress::create(false);
  EXPECT_FALSE(progress.is_enabled());
  progress.tick(counters(1, 1, 1));
  std::move(progress).finish(counters(1, 1, 1));
  EXPECT_TRUE(fake.writes.empty());
}

TEST(Progress, StatusLineRoundsToOneDecimal) {
  EXPECT_EQ(Progress::status_line(12.345, counters(5, 4, 3)), "12.3s  edges 5  accepted 4  paths 3");
  EXPECT_EQ(Progress::status_line(0.04, counters(0, 0, 0)), "0.0s  edges 0  accepted 0  paths 0");
}

using testing::make_adapter;
using testing::TestGraph;
using Serial = engine::cursor::Cursor<uint64_t, engine::NoPayload>;
using Top = engine::cursor::parallel::GraphCursor<uint64_t, engine::NoPayload>;

// Searches whose progress output goes to a fake plain sink.
class CursorProgress : public ::testing::Test {
 protected:
  // The options of a search from `starts` that reports progress.
  static algo::RunOptions reporting(const std::vector<uint64_t>& starts) {
    algo::RunOptions run = testing::options(starts);
    run.progress = true;
    return run;
  }

  // Declared before `scoped`, whose callback reads it: members are destroyed in reverse order, so
  // the callback is uninstalled while the fake still exists.
  FakeIo fake;
  ScopedIo scoped{[this] { return fake.io(false); }};
};

TEST_F(CursorProgress, TicksAfterSlicesAndWritesTheFinalLineAtClose) {
  const TestGraph graph(3, {{0, 1}, {0, 2}});
  auto adapter = make_adapter(graph, testing::stop_always());
  Serial cursor = Serial::create(reporting({0})).value();
  auto batch = cursor.next_batch(adapter, 1);
  ASSERT_OK(batch);
  // The clock has not moved since the first tick, so this slice adds no tick line. has_progress()
  // is already false before close(), and the total of two writes shows that closing adds no second
  // final line.
  auto rest = cursor.next_batch(adapter, 10);  // the last path; the slice finishes the search
  ASSERT_OK(rest);
  EXPECT_FALSE(cursor.has_progress());
  cursor.close();
  ASSERT_EQ(fake.writes.size(), 2u);
  EXPECT_EQ(fake.writes[0], "korvane search: 0.0s  edges 1  accepted 1  paths 1\n");
  EXPECT_EQ(fake.writes[1], "korvane search done: 0.0s  edges 2  accepted 2  paths 2\n");
}

TEST_F(CursorProgress, BatchSizeZeroOnTheFirstRequestWritesTheFinalLine) {
  const TestGraph graph(3, {{0, 1}, {0, 2}});
  auto adapter = make_adapter(graph, testing::stop_always());
  Serial cursor = Serial::create(reporting({0})).value();
  // The cursor is still alive and was not closed by the test, so the final line must come from the
  // failing call itself. Its zeros show that no edge was examined.
  EXPECT_ERROR(cursor.next_batch(adapter, 0), "batch_size must be at least 1");
  EXPECT_EQ(fake.writes, (std::vector<std::string>{"korvane search done: 0.0s  edges 0  accepted 0  paths 0\n"}));
}

TEST_F(CursorProgress, ParallelDepthFirstReportsFromTheCoordinatorOnly) {
  pool::ScopedPool threads(2);
  const TestGraph graph(6, {{0, 2}, {0, 3}, {1, 4}, {1, 5}});
  auto adapter = make_adapter(graph, testing::stop_always());
  algo::RunOptions run = reporting({0, 1});
  run.parallel = true;
  Top top = Top::create(std::move(run)).value();
  // Without this check the test could pass on a serial fallback. The first line already shows the
  // 4 edges of both starts, so the tick comes after the workers' counters are added up. FakeIo has
  // no lock and relies on writes coming from one thread.
  ASSERT_TRUE(top.is_parallel_dfs());
  auto batch = top.next_batch(adapter, 1024);
  ASSERT_OK(batch);
  auto end = top.next_batch(adapter, 1024);
  ASSERT_OK(end);
  EXPECT_FALSE(end->has_value());
  top.close();
  // One tick per pass (the first within the interval writes), one final line.
  ASSERT_EQ(fake.writes.size(), 2u);
  EXPECT_EQ(fake.writes[0], "korvane search: 0.0s  edges 4  accepted 4  paths 4\n");
  EXPECT_EQ(fake.writes[1], "korvane search done: 0.0s  edges 4  accepted 4  paths 4\n");
}

TEST_F(CursorProgress, DisabledSearchWritesNothing) {
  const TestGraph graph(3, {{0, 1}, {0, 2}});
  auto adapter = make_adapter(graph, testing::stop_always());
  auto result = engine::search(adapter, testing::options({0}));
  ASSERT_OK(result);
  EXPECT_TRUE(fake.writes.empty());
}

}  // namespace
}  // namespace korvane::traversal::progress
