// A short sound held in memory as WAV bytes and played through GStreamer on the machine's audio output.
//
// Owned by whoever makes it (the chime keeps two until exit). Every method returns at once and may be
// called from any thread, though the program calls them from the main thread: opening the output,
// stopping and playing run in order on the sound's own serial queue, so a sound server that is slow or
// gone never holds up the caller. The output is chosen once, when the sound is made; a sound with no real
// output (no sound server, no device) is absent, and stop and play then do nothing. Each play connects
// afresh, so a sound server restarted in the meantime is found again.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dispatch/serial_queue.h"

namespace gestly::feedback {

class Sound {
 public:
  enum class Output { opening, present, absent };

  Sound(std::vector<std::uint8_t> wav, double volume);
  // Waits for the sound's queue to finish what was asked of it (a hung sound server holds this up).
  ~Sound();
  Sound(const Sound&) = delete;
  Sound& operator=(const Sound&) = delete;

  // Silences the sound if it is playing.
  void stop();
  // Plays the sound from the start; a sound already playing must be stopped first to restart.
  void play();

  // Whether a real output was found; `opening` until the sound's queue has tried.
  [[nodiscard]] Output output() const;
  // The GStreamer sink element that was chosen, empty while opening or when absent.
  [[nodiscard]] std::string sinkName() const;
  // How many times playing actually started (for tests and diagnostics).
  [[nodiscard]] int starts() const;
  // True from a started play until the sound ends or is stopped.
  [[nodiscard]] bool isPlaying() const;

 private:
  struct Player;
  std::shared_ptr<Player> player_;
  dispatch::SerialQueue queue_;  // last: destroyed first, so the player outlives every task
};

}  // namespace gestly::feedback
