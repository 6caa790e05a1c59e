#include <gtest/gtest.h>

#include "engine/portaudio/DeviceNames.h"

namespace quorvel {
namespace {

struct TNamesCase {
    const char* What;
    std::vector<TDeviceLabel> Devices;
    std::vector<std::string> Expected;
};

TEST(DistinctDeviceNames, TellsDevicesApartOnlyAsFarAsNeeded) {
    const TNamesCase cases[] = {
        {"distinct names stay as they are",
         {{"pulse", "ALSA"}, {"default", "ALSA"}},
         {"pulse", "default"}},
        {"a name under two host APIs gets the API",
         {{"system", "ALSA"}, {"system", "JACK Audio Connection Kit"}, {"pulse", "ALSA"}},
         {"system (ALSA)", "system (JACK Audio Connection Kit)", "pulse"}},
        {"the same name twice under one API gets a number",
         {{"USB Audio", "ALSA"}, {"USB Audio", "ALSA"}, {"USB Audio", "ALSA"}},
         {"USB Audio", "USB Audio #2", "USB Audio #3"}},
        {"both rules together",
         {{"card", "ALSA"}, {"card", "OSS"}, {"card", "ALSA"}},
         {"card (ALSA)", "card (OSS)", "card (ALSA) #2"}},
        {"no devices", {}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(DistinctDeviceNames(c.Devices), c.Expected) << c.What;
}

}  // namespace
}  // namespace quorvel
