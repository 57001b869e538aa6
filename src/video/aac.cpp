/*
 * Turns interleaved stereo floats into AAC access units by driving libavcodec's send and receive
 * calls on demand. Opening prepares the codec context plus one frame and one packet that are
 * reused throughout. Each request for output first tries to receive a packet and feeds in more
 * samples only when the encoder asks for them; once the input runs out, the end is signalled and
 * the remaining packets are collected. The count of chunks sent gives both the read position and
 * the input timestamp.
 */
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

// The return value can be ignored: for a code it does not know, av_strerror still writes a generic
// text.
std::string av_text(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof text);
  return text;
}

// Scales up by 32,767 but down by 32,768, so 1.0 comes back as 32767/32768 (about 0.99997), and
// 0.5 becomes 16383.5, truncated to 16383 (about 0.49997). NaN becomes silence explicitly, because
// clamp would let it through.
float through_16_bits(float sample) {
  const float scaled = sample * 32'767.0F;
  const float clamped = std::isnan(scaled) ? 0.0F : std::clamp(scaled, -32'768.0F, 32'767.0F);
  return std::trunc(clamped) / 32'768.0F;
}

}  // namespace

// Owns the libavcodec objects of one encoder, defined here so that the header needs no libav
// includes.
struct AacEncoder::Codec {
  std::unique_ptr<AVCodecContext, CodecContextFree> context;
  std::unique_ptr<AVFrame, FrameFree> frame;
  std::unique_ptr<AVPacket, PacketFree> packet;
  std::size_t frame_length = kAacFrameLength;
};

core::Result<AacEncoder> AacEncoder::open(std::span<const float> samples, std::uint32_t sample_rate) {
  audio::decode::forward_ffmpeg_log();  // its messages go to the log, never the terminal
  const AVCodec* found = avcodec_find_encoder_by_name("aac");
  if (found == nullptr) return core::fail("Failed to create AAC encoder: no AAC encoder in this libavcodec");
  auto codec = std::make_unique<Codec>();
  codec->context.reset(avcodec_alloc_context3(found));
  AVCodecContext* context = codec->context.get();
  if (context == nullptr) return core::fail("Failed to create AAC encoder: out of memory");
  context->sample_fmt = AV_SAMPLE_FMT_FLTP;
  context->sample_rate = static_cast<int>(sample_rate);
  context->bit_rate = 192'000;
  context->profile = FF_PROFILE_AAC_LOW;
  // One tick per sample, which lets send_more() use a plain sample index as the pts.
  context->time_base = AVRational{1, static_cast<int>(sample_rate)};
  // Asks for the codec configuration in extradata, from where it is copied below, instead of in
  // the stream.
  context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  av_channel_layout_default(&context->ch_layout, 2);
  if (const int opened = avcodec_open2(context, found, nullptr); opened < 0) {
    return core::fail(fmt::format("Failed to create AAC encoder: {}", av_text(opened)));
  }
  // An encoder that reports no fixed frame size leaves the default of 1,024.
  if (context->frame_size > 0) codec->frame_length = static_cast<std::size_t>(context->frame_size);

  codec->frame.reset(av_frame_alloc());
  codec->packet.reset(av_packet_alloc());
  AVFrame* frame = codec->frame.get();
  if (frame == nullptr || !codec->packet) return core::fail("Failed to create AAC encoder: out of memory");
  // Format, sample count and channel layout must be set before av_frame_get_buffer, which sizes
  // the planes from them.
  frame->format = AV_SAMPLE_FMT_FLTP;
  frame->nb_samples = static_cast<int>(codec->frame_length);
  frame->sample_rate = context->sample_rate;
  if (av_channel_layout_copy(&frame->ch_layout, &context->ch_layout) < 0 || av_frame_get_buffer(frame, 0) < 0) {
    return core::fail("Failed to create AAC encoder: out of memory");
  }
  AacEncoder encoder(std::move(codec), samples, sample_rate);
  // The raw context pointer is still valid here: moving the unique_ptr changed the owner, not the
  // object's address.
  if (context->extradata != nullptr && context->extradata_size > 0) {
    encoder.audio_specific_config_.assign(context->extradata, context->extradata + context->extradata_size);
  }
  return encoder;
}

AacEncoder::AacEncoder(std::unique_ptr<Codec> codec, std::span<const float> samples, std::uint32_t sample_rate)
    : codec_(std::move(codec)), samples_(samples), sample_rate_(sample_rate) {}
