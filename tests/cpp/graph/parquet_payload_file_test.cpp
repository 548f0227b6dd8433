// Selected reads of payload rows from a Parquet file: row-group offsets, the
// four counters, the requested rows in order, and the errors before and
// after counting.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <numeric>
#include <random>

#include "korvane/graph/typed/parquet_payload_file.hpp"
#include "korvane_test.hpp"
#include "parquet_fixtures.hpp"

namespace korvane {
namespace {

using namespace test_tables;
using namespace test_parquet;
using namespace parquet_fixtures;
using traversal::typed::ParquetPayloadFile;
using traversal::typed::PayloadField;
using traversal::typed::PayloadReadCounters;

// Checks that reading chosen rows through ParquetPayloadFile returns the right cells and charges
// the right cost. Tests write a file, open it, call read_selected with fields and row numbers, and
// compare the batch, the counters or both; counts flattens the counters in the order read calls,
// requested rows, selected rows, row groups. The counters add up over the life of one opened file,
// so expected values depend on earlier reads in the same test. The closing tests use generated
// tables, then damaged bytes.
std::vector<uint64_t> counts(const ParquetPayloadFile& file) {
  const PayloadReadCounters c = file.counters();
  return {c.read_calls, c.requested_rows, c.selected_rows, c.row_groups};
}

// GoogleTest builds a fresh fixture for each test, so each one starts with a newly opened file and
// counters at zero.
class PayloadFile : public ::testing::Test {
 protected:
  // Rows 0..5 with w = 10 * row and s = "r<row>", in groups of 2, 0 and 4 rows.
  void SetUp() override {
    path_ = dir_.path("payloads.parquet");
    write_parquet(path_,
                  make_batch({column("s", str_array({"r0", "r1", "r2", "r3", "r4", "r5"})),
                              column("w", i64_array({0, 10, 20, 30, 40, 50}))}),
                  {2, 0, 4});
    auto opened = ParquetPayloadFile::open(path_);
    ASSERT_OK(opened);
    file_ = std::move(opened).value();
  }

