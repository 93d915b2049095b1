#include "feedback/chime.h"

namespace gestly::feedback::chime {

// Built on first use and never destroyed: the sounds' queues may be waiting on a sound server when the
// program quits, and there is no shutdown step to wait for them.
Sound& fired() {
  static Sound* sound = new Sound(wav(firedNotes), volume);
  return *sound;
}

Sound& failed() {
  static Sound* sound = new Sound(wav(failedNotes), volume);
  return *sound;
}

void playFired() {
  Sound& sound = fired();
  sound.stop();
  sound.play();
}

void playFailed() {
  Sound& sound = failed();
  sound.stop();
  sound.play();
}

}  // namespace gestly::feedback::chime
