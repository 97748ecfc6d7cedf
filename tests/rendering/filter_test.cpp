/*
 * Pins down the numbers of the outer glow filter, from the weights in its kernel to the planes it
 * produces. A factory turns spread and opacity into a kernel and keeps the last filter it built;
 * the kernel tests copy the weights out and compare them with values worked out by hand. The cache
 * tests watch CachedFilter and pointer identity to see when a kernel is reused, dropped or
 * deleted. The last group runs filters over small planes, compares the results with hand-made
 * tables, and checks random planes against the answer for each single cell.
 */
#include "gui/Painter/TextPainter.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace {

using Matrix = std::vector<std::vector<int32_t>>;

// Copies the weights into a matrix of its own, so the result does not depend on the filter staying
// alive. A side has 2 * radius + 1 cells, and a weight of 256 means 1 because the divisor is 256.
// Another filter class is recorded as a failure and gives an empty matrix.
Matrix KernelOf(Filter* filter) {
  auto* f = dynamic_cast<NeighborWeightedFilter*>(filter);
  EXPECT_NE(f, nullptr);
  if (!f) return {};
  EXPECT_EQ(f->RowRadius, f->ColRadius);
  EXPECT_EQ(f->Divisor, 256);
  const int n = 2 * f->RowRadius + 1;
  Matrix m(n, std::vector<int32_t>(n));
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) m[i][j] = f->Kernel[i][j];
  return m;
}

Matrix KernelFor(uint32_t radius, uint8_t spread, uint8_t opacity) {
  OuterGlowFilterFactory factory;
  factory.SetSpread(static_cast<float>(spread * (1.0 / 255)));
  factory.SetOpacity(static_cast<float>(opacity * (1.0 / 255)));
  return KernelOf(factory.CreateFilter(radius, radius));
}

// An owned plane filled from a matrix, freed with the right row count.
struct Plane {
  // Takes the width from the first row, so the matrix needs at least one row and its rows must be
  // equally long.
  explicit Plane(const Matrix& m) : rows(static_cast<int>(m.size())), cols(static_cast<int>(m[0].size())) {
    p = NewIntPlane(rows, cols);
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < cols; ++j) p[i][j] = m[i][j];
  }
  // Fills an output plane with -1, which the tables here never expect from the filter, so cells
  // that were not written can be recognised.
  Plane(int r, int c) : rows(r), cols(c), p(NewIntPlane(r, c)) {
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < cols; ++j) p[i][j] = -1;
  }
  // The tests hand out only the raw pointer p, which is good while its Plane lives.
  ~Plane() { FreeIntPlane(p, rows); }
  Matrix ToMatrix() const {
    Matrix m(rows, std::vector<int32_t>(cols));
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < cols; ++j) m[i][j] = p[i][j];
    return m;
  }
  int rows, cols;
  IntPlane p;
};

// ---------------------------------------------------------------------------
// Kernels

TEST(GlowKernel, RadiusTwoSpreadZeroFullOpacity) {
  // A weight is (1 - d)^2 * 256, cut to a whole number, with d the distance from the centre
  // divided by the radius. An axis neighbour has d = 0.5 and gets 64, a diagonal one has d = 0.707
  // and gets 21.96, so 21. At d = 1 and beyond nothing is left, which makes the outer ring zero.
  const Matrix expected = {
      {0, 0, 0, 0, 0},
      {0, 21, 64, 21, 0},
      {0, 64, 256, 64, 0},
      {0, 21, 64, 21, 0},
      {0, 0, 0, 0, 0},
  };
  EXPECT_EQ(KernelFor(2, 0, 255), expected);
}

TEST(GlowKernel, RadiusThreeSpreadZeroFullOpacity) {
  // The same rule with radius 3: d = 1/3 gives 113.8 and so 113, the diagonal at 0.471 gives 71, d
  // = 2/3 gives 28, and the cell two across and one down at 0.745 gives 16.
  const Matrix expected = {
      {0, 0, 0, 0, 0, 0, 0},
      {0, 0, 16, 28, 16, 0, 0},
      {0, 16, 71, 113, 71, 16, 0},
      {0, 28, 113, 256, 113, 28, 0},
      {0, 16, 71, 113, 71, 16, 0},
      {0, 0, 16, 28, 16, 0, 0},
      {0, 0, 0, 0, 0, 0, 0},
  };
  EXPECT_EQ(KernelFor(3, 0, 255), expected);
}

