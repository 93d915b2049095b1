// The five static hand gestures Gestly knows, with the texts the user sees for them.
//
// Plain values, no state; usable from any thread. A missing pose is std::optional<Pose>, never a sixth case.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace gestly::recognition {

enum class Pose : std::uint8_t { openPalm, thumbsUp, peace, horns, thumbsDown };

// Every pose in declared order: the order of the settings rows and of every pass over all poses.
inline constexpr std::array<Pose, 5> allPoses{Pose::openPalm, Pose::thumbsUp, Pose::peace, Pose::horns,
                                              Pose::thumbsDown};

// Stable key in the settings file and word in the log; also the pose's identity.
std::string_view rawValue(Pose pose);
// Exact, case-sensitive match of a raw value; anything else is absent.
std::optional<Pose> poseFromRawValue(std::string_view text);
std::string_view title(Pose pose);
// Pictogram, UTF-8 (the peace sign is two code points).
std::string_view emoji(Pose pose);
std::string_view detail(Pose pose);

}  // namespace gestly::recognition