  TempDir dir_;
  std::string path_;
  std::unique_ptr<ParquetPayloadFile> file_;
};

TEST_F(PayloadFile, SelectsOnlyTheGroupsHoldingRequestedRows) {
  // Groups of 2, 0 and 4 rows start at 0, 2 and 2, and the last entry is the row total, 6. A group
  // covers the rows from its own entry up to, not including, the next entry, so the empty group
  // covers none.
  EXPECT_EQ(file_->row_group_offsets(), (std::vector<uint64_t>{0, 2, 2, 6}));
  const std::vector<PayloadField> fields{PayloadField::aliased("w", "weight")};

  const std::vector<uint64_t> third{3};
  ASSERT_OK_AND_ASSIGN(auto read, file_->read_selected(fields, third));
  EXPECT_TRUE(read->column(0)->Equals(*i64_array({30})));
  EXPECT_EQ(read->schema()->field(0)->name(), "weight");
  // Row 3 lies in the third group, rows 2 to 5, and that group is counted whole: 1 requested row,
  // 4 selected rows.
  EXPECT_EQ(counts(*file_), (std::vector<uint64_t>{1, 1, 4, 1}));

  const std::vector<uint64_t> spread{0, 1, 2, 5};
  ASSERT_OK_AND_ASSIGN(read, file_->read_selected(fields, spread));
  EXPECT_TRUE(read->column(0)->Equals(*i64_array({0, 10, 20, 50})));
  // The totals carry on from the first read: rows 0, 1, 2 and 5 touch the groups of 2 and 4 rows,
  // so 1 + 4 rows were requested, 4 + 6 selected, and 1 + 2 groups used.
  EXPECT_EQ(counts(*file_), (std::vector<uint64_t>{2, 5, 10, 3}));
}

TEST_F(PayloadFile, FieldsComeBackInRequestOrder) {
  const std::vector<PayloadField> fields{PayloadField::aliased("w", "w"), PayloadField::aliased("s", "label")};
  const std::vector<uint64_t> rows{1, 4};
  ASSERT_OK_AND_ASSIGN(auto read, file_->read_selected(fields, rows));
  EXPECT_TRUE(read->Equals(*make_batch({column("w", i64_array({10, 40})), column("label", str_array({"r1", "r4"}))})));
}

TEST_F(PayloadFile, EmptyRequestsLeaveTheCountersAlone) {
  std::vector<uint64_t> ten(6);
  std::iota(ten.begin(), ten.end(), 0);
  ASSERT_OK_AND_ASSIGN(auto no_fields, file_->read_selected({}, ten));
  EXPECT_EQ(no_fields->num_columns(), 0);
  // With no column to carry a length, the batch must still report one row per requested row.
  EXPECT_EQ(no_fields->num_rows(), 6);
  const std::vector<PayloadField> fields{PayloadField::aliased("w", "w")};
  ASSERT_OK_AND_ASSIGN(auto none, (traversal::typed::read_many<traversal::typed::EmptyPayload>(*file_, fields, {})));
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(counts(*file_), (std::vector<uint64_t>{0, 0, 0, 0}));
}

TEST_F(PayloadFile, ErrorsBeforeAndAfterCounting) {
  const std::vector<PayloadField> fields{PayloadField::aliased("w", "w")};
  // With 6 rows in the file, 6 is the first number out of range. Row 2 is valid, yet the whole
  // request is refused before anything is counted.
  const std::vector<uint64_t> beyond{2, 6};
  EXPECT_ERROR(file_->read_selected(fields, beyond), "row 6 is out of range for " + path_);
  EXPECT_EQ(counts(*file_), (std::vector<uint64_t>{0, 0, 0, 0}));

  const std::vector<PayloadField> absent{PayloadField::aliased("zz", "zz")};
  const std::vector<uint64_t> first{0};
  EXPECT_ERROR(file_->read_selected(absent, first),
               "missing parquet column \"zz\": Field named 'zz' not found or not unique in the schema.");
  // The column lookup comes after counting, so the failed call still adds its 1 requested row and
  // the 2 rows of the first group.
  EXPECT_EQ(counts(*file_), (std::vector<uint64_t>{1, 1, 2, 1}));

  EXPECT_ERROR(ParquetPayloadFile::open(dir_.path("gone.parquet")),
               "failed to open " + dir_.path("gone.parquet") + ": No such file or directory");
}

// A page whose bytes changed on disk fails its checksum: the read names the
// file, is counted, and leaves the object usable for the other columns.
TEST_F(PayloadFile, AChangedPageFailsNamingTheFile) {
  const std::string path = dir_.path("corrupt.parquet");
  write_parquet(path, make_batch({column("s", str_array({"r0", "r1", "r2"})), column("w", i64_array({0, 10, 20}))}),
                {}, checksummed_plain());
  flip_page_bit(path, 0, 1);
  ASSERT_OK_AND_ASSIGN(auto file, ParquetPayloadFile::open(path));
  const std::vector<uint64_t> rows{1, 2};
  const std::vector<PayloadField> weight{PayloadField::aliased("w", "w")};
  const std::string crc = "could not verify page integrity, CRC checksum verification failed for page_ordinal 0";
  EXPECT_ERROR(file->read_selected(weight, rows), "failed to read parquet data from " + path + ": " + crc);
  // Both wanted rows fall in the single group of 3 rows, which is charged although its read
  // failed.
  EXPECT_EQ(counts(*file), (std::vector<uint64_t>{1, 2, 3, 1}));
  const std::vector<PayloadField> name{PayloadField::aliased("s", "s")};
  ASSERT_OK_AND_ASSIGN(auto read, file->read_selected(name, rows));
  EXPECT_TRUE(read->column(0)->Equals(*str_array({"r1", "r2"})));
}

TEST_F(PayloadFile, ReadsTheOpenFileNotItsPath) {
  // On POSIX systems a removed file stays readable through a handle that is already open, so the
  // read below succeeds only if it does not reopen the path.
  std::filesystem::remove(path_);
  const std::vector<PayloadField> fields{PayloadField::aliased("s", "s")};
  const std::vector<uint64_t> rows{5};
  ASSERT_OK_AND_ASSIGN(auto read, file_->read_selected(fields, rows));
  EXPECT_TRUE(read->column(0)->Equals(*str_array({"r5"})));
}

// Random selections of nested and dictionary columns from files with many
// small (and some empty) row groups give the rows of the written table; the
// counters add up arithmetically.
TEST(PayloadFileRandom, MatchesTheWrittenRows) {
  std::mt19937_64 rng(7);
  TempDir dir;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    const int64_t rows = 1 + static_cast<int64_t>(rng() % 40);
    auto table = make_batch(random_payloads(rng, rows));
    const std::vector<int64_t> groups = random_groups(rng, rows);
    const std::string path = dir.path("p" + std::to_string(round));
    write_parquet(path, table, groups);
    ASSERT_OK_AND_ASSIGN(auto file, ParquetPayloadFile::open(path));

    std::vector<uint64_t> wanted;
    for (int64_t row = 0; row < rows; ++row) {
      if (rng() % 3 == 0) wanted.push_back(static_cast<uint64_t>(row));
    }
    // An empty selection would leave the counters at zero, while the check at the end of the round
    // expects one read call, so the last row is requested instead.
    if (wanted.empty()) wanted.push_back(static_cast<uint64_t>(rows - 1));
    const std::vector<PayloadField> fields{PayloadField::aliased("label", "label"), PayloadField::aliased("info", "i"),
                                           PayloadField::aliased("hops", "hops"), PayloadField::aliased("weight", "w")};
    ASSERT_OK_AND_ASSIGN(auto read, file->read_selected(fields, wanted));

    std::vector<std::optional<int64_t>> positions(wanted.begin(), wanted.end());
    auto expected_rows = unwrap(::arrow::compute::Take(::arrow::Datum(table), ::arrow::Datum(i64_array(positions))));
    const auto& expected = *expected_rows.record_batch();
    for (const auto& [name, alias] : {std::pair{"label", "label"}, {"info", "i"}, {"hops", "hops"}, {"weight", "w"}}) {
      SCOPED_TRACE(name);
      // Dictionary columns are compared by value, since equal strings may be stored under
      // different indices.
      EXPECT_TRUE(logical(read->GetColumnByName(alias))->Equals(*logical(expected.GetColumnByName(name))));
    }

    // The expected counters: every group that holds a wanted row, whole.
    uint64_t selected_rows = 0;
    uint64_t selected_groups = 0;
    uint64_t start = 0;
    // For example, take groups of 3, 0 and 5 rows with rows 1 and 4 wanted: the range 0 to 2 holds
    // row 1, the empty range matches nothing, and 3 to 7 holds row 4, giving 8 selected rows in 2
    // groups.
    for (const int64_t size : groups) {
      const uint64_t end = start + static_cast<uint64_t>(size);
      if (std::any_of(wanted.begin(), wanted.end(), [&](uint64_t row) { return row >= start && row < end; })) {
        selected_rows += static_cast<uint64_t>(size);
        ++selected_groups;
      }
      start = end;
    }
    EXPECT_EQ(counts(*file), (std::vector<uint64_t>{1, wanted.size(), selected_rows, selected_groups}));
  }
}

// Selected reads of mutated files (bits flipped, bytes cut out): every open
// and every read ends in a batch of the requested shape or an error, never
// in a read outside a buffer (which the sanitizer build would report).
TEST(PayloadFileRandom, MutatedFilesReadOrFail) {
  std::mt19937_64 rng(11);
  TempDir dir;
  // One file with checksummed plain pages, one with the writer's defaults.
  const auto batch = make_batch(random_payloads(rng, 40));
  std::string originals[2];
  for (int kind = 0; kind < 2; ++kind) {
    const std::string good = dir.path("good" + std::to_string(kind) + ".parquet");
    write_parquet(good, batch, {8, 0, 16, 16}, kind == 0 ? checksummed_plain() : parquet::default_writer_properties());
    std::ifstream in(good, std::ios::binary);
    originals[kind].assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::vector<PayloadField> fields{PayloadField::aliased("label", "label"), PayloadField::aliased("info", "i"),
                                         PayloadField::aliased("hops", "hops"), PayloadField::aliased("weight", "w")};
  int reads = 0;
  for (int round = 0; round < 300; ++round) {
    std::string bytes = originals[round % 2];
    if (round % 5 == 0) {
      // The cut starts past the first 4 bytes, the leading magic number of the format, and shifts
      // what follows it, so offsets stored in the footer may no longer fit.
      const size_t from = 4 + rng() % (bytes.size() / 2);
      bytes.erase(from, 1 + rng() % 64);
    } else {
      // The loop bound is drawn again at each test: the first flip is certain, a second and third
      // are less and less likely, and a fourth cannot happen because the bound is at most 3.
      for (int flip = 0; flip < 1 + static_cast<int>(rng() % 3); ++flip) bytes[rng() % bytes.size()] ^= static_cast<char>(1 << (rng() % 8));
    }
    const std::string path = dir.path("mutated.parquet");
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    auto file = ParquetPayloadFile::open(path);
    // Damaged metadata may still open but report another row count; the fixed rows below assume
    // 40.
    if (!file.ok() || (*file)->row_count() != 40) continue;
    // These are the first and last rows of the three groups that have rows: 0 to 7, 8 to 23 and 24
    // to 39.
    const std::vector<uint64_t> rows{0, 7, 8, 23, 24, 39};
    auto read = (*file)->read_selected(fields, rows);
    if (!read.ok()) continue;
    ++reads;
    // Only the shape is checked, because a page without a checksum can decode to changed values.
    EXPECT_EQ((*read)->num_rows(), 6);
    EXPECT_EQ((*read)->num_columns(), 4);
  }
  EXPECT_GT(reads, 0);  // some mutations leave the read path intact
}

}  // namespace
}  // namespace korvane