// The moves and the destructor are defaulted here because they need the complete Codec type, which
// the header only declares.
AacEncoder::AacEncoder(AacEncoder&&) noexcept = default;
AacEncoder& AacEncoder::operator=(AacEncoder&&) noexcept = default;
AacEncoder::~AacEncoder() = default;

// Sends the next frame of samples, or the end once they are all sent.
core::Result<void> AacEncoder::send_more() {
  const std::size_t frames_in = samples_.size() / 2;
  const std::size_t length = codec_->frame_length;
  // With 2,500 stereo frames and a length of 1,024, chunks start at 0, 1,024 and 2,048; the third
  // holds 452 samples and 572 zeros. The next call finds 3,072 >= 2,500 and sends the end.
  if (chunks_sent_ * length >= frames_in) {
    drained_ = true;
    if (const int sent = avcodec_send_frame(codec_->context.get(), nullptr); sent < 0) {
      return core::fail(fmt::format("AAC encode failed: {}", av_text(sent)));
    }
    return {};
  }
  AVFrame* frame = codec_->frame.get();
  // The encoder may still hold a reference to the buffer sent last time. This switches to a new
  // buffer in that case, so the plane pointers must be read after it.
  if (const int writable = av_frame_make_writable(frame); writable < 0) {
    return core::fail(fmt::format("AAC encode failed: {}", av_text(writable)));
  }
  auto* left = reinterpret_cast<float*>(frame->data[0]);
  auto* right = reinterpret_cast<float*>(frame->data[1]);
  for (std::size_t i = 0; i < length; ++i) {
    const std::size_t at = chunks_sent_ * length + i;
    left[i] = at < frames_in ? through_16_bits(samples_[2 * at]) : 0.0F;
    right[i] = at < frames_in ? through_16_bits(samples_[2 * at + 1]) : 0.0F;
  }
  frame->pts = static_cast<std::int64_t>(chunks_sent_ * length);
  ++chunks_sent_;
  if (const int sent = avcodec_send_frame(codec_->context.get(), frame); sent < 0) {
    return core::fail(fmt::format("AAC encode failed: {}", av_text(sent)));
  }
  return {};
}

core::Result<std::optional<AacFrame>> AacEncoder::next() {
  // An empty input sends nothing at all, not even the end.
  if (samples_.size() / 2 == 0) return std::optional<AacFrame>();
  AVPacket* packet = codec_->packet.get();
  while (true) {
    const int received = avcodec_receive_packet(codec_->context.get(), packet);
    if (received == 0) {
      // Timestamps come from the count of frames given out, not from the packet's pts, so they
      // start at 0: at 48,000 Hz frame 3 is at 3 x 1,024 / 48,000 = 0.064 s.
      const auto k = static_cast<double>(frames_out_++);
      AacFrame frame{.pts = k * kAacFrameLength / sample_rate_,
                     .data = std::vector<std::uint8_t>(packet->data, packet->data + packet->size)};
      // The bytes were copied above, so the packet's buffer can be released and the packet filled
      // again.
      av_packet_unref(packet);
      return std::optional<AacFrame>(std::move(frame));
    }
    if (received == AVERROR_EOF) return std::optional<AacFrame>();
    // EAGAIN is no failure: the encoder wants input first, and may take several chunks before it
    // gives a packet.
    if (received != AVERROR(EAGAIN)) return core::fail(fmt::format("AAC encode failed: {}", av_text(received)));
    // After the end was sent there is nothing left to feed, so this stops the loop instead of
    // sending the end twice.
    if (drained_) return std::optional<AacFrame>();
    if (auto sent = send_more(); !sent) return core::fail(sent.error());
  }
}

core::Result<AacTrack> encode_audio_aac(std::span<const float> samples, std::uint32_t sample_rate) {
  core::Result<AacEncoder> encoder = AacEncoder::open(samples, sample_rate);
  if (!encoder) return core::fail(encoder.error());
  AacTrack track;
  track.audio_specific_config = encoder->audio_specific_config();
  while (true) {
    core::Result<std::optional<AacFrame>> frame = encoder->next();
    // A failure partway drops the frames gathered so far; the caller gets a whole track or an
    // error.
    if (!frame) return core::fail(frame.error());
    if (!*frame) return track;
    track.frames.push_back(std::move(**frame));
  }
}

}  // namespace video