TEST(GlowKernel, RadiusZeroIsOneWeightOfTheOpacity) {
  // The centre is the only cell and has distance 0, so spread does not matter and opacity alone
  // decides the weight.
  EXPECT_EQ(KernelFor(0, 0, 255), (Matrix{{256}}));
  EXPECT_EQ(KernelFor(0, 200, 128), (Matrix{{128}}));  // trunc(256 * 0.50196)
  EXPECT_EQ(KernelFor(0, 0, 0), (Matrix{{0}}));
}

TEST(GlowKernel, RadiusOneBelowFullSpreadKeepsOnlyTheCentre) {
  // The axis neighbours lie at d = 1, where the falloff has reached zero. Even 254/255 is still
  // below 1, so they do not count as part of the solid area.
  for (uint8_t spread : {uint8_t{0}, uint8_t{128}, uint8_t{254}}) {
    EXPECT_EQ(KernelFor(1, spread, 255), (Matrix{{0, 0, 0}, {0, 256, 0}, {0, 0, 0}})) << int(spread);
  }
  // 256 * 100/255 is 100.4, cut to 100.
  EXPECT_EQ(KernelFor(1, 0, 100), (Matrix{{0, 0, 0}, {0, 100, 0}, {0, 0, 0}}));
}

TEST(GlowKernel, OpacityZeroWeighsNothing) {
  for (const auto& row : KernelFor(4, 100, 0))
    for (int32_t w : row) EXPECT_EQ(w, 0);
}

TEST(GlowKernel, FullSpreadIsASolidDiscThatReachesTheRadius) {
  // Every cell with d <= 1 keeps the full weight, including those exactly at the radius. The cell
  // two across and one down has d = 1.118 and stays 0.
  const Matrix expected = {
      {0, 0, 256, 0, 0},
      {0, 256, 256, 256, 0},
      {256, 256, 256, 256, 256},
      {0, 256, 256, 256, 0},
      {0, 0, 256, 0, 0},
  };
  EXPECT_EQ(KernelFor(2, 255, 255), expected);
}

TEST(GlowKernel, HalfSpreadDropsByOneMinusSpreadOnce) {
  // Axis neighbours at d = 0.5 <= 128/255 keep 256; the diagonals at 0.707
  // weigh (1 - d)^2 / (1 - s) * 256 = 44 (not ((1 - d) / (1 - s))^2 * 256).
  const Matrix k = KernelFor(2, 128, 255);
  EXPECT_EQ(k[2][1], 256);
  EXPECT_EQ(k[1][2], 256);
  // Squaring the whole quotient would give 88 here, so this value tells the two formulas apart.
  EXPECT_EQ(k[1][1], 44);
  EXPECT_EQ(k[3][3], 44);
  EXPECT_EQ(k[0][2], 0);
}

// ---------------------------------------------------------------------------
// The cache

TEST(OuterGlowFilterFactory, StartsWithNoFilterSpreadZeroOpacityOne) {
  OuterGlowFilterFactory factory;
  EXPECT_EQ(factory.CachedFilter, nullptr);
  EXPECT_EQ(factory.SpreadRatio, 0.0f);
  EXPECT_EQ(factory.OpacityRatio, 1.0f);
}

TEST(OuterGlowFilterFactory, SameValuesReuseTheKernel) {
  OuterGlowFilterFactory factory;
  factory.SetSpread(0.25f);
  Filter* first = factory.CreateFilter(2, 2);
  // Remembered so that the test can also show that the weights were not allocated anew inside the
  // same filter.
  const IntPlane kernel = static_cast<NeighborWeightedFilter*>(first)->Kernel;
  // Releasing the cached filter leaves it in place, and setting values equal to the current ones
  // does not drop it either.
  factory.ReleaseFilter(first);
  factory.SetSpread(0.25f);
  factory.SetOpacity(1.0f);
  Filter* second = factory.CreateFilter(2, 2);
  EXPECT_EQ(second, first);
  EXPECT_EQ(static_cast<NeighborWeightedFilter*>(second)->Kernel, kernel);
  EXPECT_EQ(factory.CachedFilter, second);
}

