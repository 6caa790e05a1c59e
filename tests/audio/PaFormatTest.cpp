#include <gtest/gtest.h>

#include "engine/portaudio/PaFormat.h"
#include "tests/audio/WaveFormats.h"

namespace quorvel {
namespace {

using test::PlayFormat;
using test::RecordFormat;

TEST(StreamFormatOf, TheEncodersFormatsBecomeTheirStreams) {
    const auto record = StreamFormatOf(RecordFormat());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->Channels, 2);
    EXPECT_EQ(record->SampleFormat, kPaInt16);
    EXPECT_EQ(record->SampleRate, 192000.0);
    EXPECT_EQ(record->BytesPerFrame, 4u);

    const auto play = StreamFormatOf(PlayFormat());
    ASSERT_TRUE(play);
    EXPECT_EQ(play->Channels, 2);
    EXPECT_EQ(play->SampleFormat, kPaFloat32);
    EXPECT_EQ(play->BytesPerFrame, 8u);

    TWaveFormat plainFloat = PlayFormat(44100, 1);
    plainFloat.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
    plainFloat.cbSize = 0;
    const auto mono = StreamFormatOf(plainFloat);
    ASSERT_TRUE(mono);
    EXPECT_EQ(mono->Channels, 1);
    EXPECT_EQ(mono->SampleRate, 44100.0);
    EXPECT_EQ(mono->BytesPerFrame, 4u);
}

TEST(StreamFormatOf, FormatsWithoutAStreamFormAreRefused) {
    auto with = [](TWaveFormat f, auto change) {
        change(f);
        return f;
    };
    const std::pair<const char*, TWaveFormat> refused[] = {
        {"no tag", with(RecordFormat(), [](auto& f) { f.wFormatTag = 0; })},
        {"8-bit", with(RecordFormat(),
                       [](auto& f) {
                           f.wBitsPerSample = 8;
                           f.nBlockAlign = 2;
                       })},
        {"24-bit", with(RecordFormat(),
                        [](auto& f) {
                            f.wBitsPerSample = 24;
                            f.nBlockAlign = 6;
                        })},
        {"64-bit float", with(PlayFormat(),
                              [](auto& f) {
                                  f.wBitsPerSample = 64;
                                  f.nBlockAlign = 16;
                              })},
        {"no channels", RecordFormat(192000, 0)},
        {"three channels", PlayFormat(192000, 3)},
        {"rate 0", RecordFormat(0)},
        {"block align off", with(RecordFormat(), [](auto& f) { f.nBlockAlign = 8; })},
        {"extensible without extension", with(PlayFormat(), [](auto& f) { f.cbSize = 0; })},
        {"extensible, fewer valid bits",
         with(PlayFormat(), [](auto& f) { f.wValidBitsPerSample = 24; })},
        {"extensible, unknown sub-format", with(PlayFormat(), [](auto& f) { f.SubFormat = 0x55; })},
    };
    for (const auto& [what, format] : refused) EXPECT_FALSE(StreamFormatOf(format)) << what;
}

}  // namespace
}  // namespace quorvel
