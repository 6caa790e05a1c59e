#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "signal/CarrierTables.h"
#include "tests/signal/SignalTestSupport.h"

namespace quorvel {
namespace {

constexpr double kPi = 3.14159265358979323846;

class CarrierTablesTest : public testing_support::SignalFixture {
  protected:
    const float* Pilot() const { return CarrierTables.PilotTable; }
    const float* Subcarrier() const { return CarrierTables.SubcarrierTable; }

    // Largest deviation of a table from A sin(2 pi f n / 192000).
    static double LargestDeviation(const float* table, double amplitude, double frequency) {
        double largest = 0.0;
        for (int n = 0; n < kCarrierTableLength; ++n) {
            const double ideal = amplitude * std::sin(2 * kPi * frequency * n / kSampleRate);
            largest = std::max(largest, std::abs(table[n] - ideal));
        }
        return largest;
    }

    // The tone's amplitude over the table's last 192 entries: both tones hit
    // their crest exactly within that span.
    static double EndAmplitude(const float* table) {
        double largest = 0.0;
        for (int n = kCarrierTableLength - 192; n < kCarrierTableLength; ++n) {
            largest = std::max(largest, std::abs(double(table[n])));
        }
        return largest;
    }
};

TEST_F(CarrierTablesTest, StartAtPhaseZeroWithTheKnownFirstStep) {
    EXPECT_EQ(Pilot()[0], 0.0f);
    EXPECT_EQ(Subcarrier()[0], 0.0f);
    EXPECT_NEAR(Pilot()[1], 0.04659821, 6e-9);
    EXPECT_NEAR(Subcarrier()[1], 0.9469301, 6e-8);
}

TEST_F(CarrierTablesTest, RecurrenceDriftMatchesTheKnownFigures) {
    EXPECT_NEAR(EndAmplitude(Pilot()) / 0.08, 0.9954, 0.00005);
    EXPECT_NEAR(EndAmplitude(Subcarrier()), 0.9971, 0.00005);
    // Close to the bound but within it: exact sines would not drift at all.
    const double pilotDeviation = LargestDeviation(Pilot(), 0.08, 19000);
    const double subcarrierDeviation = LargestDeviation(Subcarrier(), 1.0, 38000);
    EXPECT_LT(pilotDeviation, 0.0004);
    EXPECT_GT(pilotDeviation, 0.00035);
    EXPECT_LT(subcarrierDeviation, 0.0041);
    EXPECT_GT(subcarrierDeviation, 0.0040);
}

TEST_F(CarrierTablesTest, SubcarrierRisesThroughZeroWithThePilot) {
    int risingCrossings = 0;
    for (int n = 1; n < kCarrierTableLength; ++n) {
        if (Pilot()[n - 1] < 0.0f && Pilot()[n] >= 0.0f) {
            ++risingCrossings;
            // The subcarrier sits at twice the pilot's phase.
            const double phase = std::asin(std::min(1.0, Pilot()[n] / 0.08));
            EXPECT_NEAR(Subcarrier()[n], std::sin(2 * phase), 0.01) << n;
        }
    }
    EXPECT_NEAR(risingCrossings, 19000, 1);
}

TEST_F(CarrierTablesTest, CursorsWrapBeforeTheReadAndNeverRewind) {
    // After building, the cursors rest at the end: the first read takes entry 0.
    EXPECT_EQ(CarrierTables.PilotCursor, CarrierTables.TableEnd);
    TCarrierPair pair = NextCarrierPair();
    EXPECT_EQ(pair.Pilot, Pilot()[0]);
    EXPECT_EQ(pair.Subcarrier, Subcarrier()[0]);
    for (int n = 1; n < kCarrierTableLength; ++n) NextCarrierPair();
    EXPECT_EQ(CarrierTables.PilotCursor, CarrierTables.TableEnd) << "resting at the end";
    EXPECT_EQ(CarrierTables.SubcarrierCursor, Subcarrier() + kCarrierTableLength);
    pair = NextCarrierPair();  // the 192001st frame takes entry 0 again
    EXPECT_EQ(pair.Pilot, Pilot()[0]);
    pair = NextCarrierPair();
    EXPECT_EQ(pair.Pilot, Pilot()[1]);
    EXPECT_EQ(pair.Subcarrier, Subcarrier()[1]);
}

TEST_F(CarrierTablesTest, ReleaseNullsAllFiveFields) {
    ReleaseCarrierTables();
    EXPECT_EQ(CarrierTables.PilotTable, nullptr);
    EXPECT_EQ(CarrierTables.SubcarrierTable, nullptr);
    EXPECT_EQ(CarrierTables.PilotCursor, nullptr);
    EXPECT_EQ(CarrierTables.SubcarrierCursor, nullptr);
    EXPECT_EQ(CarrierTables.TableEnd, nullptr);
    BuildCarrierTables();
    EXPECT_EQ(Pilot()[0], 0.0f);
    EXPECT_NEAR(Pilot()[1], 0.04659821, 6e-9);
}

}  // namespace
}  // namespace quorvel
