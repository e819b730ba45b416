#include "app/widgets/spinner.h"

#include <FL/Fl.H>
#include <gtest/gtest.h>

#include <memory>

namespace kistel {
namespace {

TEST(SpinnerAngle, TwentyStepsMakeOneTurnAndStayBelow360) {
    double angle = 0;
    for (int step = 1; step <= 20; ++step) {
        angle = next_spinner_angle(angle);
        EXPECT_GE(angle, 0.0);
        EXPECT_LT(angle, 360.0);
        if (step < 20) {
            EXPECT_DOUBLE_EQ(angle, step * 18.0);
        }
    }
    EXPECT_DOUBLE_EQ(angle, 0.0);
    EXPECT_DOUBLE_EQ(next_spinner_angle(350.0), 8.0);
}

class SpinnerTest : public ::testing::Test {
  protected:
    void TearDown() override { Fl::remove_timeout(spin_step, spinner.get()); }

    // What the event loop does when the scheduled step is due.
    void fire_step() {
        ASSERT_TRUE(Fl::has_timeout(spin_step, spinner.get()));
        Fl::remove_timeout(spin_step, spinner.get());
        spin_step(spinner.get());
    }

    std::unique_ptr<Spinner> spinner = std::make_unique<Spinner>(0, 0, 30, 30);
};

TEST_F(SpinnerTest, StoppedAtStartWithNothingScheduled) {
    EXPECT_DOUBLE_EQ(spinner->angle, 0.0);
    EXPECT_FALSE(spinner->running);
    EXPECT_FALSE(spinner->timer_pending);
    EXPECT_FALSE(Fl::has_timeout(spin_step, spinner.get()));
}

TEST_F(SpinnerTest, RunningTurnsEighteenDegreesPerStepAndRearms) {
    spinner->start();
    EXPECT_TRUE(spinner->running);
    EXPECT_TRUE(spinner->timer_pending);
    fire_step();
    fire_step();
    EXPECT_DOUBLE_EQ(spinner->angle, 36.0);
    EXPECT_TRUE(spinner->timer_pending);
    EXPECT_TRUE(Fl::has_timeout(spin_step, spinner.get()));
}

TEST_F(SpinnerTest, StopLetsTheLastStepEndWithoutTurning) {
    spinner->start();
    fire_step();
    spinner->stop();
    EXPECT_FALSE(spinner->running);
    fire_step();
    EXPECT_DOUBLE_EQ(spinner->angle, 18.0);
    EXPECT_FALSE(spinner->timer_pending);
    EXPECT_FALSE(Fl::has_timeout(spin_step, spinner.get()));
}

TEST_F(SpinnerTest, RestartBeforeTheLastStepFiredContinuesWithThatStep) {
    spinner->start();
    fire_step();
    spinner->stop();
    spinner->start();  // the earlier step is still scheduled: no second one is added
    EXPECT_TRUE(spinner->timer_pending);
    fire_step();
    EXPECT_DOUBLE_EQ(spinner->angle, 36.0);
    EXPECT_TRUE(Fl::has_timeout(spin_step, spinner.get()));
}

TEST_F(SpinnerTest, DestroyingCancelsTheScheduledStep) {
    spinner->start();
    Spinner* gone = spinner.get();
    spinner.reset();
    EXPECT_FALSE(Fl::has_timeout(spin_step, gone));
}

}  // namespace
}  // namespace kistel
