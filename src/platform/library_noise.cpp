/*
 * Installs empty functions as the message handlers of ALSA and JACK on Linux, and does nothing on
 * other platforms.
 */
#include "platform/library_noise.hpp"

#if defined(__linux__)
#include <alsa/asoundlib.h>
#include <jack/jack.h>
#endif

namespace platform {

#if defined(__linux__)
namespace {

// The parameters, including the variable arguments, have to match ALSA's handler type.
void drop_alsa_text(const char*, int, const char*, int, const char*, ...) {}
void drop_jack_text(const char*) {}

}  // namespace

void silence_library_noise() {
  snd_lib_error_set_handler(&drop_alsa_text);
  jack_set_error_function(&drop_jack_text);
  jack_set_info_function(&drop_jack_text);
}
#else
void silence_library_noise() {}
#endif

}  // namespace platform