TEST(OuterGlowFilterFactory, ChangingAValueRebuildsOncePerChange) {
  OuterGlowFilterFactory factory;
  factory.CreateFilter(2, 2);
  factory.SetSpread(static_cast<float>(128 * (1.0 / 255)));
  EXPECT_EQ(factory.CachedFilter, nullptr) << "a new spread drops the kernel";
  Filter* rebuilt = factory.CreateFilter(2, 2);
  EXPECT_EQ(factory.CreateFilter(2, 2), rebuilt) << "and builds it once";
  // 44 is the diagonal weight at half spread and 21 the one at spread 0, so this cell shows which
  // spread the kernel was built with. The centre shows the opacity: 256 * 0.5 = 128.
  EXPECT_EQ(KernelOf(rebuilt)[1][1], 44);
  factory.SetSpread(0.0f);
  EXPECT_EQ(factory.CachedFilter, nullptr) << "changing it back is a change too";
  EXPECT_EQ(KernelOf(factory.CreateFilter(2, 2))[1][1], 21);
  factory.SetOpacity(0.5f);
  EXPECT_EQ(factory.CachedFilter, nullptr);
  EXPECT_EQ(KernelOf(factory.CreateFilter(2, 2))[2][2], 128);
}

TEST(OuterGlowFilterFactory, NanIsAlwaysAChange) {
  OuterGlowFilterFactory factory;
  factory.SetSpread(std::numeric_limits<float>::quiet_NaN());
  // Fills the cache first; otherwise the null check below would hold without proving anything. NaN
  // never equals itself, so setting it again counts as a new value.
  factory.CreateFilter(1, 1);
  factory.SetSpread(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(factory.CachedFilter, nullptr);
}

TEST(OuterGlowFilterFactory, AnotherRadiusGivesAFilterOfThatSize) {
  OuterGlowFilterFactory factory;
  factory.CreateFilter(2, 2);
  Filter* bigger = factory.CreateFilter(3, 3);
  // Radius 3 gives 2 * 3 + 1 = 7 rows. The filter for the new size takes over the place in the
  // cache.
  EXPECT_EQ(KernelOf(bigger).size(), 7u);
  EXPECT_EQ(factory.CachedFilter, bigger);
}

// A filter that tells when it is deleted.
struct ProbeFilter : Filter {
  explicit ProbeFilter(bool* deleted) : deleted_(deleted) {}
  ~ProbeFilter() override { *deleted_ = true; }
  int32_t Apply(IntPlane, int, int, int, int, int, int) override { return 0; }
  // The flag belongs to the test and has to outlive the filter, whose destructor writes to it.
  bool* deleted_;
};

TEST(OuterGlowFilterFactory, ReleaseDeletesOnlyFiltersItDoesNotCache) {
  OuterGlowFilterFactory factory;
  bool deleted = false;
  // A filter the factory did not cache is handed over for good: releasing it deletes it. The
  // cached one is kept, and null is ignored.
  factory.ReleaseFilter(new ProbeFilter(&deleted));
  EXPECT_TRUE(deleted);
  Filter* cached = factory.CreateFilter(1, 1);
  factory.ReleaseFilter(cached);
  factory.ReleaseFilter(nullptr);
  EXPECT_EQ(factory.CachedFilter, cached);
  EXPECT_EQ(KernelOf(cached)[1][1], 256) << "still alive and usable";
}

TEST(OuterGlowFilterFactoryDeathTest, OnlySquareWindowsExist) {
  // In this style the child process runs the test program again from its start and does not carry
  // on from a fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  OuterGlowFilterFactory factory;
  // The child must end with exit code 3, which is what abort gives on Windows, and the text is
  // looked for in its error output.
  EXPECT_EXIT(factory.CreateFilter(2, 3), ::testing::ExitedWithCode(3), "r == c");
}

// ---------------------------------------------------------------------------
// Applying

TEST(ApplyFilter, TakesTheWeightedMaximumAndTruncatesTheDivision) {
  OuterGlowFilterFactory factory;
  Filter* filter = factory.CreateFilter(2, 2);
  // Two bright cells side by side, so their glows overlap. One row up and above the 100, the
  // candidates are 255*21/256 = 20 and 100*64/256 = 25. The larger one wins; adding them would
  // give 45.
  Matrix mask(5, std::vector<int32_t>(7, 0));
  mask[2][3] = 255;
  mask[2][4] = 100;
  Plane src(mask);
  Plane out(5, 7);
  ApplyFilter(filter, src.p, 0, 0, 5, 7, out.p, 0, 0);
  const Matrix expected = {
      {0, 0, 0, 0, 0, 0, 0},
      {0, 0, 20, 63, 25, 8, 0},    // 255*21/256 = 20.9; 255*64/256 = 63.75; 100*21/256 = 8.2
      {0, 0, 63, 255, 100, 25, 0}, // the centre keeps its own value; 100*64/256 = 25
      {0, 0, 20, 63, 25, 8, 0},
      {0, 0, 0, 0, 0, 0, 0},
  };
  EXPECT_EQ(out.ToMatrix(), expected);
}

TEST(ApplyFilter, WindowsAtTheEdgesUseOnlyTheRegion) {
  // The region is the 3 x 3 block at (1, 1) of a 5 x 5 source; the bright
  // cells above and left of it lie outside, so they must not glow into it.
  Matrix m(5, std::vector<int32_t>(5, 0));
  m[0][1] = 255;
  m[1][0] = 255;
  m[1][1] = 200;
  Plane src(m);
  // The output is larger than the region, and the result goes to row 1, column 2. The cells around
  // that 3 x 3 block must keep their -1.
  Plane out(4, 5);
  OuterGlowFilterFactory factory;
  factory.SetSpread(1.0f);  // the axis neighbours weigh 256, the diagonals 0
  ApplyFilter(factory.CreateFilter(1, 1), src.p, 1, 1, 3, 3, out.p, 1, 2);
  // The 200 in the region's corner reaches one cell to the right and one down. The 255 values
  // outside would have replaced it if they had been looked at.
  const Matrix expected = {
      {-1, -1, -1, -1, -1},
      {-1, -1, 200, 200, 0},
      {-1, -1, 200, 0, 0},
      {-1, -1, 0, 0, 0},
  };
  EXPECT_EQ(out.ToMatrix(), expected);
}

TEST(ApplyFilter, WholeRegionAgreesWithApplyCellByCell) {
  // ApplyFilter takes a row-wise path for this filter class; every cell must
  // still be what Apply answers for it, for any values the planes may hold.
  std::mt19937 rng(4242);
  for (int round = 0; round < 6; ++round) {
    // Regions start at 3 x 3 while the radius goes up to 4, so a window of 9 cells can be wider
    // than the whole region.
    const int rows = 3 + static_cast<int>(rng() % 12);
    const int cols = 3 + static_cast<int>(rng() % 20);
    const uint32_t radius = rng() % 5;
    OuterGlowFilterFactory factory;
    factory.SetSpread(static_cast<float>((rng() % 256) * (1.0 / 255)));
    factory.SetOpacity(static_cast<float>((rng() % 256) * (1.0 / 255)));
    Filter* filter = factory.CreateFilter(radius, radius);
    // The source is larger than the region, which starts at row 1, column 2. That leaves random
    // cells on all four sides that must not influence the result.
    Plane src(rows + 2, cols + 3);
    for (int i = 0; i < src.rows; ++i)
      for (int j = 0; j < src.cols; ++j) {
        // Mixes zeros, full values, ordinary bytes and full 32-bit patterns, so negative and very
        // large numbers occur too.
        const unsigned pick = rng() % 4;
        src.p[i][j] = pick == 0 ? 0 : pick == 1 ? 255 : pick == 2 ? static_cast<int32_t>(rng() % 256)
                                                                   : static_cast<int32_t>(rng());
      }
    Plane out(rows, cols);
    ApplyFilter(filter, src.p, 1, 2, rows, cols, out.p, 0, 0);
    // Apply gets the same region and a cell position counted from the region's corner, and returns
    // the value for that one cell.
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < cols; ++j)
        ASSERT_EQ(out.p[i][j], filter->Apply(src.p, 1, 2, rows, cols, i, j)) << "round " << round << " at " << i << "," << j;
  }
}

TEST(ApplyFilter, RadiusZeroAtFullOpacityReturnsTheMask) {
  OuterGlowFilterFactory factory;
  // The single weight is 256, so a value v gives v * 256 / 256 = v. Cutting the division loses
  // nothing, even at 1 and 255.
  Matrix m = {{0, 1, 128}, {254, 255, 7}};
  Plane src(m);
  Plane out(2, 3);
  ApplyFilter(factory.CreateFilter(0, 0), src.p, 0, 0, 2, 3, out.p, 0, 0);
  EXPECT_EQ(out.ToMatrix(), m);
}

}  // namespace
