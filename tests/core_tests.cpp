/*
 * Smoke test: the library starts and the matrix builds with its first wall cell set.
 */
#include "fakes.h"
#include "test_support.h"

#include <gtest/gtest.h>

TEST(Smoke, Starts)
{
    start_allegro_for_tests();
    reset_game_state();
    prepare_matrix();
    EXPECT_EQ(matrixwall[cellindex(0, 0)], 9);
}
