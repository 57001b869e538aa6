#pragma once
// Keeps the diagnostic printing of the system's sound libraries (ALSA and
// JACK on Linux) off the terminal: the audio output and the MIDI input call
// this before they start those libraries, since a line printed over the
// full-screen interface would break it. The replaced printers do nothing at
// all, because the libraries may call them on their real-time threads.
// Idempotent; nothing to do on macOS.

namespace platform {

void silence_library_noise();

}  // namespace platform
