#include "audio/decode/ffmpeg_decoder.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>

#include <fmt/format.h>

#include "audio/decode/ffmpeg_log.hpp"
#include "audio/decode/size_limit.hpp"

namespace audio::decode {
namespace {

constexpr int kIoBufferSize = 1 << 16;

// FFmpeg's names of the container readers we let run.
constexpr std::array<std::string_view, 8> kAllowedDemuxers = {
    "aac", "flac", "mov,mp4,m4a,3gp,3g2,mj2", "mp3", "aiff", "wav", "ogg", "matroska,webm",
};

// The codecs we decode. MPEG layers 1 and 2, Opus and ALAC are recognised by
// the demuxers above but deliberately not decoded.
constexpr std::array kAllowedCodecs = {
    AV_CODEC_ID_PCM_S8,     AV_CODEC_ID_PCM_U8,      AV_CODEC_ID_PCM_S16LE,   AV_CODEC_ID_PCM_S16BE,
    AV_CODEC_ID_PCM_U16LE,  AV_CODEC_ID_PCM_U16BE,   AV_CODEC_ID_PCM_S24LE,   AV_CODEC_ID_PCM_S24BE,
    AV_CODEC_ID_PCM_U24LE,  AV_CODEC_ID_PCM_U24BE,   AV_CODEC_ID_PCM_S32LE,   AV_CODEC_ID_PCM_S32BE,
    AV_CODEC_ID_PCM_U32LE,  AV_CODEC_ID_PCM_U32BE,   AV_CODEC_ID_PCM_F32LE,   AV_CODEC_ID_PCM_F32BE,
    AV_CODEC_ID_PCM_F64LE,  AV_CODEC_ID_PCM_F64BE,   AV_CODEC_ID_PCM_ALAW,    AV_CODEC_ID_PCM_MULAW,
    AV_CODEC_ID_ADPCM_MS,   AV_CODEC_ID_ADPCM_IMA_WAV, AV_CODEC_ID_FLAC,      AV_CODEC_ID_MP3,
    AV_CODEC_ID_AAC,        AV_CODEC_ID_VORBIS,
};

// A demuxer that keeps reporting corrupt data without moving on would hold the
// decode for ever; after this many such reports in a row at one position the
// stream counts as ended.
constexpr int kMaxStuckReadErrors = 64;

bool demuxer_allowed(const char* name) {
  return std::find(kAllowedDemuxers.begin(), kAllowedDemuxers.end(), std::string_view(name)) !=
         kAllowedDemuxers.end();
}

bool codec_allowed(AVCodecID id) {
  return std::find(kAllowedCodecs.begin(), kAllowedCodecs.end(), id) != kAllowedCodecs.end();
}

// The names of every decoder of the allowed codecs, for FFmpeg's own
// whitelist: the stream analysis inside avformat_find_stream_info opens
// decoders by itself and must be held to the same list.
const std::string& decoder_whitelist() {
  // Never destroyed: decode workers that are still finishing a file while
  // the program exits read it after static destructors have run.
  static const std::string& names = *new std::string([] {
    std::string list;
    void* state = nullptr;
    while (const AVCodec* codec = av_codec_iterate(&state)) {
      if (!av_codec_is_decoder(codec) || !codec_allowed(codec->id)) continue;
      if (!list.empty()) list += ',';
      list += codec->name;
    }
    return list;
  }());
  return names;
}

std::string av_error_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

core::Error av_error(int code, std::string outer) {
  return core::Error(av_error_text(code)).context(std::move(outer));
}

int read_callback(void* opaque, std::uint8_t* buffer, int size) {
  const long n = static_cast<ByteSource*>(opaque)->read(buffer, static_cast<std::size_t>(size));
  if (n == 0) return AVERROR_EOF;
  return n < 0 ? AVERROR(static_cast<int>(-n)) : static_cast<int>(n);
}

std::int64_t seek_callback(void* opaque, std::int64_t offset, int whence) {
  auto* source = static_cast<ByteSource*>(opaque);
  if (whence & AVSEEK_SIZE) return source->size();
  const std::int64_t position = source->seek(offset, whence & ~AVSEEK_FORCE);
  return position < 0 ? AVERROR(static_cast<int>(-position)) : position;
}

// Every nested open (a playlist entry, an external data reference) is refused:
// the only bytes a demuxer reads are the ones we hand it.
int refuse_nested_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
  return AVERROR(EPERM);
}

struct IoDeleter {
  void operator()(AVIOContext* io) const {
    av_freep(&io->buffer);
    avio_context_free(&io);
  }
};
struct FormatDeleter {
  void operator()(AVFormatContext* format) const { avformat_close_input(&format); }
};
struct CodecDeleter {
  void operator()(AVCodecContext* codec) const { avcodec_free_context(&codec); }
};
struct PacketDeleter {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameDeleter {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

using IoPtr = std::unique_ptr<AVIOContext, IoDeleter>;
using FormatPtr = std::unique_ptr<AVFormatContext, FormatDeleter>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecDeleter>;

// The layout to convert to or from: the stream's own when FFmpeg knows its
// channel order, else the usual order for that many channels.
AVChannelLayout usable_layout(const AVChannelLayout& layout) {
  AVChannelLayout out{};
  if (layout.order == AV_CHANNEL_ORDER_NATIVE) {
    av_channel_layout_copy(&out, &layout);
  } else {
    av_channel_layout_default(&out, layout.nb_channels);
  }
  return out;
}

// Turns decoded frames into interleaved floats with the stream's channel
// count. Every frame is converted to that count, also one whose own count
// differs: appending it with its own interleaving would shift every frame
// after it. The rate is never changed.
class FrameConverter {
 public:
  FrameConverter() = default;
  ~FrameConverter() {
    swr_free(&swr_);
    av_channel_layout_uninit(&out_layout_);
    av_channel_layout_uninit(&in_layout_);
  }
  FrameConverter(const FrameConverter&) = delete;
  FrameConverter& operator=(const FrameConverter&) = delete;

