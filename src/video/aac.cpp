#include "video/aac.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
}

#include <fmt/format.h>

#include "audio/decode/ffmpeg_log.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace video {
namespace {

struct CodecContextFree {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFree {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFree {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

std::string av_text(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof text);
  return text;
}

float through_16_bits(float sample) {
  const float scaled = sample * 32'767.0F;
  const float clamped = std::isnan(scaled) ? 0.0F : std::clamp(scaled, -32'768.0F, 32'767.0F);
  return std::trunc(clamped) / 32'768.0F;
}

// Takes every packet the encoder has ready; false with the error on a failure.
core::Result<void> collect(AVCodecContext* context, AVPacket* packet, std::uint32_t rate, AacTrack& track) {
  while (true) {
    const int received = avcodec_receive_packet(context, packet);
    if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return {};
    if (received < 0) return core::fail(fmt::format("AAC encode failed: {}", av_text(received)));
    const auto k = static_cast<double>(track.frames.size());
    track.frames.push_back(AacFrame{.pts = k * kAacFrameLength / rate,
                                    .data = std::vector<std::uint8_t>(packet->data, packet->data + packet->size)});
    av_packet_unref(packet);
  }
}

}  // namespace

core::Result<AacTrack> encode_audio_aac(std::span<const float> samples, std::uint32_t sample_rate) {
  audio::decode::forward_ffmpeg_log();  // its messages go to the log, never the terminal
  const AVCodec* codec = avcodec_find_encoder_by_name("aac");
  if (codec == nullptr) return core::fail("Failed to create AAC encoder: no AAC encoder in this libavcodec");
  std::unique_ptr<AVCodecContext, CodecContextFree> context(avcodec_alloc_context3(codec));
  if (!context) return core::fail("Failed to create AAC encoder: out of memory");
  context->sample_fmt = AV_SAMPLE_FMT_FLTP;
  context->sample_rate = static_cast<int>(sample_rate);
  context->bit_rate = 192'000;
  context->profile = FF_PROFILE_AAC_LOW;
  context->time_base = AVRational{1, static_cast<int>(sample_rate)};
  context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  av_channel_layout_default(&context->ch_layout, 2);
  if (const int opened = avcodec_open2(context.get(), codec, nullptr); opened < 0) {
    return core::fail(fmt::format("Failed to create AAC encoder: {}", av_text(opened)));
  }
  AacTrack track;
  if (context->extradata != nullptr && context->extradata_size > 0) {
    track.audio_specific_config.assign(context->extradata, context->extradata + context->extradata_size);
  }
  const int frame_length = context->frame_size > 0 ? context->frame_size : static_cast<int>(kAacFrameLength);

  std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
  std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
  if (!frame || !packet) return core::fail("Failed to create AAC encoder: out of memory");
  frame->format = AV_SAMPLE_FMT_FLTP;
  frame->nb_samples = frame_length;
  frame->sample_rate = context->sample_rate;
  if (av_channel_layout_copy(&frame->ch_layout, &context->ch_layout) < 0 || av_frame_get_buffer(frame.get(), 0) < 0) {
    return core::fail("Failed to create AAC encoder: out of memory");
  }

  const std::size_t frames_in = samples.size() / 2;
  const std::size_t chunks = (frames_in + frame_length - 1) / static_cast<std::size_t>(frame_length);
  for (std::size_t chunk = 0; chunk < chunks; ++chunk) {
    if (const int writable = av_frame_make_writable(frame.get()); writable < 0) {
      return core::fail(fmt::format("AAC encode failed: {}", av_text(writable)));
    }
    auto* left = reinterpret_cast<float*>(frame->data[0]);
    auto* right = reinterpret_cast<float*>(frame->data[1]);
    for (int i = 0; i < frame_length; ++i) {
      const std::size_t at = chunk * static_cast<std::size_t>(frame_length) + static_cast<std::size_t>(i);
      left[i] = at < frames_in ? through_16_bits(samples[2 * at]) : 0.0F;
      right[i] = at < frames_in ? through_16_bits(samples[2 * at + 1]) : 0.0F;
    }
    frame->pts = static_cast<std::int64_t>(chunk) * frame_length;
    if (const int sent = avcodec_send_frame(context.get(), frame.get()); sent < 0) {
      return core::fail(fmt::format("AAC encode failed: {}", av_text(sent)));
    }
    if (auto taken = collect(context.get(), packet.get(), sample_rate, track); !taken) return core::fail(taken.error());
  }
  if (chunks == 0) return track;
  // Drained to the end: the encoder's look-ahead holds the last frames.
  if (const int sent = avcodec_send_frame(context.get(), nullptr); sent < 0) {
    return core::fail(fmt::format("AAC encode failed: {}", av_text(sent)));
  }
  if (auto taken = collect(context.get(), packet.get(), sample_rate, track); !taken) return core::fail(taken.error());
  return track;
}

}  // namespace video
