// Writing and reading records in a loop costs no heap allocation once the
// unit's buffers have grown: the layout is parsed once and buffers are reused.
#include <cstdlib>
#include <new>

#include "textio_fixture.h"

namespace {
thread_local long allocations = 0;
}  // namespace

// Counting allocator for this test program.  The deallocation functions stay
// out of line: inlined where a new-expression is undone, they would show the
// compiler a free() of the block that new returned, which it reports as a
// mismatch.
void* operator new(std::size_t n) {
  ++allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

using namespace textio;

namespace {

using Allocations = TextFiles;

TEST_F(Allocations, NoneForRecordsAfterWarmUp) {
  ASSERT_EQ(textio::open(20, path("nodes.dat"), OpenStatus::Replace), kOk);
  const auto write_lines = [](int from, int to) {
    for (int i = from; i <= to; ++i)
      write_fmt(20, "(I9, 4(1X, E15.7))", i, 0.5 * i, -1.0 * i, 1e-3 * i, 0.25);
  };
  write_lines(1, 20000);  // past the first hand-over to the file
  long before = allocations;
  write_lines(20001, 21000);
  const long in_writes = allocations - before;
  ASSERT_EQ(rewind(20), kOk);

  int node = 0;
  double v[4] = {};
  std::string name;
  FixedText<10> fixed;
  const char* text = "'some longer quoted name' abc";
  int st = read_list(20, node, v[0], v[1], v[2], v[3]);
  st += read_list_text(text, name, fixed);
  before = allocations;
  for (int k = 0; k < 1000; ++k) st += read_list(20, node, std::span<double>(v));
  for (int k = 0; k < 100; ++k) st += read_list_text(text, name, fixed);
  const long in_reads = allocations - before;
  // Counted first, checked after: a failing check allocates itself.
  EXPECT_EQ(in_writes, 0);
  EXPECT_EQ(in_reads, 0);
  EXPECT_EQ(st, kOk);
  EXPECT_EQ(node, 1001);
}

}  // namespace
