/*
 * Builds a pad's effect chain for four kinds of sample buffer and returns each behind the same
 * PadChain type. Every overload passes its arguments to assemble_pad_chain, whose concrete type
 * depends on the buffer, and erase then hides that type. Callers therefore pick the buffer by
 * overload and handle a single result type.
 */
#include "audio/effects/chain.hpp"

#include <memory>

namespace audio::effects {
namespace {

// Buffer is deduced from the assembled chain, so each buffer type gets its own StageSource
// instantiation. The chain is moved to the heap, and the returned PadChain takes over its
// ownership.
template <typename Buffer>
PadChain erase(PadChainStages<Buffer> chain) {
  return std::make_unique<engine::StageSource<PadChainStages<Buffer>>>(std::move(chain));
}

}  // namespace

// The buffer, meters, cell and stop flag arrive by value and are moved on, so whatever the caller
// moved in reaches the chain without a further copy here.
PadChain EffectParams::build_effect_chain(EffectParams params, SamplesBuffer buffer,
                                          metering::SharedMeters meters,
                                          metering::MeterCell pad_meter, StopFlag stop) {
  return erase(assemble_pad_chain(params, std::move(buffer), std::move(meters),
                                  std::move(pad_meter), std::move(stop)));
}

PadChain EffectParams::build_effect_chain(EffectParams params, player::ArcSamplesBuffer buffer,
                                          metering::SharedMeters meters,
                                          metering::MeterCell pad_meter, StopFlag stop) {
  return erase(assemble_pad_chain(params, std::move(buffer), std::move(meters),
                                  std::move(pad_meter), std::move(stop)));
}

// The repeat is part of the buffer's type, so a looping pad goes through the same assembly as a
// one-shot one.
PadChain EffectParams::build_effect_chain(EffectParams params, Repeating<SamplesBuffer> buffer,
                                          metering::SharedMeters meters,
                                          metering::MeterCell pad_meter, StopFlag stop) {
  return erase(assemble_pad_chain(params, std::move(buffer), std::move(meters),
                                  std::move(pad_meter), std::move(stop)));
}

PadChain EffectParams::build_effect_chain(EffectParams params,
                                          Repeating<player::ArcSamplesBuffer> buffer,
                                          metering::SharedMeters meters,
                                          metering::MeterCell pad_meter, StopFlag stop) {
  return erase(assemble_pad_chain(params, std::move(buffer), std::move(meters),
                                  std::move(pad_meter), std::move(stop)));
}

}  // namespace audio::effects