  void set_output_layout(const AVChannelLayout& stream_layout) {
    av_channel_layout_uninit(&out_layout_);
    out_layout_ = usable_layout(stream_layout);
  }
  int output_channels() const { return out_layout_.nb_channels; }

  core::Result<void> append(const AVFrame& frame, std::vector<float>& out) {
    const int channels = out_layout_.nb_channels;
    const auto frames = static_cast<std::size_t>(frame.nb_samples);
    if (frames == 0) return {};
    if (frame.ch_layout.nb_channels == channels) {
      if (frame.format == AV_SAMPLE_FMT_FLT) {
        const auto* data = reinterpret_cast<const float*>(frame.extended_data[0]);
        out.insert(out.end(), data, data + frames * channels);
        return {};
      }
      if (frame.format == AV_SAMPLE_FMT_FLTP) {
        scratch_.resize(frames * channels);
        for (int c = 0; c < channels; ++c) {
          const auto* plane = reinterpret_cast<const float*>(frame.extended_data[c]);
          for (std::size_t f = 0; f < frames; ++f) scratch_[f * channels + c] = plane[f];
        }
        out.insert(out.end(), scratch_.begin(), scratch_.end());
        return {};
      }
    }
    return convert(frame, out);
  }

 private:
  core::Result<void> convert(const AVFrame& frame, std::vector<float>& out) {
    const int rate = std::max(frame.sample_rate, 1);
    if (swr_ == nullptr || frame.format != in_format_ || rate != in_rate_ ||
        av_channel_layout_compare(&frame.ch_layout, &in_layout_source_) != 0) {
      if (auto made = configure(frame, rate); !made) return made;
    }
    const int capacity = swr_get_out_samples(swr_, frame.nb_samples);
    scratch_.resize(static_cast<std::size_t>(std::max(capacity, 0)) * out_layout_.nb_channels);
    auto* target = reinterpret_cast<std::uint8_t*>(scratch_.data());
    const int converted =
        swr_convert(swr_, &target, capacity, const_cast<const std::uint8_t**>(frame.extended_data),
                    frame.nb_samples);
    if (converted < 0) return core::fail(av_error(converted, "decoder.decode failed"));
    out.insert(out.end(), scratch_.begin(),
               scratch_.begin() + static_cast<std::ptrdiff_t>(converted) * out_layout_.nb_channels);
    return {};
  }

