// Whether a message bus answers, asked off the main thread.
//
// QtDBus makes a connection by waiting for the bus's greeting on its own thread while the caller waits for
// that thread, and libdbus waits for the greeting with no time limit. A bus whose daemon is stopped still
// takes connections: reconnecting to it would hold the main thread, and quitting with it, for as long as it
// stays stopped. Whoever connects again to a bus that went away asks a BusProbe first. It opens a
// throw-away GLib connection on a thread of its own, gives up after 2 s, and says on the owner's thread
// whether the bus answered; only then is QtDBus asked, and the bus answers it at once.
//
// A BusProbe lives on the thread that made it (the main thread), whose event loop delivers the answer and
// runs the 2 s limit. It runs one probe at a time, on one thread that ends with the probe; the destructor
// cancels a probe under way and joins its thread, which then returns at once. No answer comes after the
// destructor.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <thread>

namespace gestly::platform {

class BusProbe final : public QObject {
 public:
  enum class Bus { session, system };

  // `address`: a D-Bus address (tests' private daemons); empty means the standard bus of `bus`. The
  // standard session bus is never started by a probe: without an address there is nothing to ask.
  explicit BusProbe(Bus bus, QString address = {});
  ~BusProbe() override;
  BusProbe(const BusProbe&) = delete;
  BusProbe& operator=(const BusProbe&) = delete;

  // Asks once unless a probe is under way (then nothing happens and `done` is dropped). `done(true)` when
  // the bus answered a new connection within the limit, `done(false)` when it did not or is not there.
  void ask(std::function<void(bool answered)> done);
  [[nodiscard]] bool asking() const { return asking_; }

 private:
  struct Probe;
  void answered(bool ok);

  Bus bus_;
  QString address_;
  std::shared_ptr<Probe> probe_;  // the one under way, shared with its thread
  std::thread thread_;
  QTimer limit_;
  std::function<void(bool)> done_;
  bool asking_ = false;
};

}  // namespace gestly::platform
