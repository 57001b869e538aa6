#pragma once
// Assembly of a pad's effect chain: twelve stages around the sample buffer,
// from the inside out gain, saturation, ducking, pan, width, pitch,
// high-pass, low-pass, reverb, fade envelope, meter and mute. Each stage is a
// class template over the one inside it, so a sample passes the whole chain
// without a virtual call; EffectParams::build_effect_chain type-erases only
// the top, once per buffer kind.
//
// Main thread: assembling allocates every state the chain will use (filter
// and saturation states, frame buffers, reverb delay lines). Pulling the
// chain on the audio render thread allocates nothing.

#include <utility>

#include "audio/reference/duck.hpp"
#include "audio/reference/fade.hpp"
#include "audio/reference/filter.hpp"
#include "audio/reference/gain.hpp"
#include "audio/reference/mute.hpp"
#include "audio/reference/pan.hpp"
#include "audio/effects/params.hpp"
#include "audio/reference/pitch.hpp"
#include "audio/reference/reverb.hpp"
#include "audio/reference/sat.hpp"
#include "audio/reference/width.hpp"
#include "audio/reference/metered_source.hpp"

namespace reference_chain {

// The chain's stage types, innermost first.
template <typename Buffer>
using GainStage = GainSource<Buffer>;
template <typename Buffer>
using SatStage = SatSource<GainStage<Buffer>>;
template <typename Buffer>
using DuckStage = DuckSource<SatStage<Buffer>>;
template <typename Buffer>
using PanStage = PanSource<DuckStage<Buffer>>;
template <typename Buffer>
using WidthStage = WidthSource<PanStage<Buffer>>;
template <typename Buffer>
using PitchStage = PitchSource<WidthStage<Buffer>>;
template <typename Buffer>
using HpfStage = HpfSource<PitchStage<Buffer>>;
template <typename Buffer>
using LpfStage = LpfSource<HpfStage<Buffer>>;
template <typename Buffer>
using ReverbStage = ReverbSource<LpfStage<Buffer>>;
template <typename Buffer>
using FadeStage = FadeEnvelopeSource<ReverbStage<Buffer>>;
template <typename Buffer>
using MeterStage = MeteredSource<FadeStage<Buffer>>;
template <typename Buffer>
using PadChainStages = MuteSource<MeterStage<Buffer>>;

// The whole chain over `buffer`, not type-erased, so that a tool or test can
// watch a stage through `inner()` (the fade stage is chain.inner().inner()).
// The arguments are those of EffectParams::build_effect_chain.
template <typename Buffer>
PadChainStages<Buffer> assemble_pad_chain(const EffectParams& params, Buffer buffer,
                                          metering::SharedMeters meters,
                                          metering::MeterCell pad_meter, StopFlag stop) {
  const SharedCells& cells = params.cells();
  return PadChainStages<Buffer>(
      MeterStage<Buffer>(
          FadeStage<Buffer>(
              ReverbStage<Buffer>(
                  LpfStage<Buffer>(
                      HpfStage<Buffer>(
                          PitchStage<Buffer>(
                              WidthStage<Buffer>(
                                  PanStage<Buffer>(
                                      DuckStage<Buffer>(
                                          SatStage<Buffer>(GainStage<Buffer>(std::move(buffer), cells),
                                                           cells),
                                          cells, std::move(meters)),
                                      cells),
                                  cells),
                              cells),
                          cells),
                      cells),
                  cells),
              std::move(stop)),
          std::move(pad_meter)),
      cells);
}

}  // namespace reference_chain
