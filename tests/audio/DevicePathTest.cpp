// What the layer reads from the sound server's client: the rate of a sink or
// source, and the default ones.

#include <gtest/gtest.h>

#include "engine/portaudio/DevicePath.h"

namespace quorvel {
namespace {

constexpr const char* kSinks =
    "0\tquorvel_a\tmodule-null-sink.c\tfloat32le 2ch 192000Hz\tIDLE\n"
    "2\tquorvel_slow\tmodule-null-sink.c\ts16le 2ch 48000Hz\tSUSPENDED\n"
    "3\tbroken\tmodule-null-sink.c\n";

TEST(DevicePath, TheRateOfANamedNode) {
    const struct {
        const char* Node;
        std::optional<uint32_t> Rate;
    } cases[] = {{"quorvel_a", 192000}, {"quorvel_slow", 48000}, {"broken", std::nullopt},
                 {"quorvel", std::nullopt}, {"absent", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(RateInShortList(kSinks, c.Node), c.Rate) << c.Node;
}

TEST(DevicePath, TheDefaultNodes) {
    const std::string info =
        "Server Name: pulseaudio\nDefault Sink: quorvel_a\nDefault Source: quorvel_a.monitor\n";
    EXPECT_EQ(DefaultNodeInInfo(info, false), "quorvel_a");
    EXPECT_EQ(DefaultNodeInInfo(info, true), "quorvel_a.monitor");
    EXPECT_EQ(DefaultNodeInInfo("Server Name: pulseaudio\n", false), "");
}

TEST(DevicePath, OnlyAlsaAndJackDevicesAreClassified) {
    EXPECT_EQ(DeviceKindText(PathOfDevice("system", "JACK Audio Connection Kit")),
              "sound server (JACK)");
    EXPECT_EQ(DeviceKindText(PathOfDevice("Speakers", "OSS")), "other");
    EXPECT_EQ(DeviceKindText(PathOfDevice("HDA Intel PCH: ALC892 Analog (hw:0,0)", "ALSA")),
              "hardware");
}

}  // namespace
}  // namespace quorvel
