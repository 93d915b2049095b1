// What a hold is a hold of: one of the five poses or one of the user's own gestures, by its settings id.
//
// A plain value, usable from any thread. Built-in poses and own gestures go through the same hold rules, so
// the hold compares keys, never poses and ids separately. A key made from a pose allocates nothing; an own
// gesture's key owns a copy of its id, so callers on the frame path keep one per own gesture and pass it by
// reference.
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "recognition/pose.h"

namespace gestly::recognition {

class GestureKey {
 public:
  // A pose is a key: callers that know only the five pass a Pose where a key is wanted.
  GestureKey(Pose pose) : value_(pose) {}  // NOLINT(google-explicit-constructor)
  static GestureKey own(std::string id) { return GestureKey(std::move(id)); }

  [[nodiscard]] std::optional<Pose> pose() const {
    if (const Pose* pose = std::get_if<Pose>(&value_)) return *pose;
    return std::nullopt;
  }
  [[nodiscard]] bool isOwn() const { return std::holds_alternative<std::string>(value_); }
  // The own gesture's id; empty for a pose.
  [[nodiscard]] std::string_view ownId() const {
    if (const std::string* id = std::get_if<std::string>(&value_)) return *id;
    return {};
  }

  // Poses order before own gestures, poses in declared order: a key can sort a set or a map.
  friend bool operator==(const GestureKey&, const GestureKey&) = default;
  friend std::strong_ordering operator<=>(const GestureKey&, const GestureKey&) = default;

 private:
  explicit GestureKey(std::string id) : value_(std::move(id)) {}
  std::variant<Pose, std::string> value_;
};

// The word for the key in log lines: a pose's raw value, or "own:" and the id, which no raw value starts
// with, so that a line tells the two apart.
inline std::string logWord(const GestureKey& key) {
  if (const auto pose = key.pose()) return std::string(rawValue(*pose));
  return "own:" + std::string(key.ownId());
}

}  // namespace gestly::recognition
