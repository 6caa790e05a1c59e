#include "tests/signal/ReferenceChain.h"

#include <algorithm>

#include "signal/CarrierTables.h"
#include "signal/ChainParams.h"

namespace quorvel::reference {

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

void PreEmphasizeChannel(TPreEmphasisChannel& ch, float& x, float p, float k) {
    ch.PrevIn = ch.CurIn;
    ch.CurIn = static_cast<float>(static_cast<double>(k) * static_cast<double>(x));
    ch.PrevOut = ch.CurOut;
    ch.CurOut =
        static_cast<float>((static_cast<double>(ch.CurIn) - static_cast<double>(ch.PrevIn)) +
                           static_cast<double>(p) * static_cast<double>(ch.PrevOut));
    x = static_cast<float>(static_cast<double>(x) / 2.0 + static_cast<double>(ch.CurOut));
}

float Average(float a, float b) {
    return static_cast<float>((static_cast<double>(a) + static_cast<double>(b)) / 2.0);
}

float Clip(float v) {
    if (v > 0.7f)
        return 0.7f;
    if (v < -0.7f)
        return -0.7f;
    return v;
}

uint32_t Magnitude(int16_t sample) {
    int32_t wide = sample;
    if (wide < 0)
        wide = -wide;
    return static_cast<uint32_t>(wide);
}

}  // namespace

ReferenceChain::TPair ReferenceChain::Convert(TInputFrame frame) const {
    return {static_cast<float>(frame.Left / 32768.0), static_cast<float>(frame.Right / 32768.0)};
}

void ReferenceChain::PreEmphasize(TPair& pair) {
    if (!ChainParams.PreEmphasisOn.load(kRelaxed))
        return;
    const float p = ChainParams.PreEmphasisPole.load(kRelaxed);
    const float k = ChainParams.PreEmphasisGain.load(kRelaxed);
    PreEmphasizeChannel(State.PreEmphasis.Left, pair.Left, p, k);
    PreEmphasizeChannel(State.PreEmphasis.Right, pair.Right, p, k);
}

float ReferenceChain::CutOff(TCutOffChannel& ch, float value) const {
    float* x = ch.XHistory;
    float* y = ch.YHistory;
    for (int i = 0; i < 10; ++i) x[i] = x[i + 1];
    x[10] = static_cast<float>(static_cast<double>(value) /
                               static_cast<double>(ChainParams.CutOffGain.load(kRelaxed)));
    for (int i = 0; i < 10; ++i) y[i] = y[i + 1];
    static constexpr double kWeights[5] = {1.0, 10.0, 45.0, 120.0, 210.0};
    double sum = static_cast<double>(x[0]) + static_cast<double>(x[10]);
    for (int i = 1; i < 5; ++i) {
        sum += kWeights[i] * (static_cast<double>(x[i]) + static_cast<double>(x[10 - i]));
    }
    sum += 252.0 * static_cast<double>(x[5]);
    for (int i = 0; i < 10; ++i) {
        sum += static_cast<double>(ChainParams.CutOffFeedback[i].load(kRelaxed)) *
               static_cast<double>(y[i]);
    }
    y[10] = static_cast<float>(sum);
    return y[10];
}

uint32_t ReferenceChain::Encode(const int16_t* input, uint32_t inputFrames, float* output,
                                uint32_t numSam, uint8_t kind, uint32_t step,
                                const FrameHook& hook) {
    if (numSam == 0)
        return 0;

    int64_t highestRead = -1;
    auto read = [&](int64_t index) -> TInputFrame {
        highestRead = std::max(highestRead, index);
        if (index >= inputFrames)
            return {};  // past the recorded frames: silence
        return {input[2 * index], input[2 * index + 1]};
    };

    uint32_t budget = 0;
    if (kind == ckDrop && inputFrames > numSam)
        budget = inputFrames - numSam;
    if (kind == ckInsert && inputFrames < numSam)
        budget = numSam - inputFrames;
    uint32_t corrections = 0;
    int64_t c = static_cast<int32_t>(step - 2u);
    int64_t position = 0;
    TReadings& readings = State.Readings;

    for (uint32_t n = 1; n <= numSam; ++n) {
        if (hook)
            hook(n);
        if (readings.ResetRequest) {
            readings.ResetRequest = false;
            readings = TReadings{};
        }
        const TInputFrame frame = read(position);
        readings.InputPeakLeft = std::max<uint32_t>(readings.InputPeakLeft, Magnitude(frame.Left));
        readings.InputPeakRight =
            std::max<uint32_t>(readings.InputPeakRight, Magnitude(frame.Right));

        const bool correction = n == c && corrections < budget;
        TPair pair;
        if (correction && kind == ckDrop) {
            pair = Convert(frame);
            PreEmphasize(pair);
            if (n != numSam && position + 1 < inputFrames) {
                ++position;
                TPair second = Convert(read(position));
                PreEmphasize(second);
                pair = {Average(pair.Left, second.Left), Average(pair.Right, second.Right)};
            }
            c += step;
            ++corrections;
        } else if (correction && kind == ckInsert) {
            const TPair current = Convert(frame);
            const TPair before = Convert(position == 0 ? State.Previous : read(position - 1));
            pair = {Average(before.Left, current.Left), Average(before.Right, current.Right)};
            PreEmphasize(pair);
            --position;
            c += step;
            ++corrections;
        } else {
            pair = Convert(frame);
            PreEmphasize(pair);
        }

        if (ChainParams.ClipperOn.load(kRelaxed)) {
            pair = {Clip(pair.Left), Clip(pair.Right)};
        }
        if (ChainParams.CutOffOn.load(kRelaxed)) {
            pair.Left = CutOff(State.CutOff.Left, pair.Left);
            pair.Right = CutOff(State.CutOff.Right, pair.Right);
        }

        const double mono =
            (static_cast<double>(pair.Left) + static_cast<double>(pair.Right)) * 0.43;
        const double difference = static_cast<double>(pair.Left) - static_cast<double>(pair.Right);
        if (State.CarrierIndex == kCarrierTableLength)
            State.CarrierIndex = 0;
        const float pilot = CarrierTables.PilotTable[State.CarrierIndex];
        const float subcarrier = CarrierTables.SubcarrierTable[State.CarrierIndex];
        ++State.CarrierIndex;
        const double differenceSignal = (difference * static_cast<double>(subcarrier)) *
                                        static_cast<double>(ChainParams.Level38k.load(kRelaxed));
        float composite =
            static_cast<float>((mono + static_cast<double>(pilot)) + differenceSignal);

        const float magnitude = composite < 0.0f ? -composite : composite;
        if (magnitude > readings.CompositePeak)
            readings.CompositePeak = magnitude;
        if (composite > 1.0f)
            composite = 1.0f;
        if (composite < -1.0f)
            composite = -1.0f;
        output[2 * (n - 1)] = composite;
        output[2 * (n - 1) + 1] = composite;
        ++position;
    }

    const uint32_t consumed =
        static_cast<uint32_t>(std::min<int64_t>(highestRead + 1, inputFrames));
    if (consumed > 0)
        State.Previous = read(consumed - 1);
    return consumed;
}

}  // namespace quorvel::reference