  core::Result<void> configure(const AVFrame& frame, int rate) {
    swr_free(&swr_);
    av_channel_layout_uninit(&in_layout_);
    av_channel_layout_uninit(&in_layout_source_);
    av_channel_layout_copy(&in_layout_source_, &frame.ch_layout);
    in_layout_ = usable_layout(frame.ch_layout);
    in_format_ = frame.format;
    in_rate_ = rate;
    int ret = swr_alloc_set_opts2(&swr_, &out_layout_, AV_SAMPLE_FMT_FLT, rate, &in_layout_,
                                  static_cast<AVSampleFormat>(frame.format), rate, 0, nullptr);
    if (ret >= 0) ret = swr_init(swr_);
    if (ret < 0) {
      swr_free(&swr_);
      return core::fail(av_error(ret, "decoder.decode failed"));
    }
    return {};
  }

  SwrContext* swr_ = nullptr;
  AVChannelLayout out_layout_{};
  AVChannelLayout in_layout_{};         // as handed to swresample
  AVChannelLayout in_layout_source_{};  // as the frames carry it
  int in_format_ = -1;
  int in_rate_ = 0;
  std::vector<float> scratch_;
};

// The stream's length in frames as its container announces it (0 when it
// does not say). A header may lie; decoding checks the real count again.
std::int64_t announced_frames(const AVFormatContext& format, const AVStream& stream, int sample_rate) {
  if (sample_rate <= 0) return 0;
  if (stream.duration != AV_NOPTS_VALUE && stream.duration > 0) {
    return av_rescale_q(stream.duration, stream.time_base, AVRational{1, sample_rate});
  }
  if (format.duration != AV_NOPTS_VALUE && format.duration > 0) {
    return av_rescale(format.duration, sample_rate, AV_TIME_BASE);
  }
  return 0;
}

// How many floats to make room for up front: growing a buffer of minutes of
// audio copies it again and again. The room is also bounded by what the
// source's bytes can hold: even a low-rate lossy stream gives fewer than 64
// floats per byte, while a header that lies could announce hours in a few
// bytes, and the room reserved stays with the decoded audio.
std::size_t expected_sample_count(std::int64_t frames, int channels, std::int64_t source_bytes) {
  constexpr std::int64_t kMaxReserve = std::int64_t{1} << 26;  // 256 MiB of floats
  constexpr std::int64_t kMaxFloatsPerSourceByte = 64;
  if (frames <= 0 || channels <= 0) return 0;
  std::int64_t limit = kMaxReserve;
  if (source_bytes > 0) limit = std::min(limit, source_bytes * kMaxFloatsPerSourceByte);
  const std::int64_t samples = std::min(frames + 4096, limit / channels) * channels;
  return static_cast<std::size_t>(std::min(samples, limit));
}

std::uint32_t as_count(int value) { return value > 0 ? static_cast<std::uint32_t>(value) : 0; }

// The refusal of a stream whose container announces more audio than a
// decode keeps; none when it announces less or does not say.
std::optional<core::Error> announced_too_long(const AVFormatContext& format, const AVStream& stream) {
  const int rate = stream.codecpar->sample_rate;
  const int channels = stream.codecpar->ch_layout.nb_channels;
  const std::int64_t frames = announced_frames(format, stream, rate);
  if (channels <= 0 || frames <= 0) return std::nullopt;
  const std::uint64_t limit = max_decoded_samples(as_count(rate), as_count(channels));
  if (static_cast<std::uint64_t>(frames) <= limit / static_cast<std::uint64_t>(channels)) return std::nullopt;
  return too_long_to_load(static_cast<std::uint64_t>(frames / rate), as_count(rate), as_count(channels));
}

struct Decoding {
  CodecPtr codec;
  FrameConverter converter;
  std::unique_ptr<AVFrame, FrameDeleter> frame{av_frame_alloc()};
  PcmAudio audio;
  int sample_rate = 0;
  int channels = 0;
  std::size_t decoded_frames = 0;
  std::size_t dropped_packets = 0;
  int last_error = 0;
  std::uint64_t max_samples = kMaxDecodedSamples;
};

// Takes every frame the decoder has ready. Returns false at the decoder's end.
core::Result<bool> receive_frames(Decoding& d) {
  for (;;) {
    const int ret = avcodec_receive_frame(d.codec.get(), d.frame.get());
    if (ret == AVERROR(EAGAIN)) return true;
    if (ret == AVERROR_EOF) return false;
    if (ret == AVERROR_INVALIDDATA) {
      ++d.dropped_packets;
      d.last_error = ret;
      continue;
    }
    if (ret < 0) return core::fail(av_error(ret, "decoder.decode failed"));

    const AVFrame& frame = *d.frame;
    if (d.sample_rate == 0) d.sample_rate = frame.sample_rate;
    if (d.channels == 0 && frame.ch_layout.nb_channels > 0) {
      d.channels = frame.ch_layout.nb_channels;
      d.converter.set_output_layout(frame.ch_layout);
      d.max_samples = max_decoded_samples(as_count(d.sample_rate), as_count(d.channels));
    }
    if (d.channels > 0) {
      if (auto appended = d.converter.append(frame, d.audio.samples); !appended) {
        av_frame_unref(d.frame.get());
        return core::fail(appended.error());
      }
    }
    if (d.audio.samples.size() > d.max_samples) {
      av_frame_unref(d.frame.get());
      return core::fail(too_long_to_load(std::nullopt, as_count(d.sample_rate), as_count(d.channels)));
    }
    ++d.decoded_frames;
    av_frame_unref(d.frame.get());
  }
}

// Sends one packet (or, with nullptr, the end of the stream). Returns false
// when the decoder has reached its end.
core::Result<bool> decode_packet(Decoding& d, const AVPacket* packet) {
  const int ret = avcodec_send_packet(d.codec.get(), packet);
  if (ret == AVERROR_INVALIDDATA) {
    ++d.dropped_packets;
    d.last_error = ret;
    return true;
  }
  if (ret == AVERROR_EOF) return false;
  if (ret < 0 && ret != AVERROR(EAGAIN)) return core::fail(av_error(ret, "decoder.decode failed"));
  return receive_frames(d);
}

core::Result<CodecPtr> open_decoder(const AVStream& stream) {
  const AVCodecID id = stream.codecpar->codec_id;
  const AVCodec* codec = codec_allowed(id) ? avcodec_find_decoder(id) : nullptr;
  if (codec == nullptr) {
    return core::fail(core::Error(fmt::format("unsupported codec: {}", avcodec_get_name(id)))
                          .context("failed to create decoder"));
  }
  CodecPtr context(avcodec_alloc_context3(codec));
  if (!context) return core::fail(av_error(AVERROR(ENOMEM), "failed to create decoder"));
  int ret = avcodec_parameters_to_context(context.get(), stream.codecpar);
  if (ret < 0) return core::fail(av_error(ret, "failed to create decoder"));
  context->pkt_timebase = stream.time_base;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "codec_whitelist", decoder_whitelist().c_str(), 0);
  ret = avcodec_open2(context.get(), codec, &options);
  av_dict_free(&options);
  if (ret < 0) return core::fail(av_error(ret, "failed to create decoder"));
  return context;
}

core::Result<FormatPtr> open_container(AVIOContext* io, const std::optional<std::string>& hint,
                                       const std::string& probe_failure) {
  // The hint reaches FFmpeg only as the extension of a made-up name.
  const std::string name = hint ? "x." + *hint : std::string();
  const AVInputFormat* input_format = nullptr;
  const int score = av_probe_input_buffer2(io, &input_format, name.c_str(), nullptr, 0, 0);
  if (score < 0) return core::fail(av_error(score, probe_failure));
  if (!demuxer_allowed(input_format->name)) {
    return core::fail(core::Error(fmt::format("unsupported container format: {}", input_format->name))
                          .context(probe_failure));
  }

  AVFormatContext* raw = avformat_alloc_context();
  if (raw == nullptr) return core::fail(av_error(AVERROR(ENOMEM), probe_failure));
  raw->pb = io;
  raw->flags |= AVFMT_FLAG_CUSTOM_IO;
  raw->io_open = refuse_nested_open;
  raw->codec_whitelist = av_strdup(decoder_whitelist().c_str());
  raw->format_whitelist = av_strdup(input_format->name);
  // On failure avformat_open_input frees the context itself.
  int ret = avformat_open_input(&raw, name.c_str(), input_format, nullptr);
  if (ret < 0) return core::fail(av_error(ret, probe_failure));
  FormatPtr format(raw);
  // A single audio track whose header already tells its length (WAV, AIFF,
  // FLAC) is refused before the stream analysis reads its first seconds.
  if (format->nb_streams == 1 && format->streams[0]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
    if (auto too_long = announced_too_long(*format, *format->streams[0])) return core::fail(std::move(*too_long));
  }
  ret = avformat_find_stream_info(format.get(), nullptr);
  if (ret < 0) return core::fail(av_error(ret, probe_failure));
  return format;
}

}  // namespace

core::Result<PcmAudio> decode_pcm(ByteSource& source, const std::optional<std::string>& hint,
                                  const std::string& probe_failure, std::stop_token stop) {
  forward_ffmpeg_log();

  auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferSize));
  if (buffer == nullptr) return core::fail(av_error(AVERROR(ENOMEM), probe_failure));
  IoPtr io(avio_alloc_context(buffer, kIoBufferSize, 0, &source, read_callback, nullptr,
                              seek_callback));
  if (!io) {
    av_free(buffer);
    return core::fail(av_error(AVERROR(ENOMEM), probe_failure));
  }

  auto format = open_container(io.get(), hint, probe_failure);
  if (!format) return core::fail(format.error());
  AVFormatContext& container = **format;

  const int index = av_find_best_stream(&container, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (index < 0) return core::fail("no default audio track found");
  const AVStream& stream = *container.streams[index];
  if (stream.codecpar->codec_id == AV_CODEC_ID_NONE) {
    return core::fail("unsupported codec (CODEC_TYPE_NULL)");
  }
  for (unsigned i = 0; i < container.nb_streams; ++i) {
    if (static_cast<int>(i) != index) container.streams[i]->discard = AVDISCARD_ALL;
  }

  Decoding d;
  auto codec = open_decoder(stream);
  if (!codec) return core::fail(codec.error());
  d.codec = std::move(*codec);
  d.sample_rate = stream.codecpar->sample_rate;
  d.channels = stream.codecpar->ch_layout.nb_channels;
  if (d.channels > 0) d.converter.set_output_layout(stream.codecpar->ch_layout);
  if (auto too_long = announced_too_long(container, stream)) return core::fail(std::move(*too_long));
  d.max_samples = max_decoded_samples(as_count(d.sample_rate), as_count(d.channels));
  d.audio.samples.reserve(
      expected_sample_count(announced_frames(container, stream, d.sample_rate), d.channels, source.size()));

  std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
  if (!packet || !d.frame) return core::fail(av_error(AVERROR(ENOMEM), "decoder.decode failed"));
  int stuck_errors = 0;
  std::int64_t stuck_position = -1;
  bool decoder_open = true;
  while (decoder_open) {
    if (stop.stop_requested()) return core::fail(std::string(kDecodeStopped));
    const int ret = av_read_frame(&container, packet.get());
    if (ret == AVERROR_EOF) break;
    if (ret == AVERROR_INVALIDDATA) {
      const std::int64_t position = avio_tell(io.get());
      stuck_errors = position == stuck_position ? stuck_errors + 1 : 0;
      stuck_position = position;
      if (stuck_errors >= kMaxStuckReadErrors) break;
      continue;
    }
    if (ret < 0) return core::fail(av_error(ret, "format.next_packet failed"));
    stuck_errors = 0;
    if (packet->stream_index != index) {
      av_packet_unref(packet.get());
      continue;
    }
    auto decoded = decode_packet(d, packet.get());
    av_packet_unref(packet.get());
    if (!decoded) return core::fail(decoded.error());
    decoder_open = *decoded;
  }
  if (decoder_open) {
    auto flushed = decode_packet(d, nullptr);
    if (!flushed) return core::fail(flushed.error());
  }

  // A stream whose every packet was corrupt is a failure, not a silent
  // success with no audio; a stream without packets stays empty audio.
  if (d.dropped_packets > 0 && d.decoded_frames == 0) {
    return core::fail(av_error(d.last_error, "decoder.decode failed"));
  }
  if (d.sample_rate <= 0 || d.channels <= 0 ||
      d.channels > std::numeric_limits<std::uint16_t>::max()) {
    return core::fail("missing sample rate/channels after decode");
  }
  d.audio.sample_rate = static_cast<std::uint32_t>(d.sample_rate);
  d.audio.channels = static_cast<std::uint16_t>(d.channels);
  return std::move(d.audio);
}

}  // namespace audio::decode
