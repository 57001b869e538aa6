/*
 * Muxes already encoded packets into a file with two streams. create allocates the libavformat
 * context, declares both streams, opens the file and writes the header. write_video and
 * write_audio then turn a frame index into ticks and hand over to write, which rescales them and
 * gives the packet to the muxer. finish must come after the last sample, because it writes the
 * trailer and closes the file. The writer owns the context throughout, so dropping it at any stage
 * releases everything.
 */
#include "video/mp4_writer.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <fmt/format.h>

#include "audio/decode/ffmpeg_log.hpp"

#include <utility>

#include "video/frame.hpp"

namespace video {
namespace {

// These indexes must match the order of the avformat_new_stream calls in create, which number
// streams from 0.
constexpr int kVideoStream = 0;
constexpr int kAudioStream = 1;

std::string av_text(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof text);
  return text;
}

// avformat_free_context does not close the file, so that comes first. After finish the pointer pb
// is already null, so the file is not closed twice; a moved-from writer passes a null context.
void release(AVFormatContext* context) {
  if (context == nullptr) return;
  if (context->pb != nullptr) avio_closep(&context->pb);
  avformat_free_context(context);
}

// The buffer must come from libavutil's allocator because the codec parameters free it with the
// stream. The zeroed padding lets libav's bit readers run past the end. Empty input counts as
// success and leaves the stream without extradata.
bool set_extradata(AVCodecParameters* parameters, std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return true;
  parameters->extradata = static_cast<std::uint8_t*>(av_mallocz(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  if (parameters->extradata == nullptr) return false;
  std::copy(bytes.begin(), bytes.end(), parameters->extradata);
  parameters->extradata_size = static_cast<int>(bytes.size());
  return true;
}

}  // namespace

// The first pass notes the offset behind each start code, the second cuts the units between them.
// For 00 00 00 01 67 AA 00 00 00 01 68 BB the offsets are 4 and 10, giving units [4, 6) and [10,
// 12). 0x67 & 0x1F is 7 (SPS) and 0x68 & 0x1F is 8 (PPS). Units keep their header byte but not the
// start code, and a later unit of the same type replaces an earlier one.
ParameterSets extract_parameter_sets(std::span<const std::uint8_t> data) {
  std::vector<std::size_t> starts;
  // Adding to i rather than subtracting from the size keeps the unsigned comparison right for
  // inputs under 4 bytes.
  for (std::size_t i = 0; i + 4 <= data.size();) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 0 && data[i + 3] == 1) {
      starts.push_back(i + 4);
      i += 4;
    } else {
      ++i;
    }
  }
  ParameterSets sets;
  for (std::size_t n = 0; n < starts.size(); ++n) {
    const std::size_t begin = starts[n];
    // A start code at the very end has no type byte to read.
    if (begin >= data.size()) continue;
    const std::size_t end = n + 1 < starts.size() ? starts[n + 1] - 4 : data.size();
    const std::vector<std::uint8_t> unit(data.begin() + static_cast<std::ptrdiff_t>(begin),
                                         data.begin() + static_cast<std::ptrdiff_t>(end));
    const int type = data[begin] & 0x1F;
    if (type == 7) sets.sps = unit;
    if (type == 8) sets.pps = unit;
  }
  return sets;
}

