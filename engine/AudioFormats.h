#pragma once
// The two audio formats of a stream: 16-bit stereo PCM recorded at 192 kHz,
// 32-bit float stereo composite played at 192 kHz.

#include "engine/WaveDevice.h"

namespace quorvel {

TWaveFormat MakeInputFormat();
TWaveFormat MakeOutputFormat();

}  // namespace quorvel