core::Result<Mp4Writer> Mp4Writer::create(const std::filesystem::path& path, std::uint32_t sample_rate,
                                          const ParameterSets& parameter_sets,
                                          std::span<const std::uint8_t> audio_specific_config) {
  audio::decode::forward_ffmpeg_log();  // its messages go to the log, never the terminal
  AVFormatContext* raw = nullptr;
  if (avformat_alloc_output_context2(&raw, nullptr, "mp4", path.c_str()) < 0 || raw == nullptr) {
    return core::fail("Failed to build MP4 muxer");
  }
  // From here the writer owns raw, so each early return below also frees the context and closes
  // the file if it is open.
  Mp4Writer writer(raw);

  AVStream* video = avformat_new_stream(raw, nullptr);
  AVStream* audio = avformat_new_stream(raw, nullptr);
  if (video == nullptr || audio == nullptr) return core::fail("Failed to build MP4 muxer");
  video->time_base = AVRational{1, static_cast<int>(kFramesPerSecond)};
  video->avg_frame_rate = AVRational{static_cast<int>(kFramesPerSecond), 1};
  AVCodecParameters* v = video->codecpar;
  v->codec_type = AVMEDIA_TYPE_VIDEO;
  v->codec_id = AV_CODEC_ID_H264;
  v->width = static_cast<int>(kFrameSize);
  v->height = static_cast<int>(kFrameSize);
  v->format = AV_PIX_FMT_YUV420P;
  // extract_parameter_sets strips the start codes, so they are put back here to form Annex B
  // extradata, which the muxer converts to its own configuration record. A missing set is skipped.
  std::vector<std::uint8_t> config;
  for (const auto* set : {&parameter_sets.sps, &parameter_sets.pps}) {
    if (!*set) continue;
    config.insert(config.end(), {0, 0, 0, 1});
    config.insert(config.end(), (*set)->begin(), (*set)->end());
  }
  audio->time_base = AVRational{1, static_cast<int>(sample_rate)};
  AVCodecParameters* a = audio->codecpar;
  a->codec_type = AVMEDIA_TYPE_AUDIO;
  a->codec_id = AV_CODEC_ID_AAC;
  a->sample_rate = static_cast<int>(sample_rate);
  a->frame_size = 1'024;
  a->bit_rate = 192'000;
  a->profile = FF_PROFILE_AAC_LOW;
  av_channel_layout_default(&a->ch_layout, 2);
  if (!set_extradata(v, config) || !set_extradata(a, audio_specific_config)) {
    return core::fail("Failed to build MP4 muxer");
  }

  if (const int opened = avio_open(&raw->pb, path.c_str(), AVIO_FLAG_WRITE); opened < 0) {
    return core::fail(core::Error(av_text(opened)).context(fmt::format("Failed to create output file: {}", path.string())));
  }
  AVDictionary* options = nullptr;
  // With faststart, av_write_trailer makes a second pass that shifts the media data and puts the
  // index in front, so finish can take time on a long export.
  av_dict_set(&options, "movflags", "+faststart", 0);
  const int header = avformat_write_header(raw, &options);
  // avformat_write_header leaves the options it did not use in the dictionary, so it is freed
  // before the result is checked.
  av_dict_free(&options);
  if (header < 0) return core::fail(core::Error(av_text(header)).context("Failed to build MP4 muxer"));
  return writer;
}

// Emptying the source keeps its destructor from releasing the context that create has just moved
// into its result.
Mp4Writer::Mp4Writer(Mp4Writer&& other) noexcept : context_(std::exchange(other.context_, nullptr)) {}

Mp4Writer::~Mp4Writer() { release(context_); }

core::Result<void> Mp4Writer::write(int stream, std::int64_t pts, std::int64_t duration,
                                    std::span<const std::uint8_t> data, bool keyframe) {
  AVPacket* packet = av_packet_alloc();
  if (packet == nullptr) return core::fail("Failed to write a sample: out of memory");
  if (!data.empty() && av_new_packet(packet, static_cast<int>(data.size())) < 0) {
    av_packet_free(&packet);
    return core::fail("Failed to write a sample: out of memory");
  }
  if (!data.empty()) std::copy(data.begin(), data.end(), packet->data);
  packet->stream_index = stream;
  // avformat_write_header may replace the time base asked for in create, so it is read back here.
  // If the muxer chose 1/15360, video index 3 becomes 3 x 512 = 1536.
  const AVRational base = context_->streams[stream]->time_base;
  const AVRational ours = stream == kVideoStream ? AVRational{1, static_cast<int>(kFramesPerSecond)}
                                                 : AVRational{1, context_->streams[stream]->codecpar->sample_rate};
  // Equal pts and dts mean that samples must arrive in display order, with no reordered frames.
  packet->pts = packet->dts = av_rescale_q(pts, ours, base);
  packet->duration = av_rescale_q(duration, ours, base);
  if (keyframe) packet->flags |= AV_PKT_FLAG_KEY;
  // av_write_frame does not interleave the streams and does not take over the packet, so the
  // packet is freed here whatever the result.
  const int written = av_write_frame(context_, packet);
  av_packet_free(&packet);
  if (written < 0) return core::fail(av_text(written));
  // Output is buffered, so a failed disk write may show only in the I/O context's error field.
  if (context_->pb != nullptr && context_->pb->error < 0) return core::fail(av_text(context_->pb->error));
  return {};
}

core::Result<void> Mp4Writer::write_video(std::uint64_t index, std::span<const std::uint8_t> access_unit, bool keyframe) {
  return write(kVideoStream, static_cast<std::int64_t>(index), 1, access_unit, keyframe);
}

core::Result<void> Mp4Writer::write_audio(std::uint64_t index, std::span<const std::uint8_t> frame) {
  return write(kAudioStream, static_cast<std::int64_t>(index * 1'024), 1'024, frame, true);
}

// The file is closed before either result is looked at, so a failed trailer does not leave it
// open; the trailer's error is reported first.
core::Result<void> Mp4Writer::finish() {
  const int trailer = av_write_trailer(context_);
  const int closed = avio_closep(&context_->pb);
  if (trailer < 0) return core::fail(core::Error(av_text(trailer)).context("Failed to finalize MP4 file"));
  if (closed < 0) return core::fail(core::Error(av_text(closed)).context("Failed to finalize MP4 file"));
  return {};
}

}  // namespace video
